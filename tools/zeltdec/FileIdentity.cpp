#include "FileIdentity.h"

#include "Console.h"
#include "FileHandle.h"

namespace {

// FileIdInfo and FILE_ID_INFO (Windows 8), which the headers declare only
// for that version: 128-bit indices, and an answer for handles that
// GetFileInformationByHandle refuses (Wine's standard input).
const FILE_INFO_BY_HANDLE_CLASS kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
struct CFileIdInfo {
  ULONGLONG m_volume;
  ULONGLONG m_id[2];
};

}  // namespace

bool CFileIdentity::operator<(const CFileIdentity &other) const {
  if (m_volume != other.m_volume) return m_volume < other.m_volume;
  if (m_indexHigh != other.m_indexHigh) return m_indexHigh < other.m_indexHigh;
  return m_indexLow < other.m_indexLow;
}

bool HandleIdentity(HANDLE h, CFileIdentity *pIdentity) {
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  CFileIdInfo id;
  if (GetFileInformationByHandleEx(h, kFileIdInfo, &id, sizeof(id))) {
    pIdentity->m_volume = id.m_volume;
    pIdentity->m_indexLow = id.m_id[0];
    pIdentity->m_indexHigh = id.m_id[1];
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  pIdentity->m_volume = info.dwVolumeSerialNumber;
  pIdentity->m_indexLow = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  pIdentity->m_indexHigh = 0;
  return true;
}

// Opened for no access at all: a file locked by another opener, or one
// being written, still says who it is. Links are followed.
bool FileIdentity(const CFileName &name, CFileIdentity *pIdentity) {
  if (name.IsStdio()) return false;
  CHandle file(CreateFileW(name.m_path.c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.Get() != INVALID_HANDLE_VALUE && HandleIdentity(file.Get(), pIdentity);
}

void RefuseOutputOverInput(const CFileName &out, const CFileName &in) {
  CFileIdentity outId, inId;
  const bool bIn = in.IsStdio() ? HandleIdentity(GetStdHandle(STD_INPUT_HANDLE), &inId)
                                : FileIdentity(in, &inId);
  if (bIn && FileIdentity(out, &outId) && outId.Matches(inId)) {
    Fail(ZELTDEC_OUTPUT, L"%ls is the input %ls (the same file): it would be destroyed",
         out.Shown(), in.Shown());
  }
}
