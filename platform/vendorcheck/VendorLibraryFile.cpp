// The check of the vendor library's file: its PE headers and export names,
// read with every offset tested against the bytes read.
#include "VendorLibraryFile.h"

#include <new>
#include <string.h>

// Judges from its bytes alone whether a DLL on disk can serve as the vendor library, and works out
// where that DLL should lie. CheckVendorLibraryFile reads the file into one heap buffer, lets
// CImage test the headers, then looks up each name of this table among the exports, stopping at
// the first failure. CImage points into that buffer, and Exports relies on a successful
// CheckHeaders. The table's order must match the CFunctions members in VendorLink.cpp, which are
// filled by walking it. The path functions build on each other, from ModulePath up to
// VendorLibraryBeside.
const char *const g_apszVendorFunctions[7] = {"VD_SetDecodeCallback",
                                              "VD_SetStreamOpenMode",
                                              "VD_CloseStream",
                                              "VD_OpenStream",
                                              "VD_Play",
                                              "VD_InputData",
                                              "VD_Stop"};

namespace {

// A vendor library is a few hundred KB; a file larger than this is not one.
const DWORD kcbLargest = 64 * 1024 * 1024;

HRESULT Win32(DWORD dwError) { return HRESULT_FROM_WIN32(dwError); }

// The whole file, or null with *phr set.
BYTE *ReadWhole(const wchar_t *pszPath, DWORD *pcb, HRESULT *phr) {
  const HANDLE hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    // A missing file or folder is reported as a missing module; other errors, such as a sharing
    // violation, pass through.
    const DWORD dwError = GetLastError();
    *phr = dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND
               ? Win32(ERROR_MOD_NOT_FOUND)
               : Win32(dwError);
    return nullptr;
  }
  LARGE_INTEGER liSize = {};
  BYTE *pb = nullptr;
  DWORD cbRead = 0;
  *phr = Win32(ERROR_BAD_EXE_FORMAT);
  // The bad-format code set above stands for an unknown size, an empty file and one over the
  // limit. The limit also keeps the casts to DWORD lossless.
  if (GetFileSizeEx(hFile, &liSize) && liSize.QuadPart > 0 && liSize.QuadPart <= kcbLargest) {
    pb = new (std::nothrow) BYTE[static_cast<size_t>(liSize.QuadPart)];
    if (!pb) {
      *phr = E_OUTOFMEMORY;
    } else if (!ReadFile(hFile, pb, static_cast<DWORD>(liSize.QuadPart), &cbRead, nullptr) ||
               cbRead != liSize.QuadPart) {
      *phr = Win32(ERROR_READ_FAULT);
      delete[] pb;
      pb = nullptr;
    }
  }
  CloseHandle(hFile);
  *pcb = cbRead;
  return pb;
}

class CImage {
public:
  CImage(const BYTE *pb, DWORD cb) : m_pb(pb), m_cb(cb), m_pNt(nullptr) {}

  HRESULT CheckHeaders() {
    const IMAGE_DOS_HEADER *pDos = At<IMAGE_DOS_HEADER>(0);
    if (!pDos || pDos->e_magic != IMAGE_DOS_SIGNATURE || pDos->e_lfanew <= 0) {
      return Win32(ERROR_BAD_EXE_FORMAT);
    }
    const DWORD dwNt = static_cast<DWORD>(pDos->e_lfanew);
    const DWORD *pSignature = At<DWORD>(dwNt);
    const IMAGE_FILE_HEADER *pFile = At<IMAGE_FILE_HEADER>(dwNt + sizeof(DWORD));
    if (!pSignature || *pSignature != IMAGE_NT_SIGNATURE || !pFile ||
        !(pFile->Characteristics & IMAGE_FILE_DLL)) {
      return Win32(ERROR_BAD_EXE_FORMAT);
    }
    m_pNt = At<IMAGE_NT_HEADERS32>(dwNt);
    if (!m_pNt) {
      return Win32(ERROR_BAD_EXE_FORMAT);
    }
    // Magic lies at the same offset in 32-bit and 64-bit headers, so the 32-bit layout can read
    // it. Testing it before Machine gives a 64-bit DLL the mismatch code, not the bad-format one.
    if (m_pNt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      return Win32(ERROR_EXE_MACHINE_TYPE_MISMATCH);
    }
    if (pFile->Machine != IMAGE_FILE_MACHINE_I386 ||
        m_pNt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      return Win32(ERROR_BAD_EXE_FORMAT);
    }
    // The section table follows the optional header, whose size the file states: with dwNt 128 and
    // an optional header of 224 bytes, it starts at 128 + 4 + 20 + 224 = 376.
    m_dwSections = dwNt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) + pFile->SizeOfOptionalHeader;
    m_cSections = pFile->NumberOfSections;
    return S_OK;
  }

  // Whether the export table names pszName.
  bool Exports(const char *pszName) const {
    if (m_pNt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) {
      return false;
    }
    const IMAGE_DATA_DIRECTORY &dir =
        m_pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_EXPORT_DIRECTORY *pExports =
        dir.VirtualAddress ? AtRva<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress) : nullptr;
    if (!pExports) {
      return false;
    }
    for (DWORD i = 0; i < pExports->NumberOfNames; ++i) {
      const DWORD *pNameRva = AtRva<DWORD>(pExports->AddressOfNames + i * sizeof(DWORD));
      if (!pNameRva) {
        return false;
      }
      if (NameIs(*pNameRva, pszName)) {
        return true;
      }
    }
    return false;
  }

private:
  // Comparing the offset first keeps the subtraction from wrapping, and makes OffsetOf's ~0 come
  // out as null. With 100 bytes, a DWORD at 98 is refused, as only 2 remain.
  template <class T> const T *At(DWORD dwOffset) const {
    return dwOffset <= m_cb && m_cb - dwOffset >= sizeof(T)
               ? reinterpret_cast<const T *>(m_pb + dwOffset)
               : nullptr;
  }

  // The file offset of an address of the mapped image, or ~0 when no
  // section holds it.
  DWORD OffsetOf(DWORD dwRva) const {
    for (DWORD i = 0; i < m_cSections; ++i) {
      const IMAGE_SECTION_HEADER *pSection =
          At<IMAGE_SECTION_HEADER>(m_dwSections + i * sizeof(IMAGE_SECTION_HEADER));
      if (!pSection) {
        break;
      }
      const DWORD dwStart = pSection->VirtualAddress;
      // Raw size, not virtual size, bounds the match, because only raw bytes are in the file. A
      // section at 0x2000 with 0x400 raw bytes at file offset 0x600 turns 0x2010 into 0x610.
      if (dwRva >= dwStart && dwRva - dwStart < pSection->SizeOfRawData) {
        return pSection->PointerToRawData + (dwRva - dwStart);
      }
    }
    return ~0u;
  }

  template <class T> const T *AtRva(DWORD dwRva) const { return At<T>(OffsetOf(dwRva)); }

  bool NameIs(DWORD dwRva, const char *pszName) const {
    const DWORD dwOffset = OffsetOf(dwRva);
    // The terminator is compared too, so VD_Play does not match a longer name that begins with it.
    const size_t cchName = strlen(pszName) + 1;
    return dwOffset <= m_cb && m_cb - dwOffset >= cchName &&
           memcmp(m_pb + dwOffset, pszName, cchName) == 0;
  }

  const BYTE *m_pb;
  DWORD m_cb;
  // Null until CheckHeaders has found room for the headers; Exports uses it untested.
  const IMAGE_NT_HEADERS32 *m_pNt;
  DWORD m_dwSections = 0;
  DWORD m_cSections = 0;
};

}  // namespace

HRESULT CheckVendorLibraryFile(const wchar_t *pszPath, const char **ppszMissing) {
  if (ppszMissing) {
    *ppszMissing = nullptr;
  }
  DWORD cb = 0;
  HRESULT hr = S_OK;
  BYTE *pb = ReadWhole(pszPath, &cb, &hr);
  if (!pb) {
    return hr;
  }
  CImage image(pb, cb);
  hr = image.CheckHeaders();
  // Testing hr at the top skips Exports after bad headers, and keeps the first missing name in
  // *ppszMissing. That name is a literal, so it outlives the buffer.
  for (const char *pszName : g_apszVendorFunctions) {
    if (FAILED(hr)) {
      break;
    }
    if (!image.Exports(pszName)) {
      hr = Win32(ERROR_PROC_NOT_FOUND);
      if (ppszMissing) {
        *ppszMissing = pszName;
      }
    }
  }
  delete[] pb;
  return hr;
}

// GetModuleFileNameW fills the whole buffer when the name does not fit.
std::wstring ModulePath(HMODULE hModule) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD cch = GetModuleFileNameW(hModule, &path[0], static_cast<DWORD>(path.size()));
    // A count equal to the size means a cut name, so 260 is retried as 520. Failure returns 0,
    // which gives an empty path.
    if (cch < path.size()) {
      path.resize(cch);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring ModuleFolderOf(const void *pInModule) {
  HMODULE hModule = nullptr;
  // The reference count is left alone, so no FreeLibrary is owed.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(pInModule ? pInModule
                                         : reinterpret_cast<const void *>(&ModuleFolderOf)),
          &hModule)) {
    return std::wstring();
  }
  const std::wstring path = ModulePath(hModule);
  const size_t nSlash = path.find_last_of(L'\\');
  return nSlash == std::wstring::npos ? std::wstring() : path.substr(0, nSlash + 1);
}

std::wstring VendorLibraryBeside(const void *pInModule) {
  const std::wstring folder = ModuleFolderOf(pInModule);
  // An empty folder stays empty, since a bare file name would be taken relative to the current
  // directory.
  return folder.empty() ? folder : folder + ZELT_VENDOR_LIBRARY_NAME;
}
