#include "WaveLayout.h"

#include "ByteInput.h"
#include "Console.h"

#include <cstddef>
#include <cstring>

namespace {

const DWORD kChunkHeader = 8;
const DWORD kPcmFormatSize = sizeof(PCMWAVEFORMAT);      // no cbSize
const DWORD kMaxFormat = sizeof(WAVEFORMATEX) + 0xFFFF;  // what cbSize can describe
const ULONGLONG kUnknown = ~0ull;
// Sizes a writer that cannot seek back leaves: nothing, all ones, or (as
// some do) close to 2 GiB. The last counts only when the file is shorter.
const DWORD kLargePlaceholder = 0x7FFFF000;

// Where WAVEFORMATEXTENSIBLE's fields lie in the chunk: after the
// WAVEFORMATEX, the valid bits and the channel mask, then the sub-format.
const DWORD kSubFormatOffset = offsetof(WAVEFORMATEXTENSIBLE, SubFormat);
const DWORD kExtensibleExtra = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
// The file's layout, which the headers' packing must give.
static_assert(kPcmFormatSize == 16 && offsetof(WAVEFORMATEX, cbSize) == kPcmFormatSize &&
                  sizeof(WAVEFORMATEX) == 18 && kSubFormatOffset == 24 && kExtensibleExtra == 22,
              "WAVE format structures are not packed as the file lays them out");

// The sub-format GUID of a format tag: {tag-0000-0010-8000-00AA00389B71},
// the tag in Data1, these bytes after it.
const BYTE kTagGuidTail[sizeof(GUID) - offsetof(GUID, Data2)] = {
    0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

DWORD ReadDword(const BYTE *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

ULONGLONG ReadQword(const BYTE *p) {
  return ReadDword(p) | (static_cast<ULONGLONG>(ReadDword(p + 4)) << 32);
}

WORD ReadWord(const BYTE *p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// cbRemaining: what the file holds from there on; kUnknown on a pipe.
bool IsPlaceholder(DWORD cb, ULONGLONG cbRemaining) {
  return cb == 0 || cb == 0xFFFFFFFF ||
         (cb >= kLargePlaceholder && (cbRemaining == kUnknown || cb > cbRemaining));
}

// A chunk id as text for messages; unprintable bytes become '?'.
std::wstring ChunkName(const BYTE *pId) {
  std::wstring name;
  for (int i = 0; i < 4; ++i) name += (pId[i] >= 0x20 && pId[i] < 0x7F) ? wchar_t(pId[i]) : L'?';
  return name;
}

std::wstring ParseFormat(const BYTE *p, DWORD cb, CWaveLayout *pLayout) {
  if (cb < kPcmFormatSize) {
    return Format(L"fmt chunk too small (%lu bytes, at least 16 needed)", cb);
  }
  const WORD wTag = ReadWord(p);
  WORD cbExtra = 0;
  // PCM ignores cbSize; everything else carries cbSize extra bytes.
  if (cb >= sizeof(WAVEFORMATEX) && wTag != WAVE_FORMAT_PCM) {
    cbExtra = ReadWord(p + offsetof(WAVEFORMATEX, cbSize));
    if (sizeof(WAVEFORMATEX) + cbExtra > cb) {
      return Format(L"fmt chunk: cbSize %u runs past the chunk's %lu bytes", cbExtra, cb);
    }
  }
  const BYTE *const pSubFormat = p + kSubFormatOffset;
  pLayout->m_bExtensible = wTag == WAVE_FORMAT_EXTENSIBLE && cbExtra >= kExtensibleExtra;
  if (pLayout->m_bExtensible &&
      memcmp(pSubFormat + offsetof(GUID, Data2), kTagGuidTail, sizeof(kTagGuidTail)) == 0 &&
      ReadDword(pSubFormat) <= 0xFFFF) {
    cbExtra = 0;  // the tag says all a decoder reads; the channel mask is dropped
  }
  pLayout->m_format.assign(sizeof(WAVEFORMATEX) + cbExtra, 0);
  memcpy(pLayout->m_format.data(), p, kPcmFormatSize);
  memcpy(pLayout->m_format.data() + sizeof(WAVEFORMATEX), p + sizeof(WAVEFORMATEX), cbExtra);
  WAVEFORMATEX *pwfx = reinterpret_cast<WAVEFORMATEX *>(pLayout->m_format.data());
  pwfx->cbSize = cbExtra;
  if (pLayout->m_bExtensible && cbExtra == 0) pwfx->wFormatTag = ReadWord(pSubFormat);
  return std::wstring();
}

class CChunkWalk {
public:
  CChunkWalk(CByteInput *pIn, bool bWalkAll, CWaveLayout *pLayout)
      : m_pIn(pIn), m_bWalkAll(bWalkAll), m_pLayout(pLayout) {}

  std::wstring Walk();

private:
  std::wstring ReadRiffHeader();
  std::wstring ReadDs64();
  // One chunk; *pbDone once the walk is over.
  std::wstring Chunk(bool *pbDone);
  std::wstring FormatChunk(const BYTE *pHeader, DWORD cb);
  std::wstring DataChunk(ULONGLONG cb, ULONGLONG offBody, bool *pbDone);
  std::wstring Failed(const wchar_t *pWhat) const {
    return Format(L"cannot read %ls: %ls", pWhat, Win32ErrorText(GetLastError()).c_str());
  }
  ULONGLONG Remaining() const { return m_end == kUnknown ? kUnknown : m_end - m_pIn->Position(); }

  CByteInput *const m_pIn;
  const bool m_bWalkAll;
  CWaveLayout *const m_pLayout;
  ULONGLONG m_end = kUnknown;  // where the chunks end: the RIFF's end within the file
  bool m_bRiffExact = false;   // the RIFF size is the file's
  ULONGLONG m_cbRiff64 = 0;    // of the ds64 chunk
  ULONGLONG m_cbDs64Data = 0;
  ULONGLONG m_walkEnd = 0;  // after the last whole chunk; kUnknown after a cut-short one
  bool m_bFormat = false, m_bData = false;
};

std::wstring CChunkWalk::ReadRiffHeader() {
  BYTE riff[12];
  DWORD cbRead = 0;
  if (!m_pIn->Read(riff, sizeof(riff), &cbRead)) return Failed(L"the file");
  m_pLayout->m_bRf64 =
      cbRead == sizeof(riff) && (memcmp(riff, "RF64", 4) == 0 || memcmp(riff, "BW64", 4) == 0);
  if (cbRead < sizeof(riff) || (memcmp(riff, "RIFF", 4) != 0 && !m_pLayout->m_bRf64) ||
      memcmp(riff + 8, "WAVE", 4) != 0) {
    return L"not a RIFF WAVE file";
  }
  ULONGLONG cbRiff = ReadDword(riff + 4);
  if (m_pLayout->m_bRf64) {
    const std::wstring error = ReadDs64();
    if (!error.empty()) return error;
    cbRiff = m_cbRiff64;
  }
  const ULONGLONG cbFile = m_pIn->Size();
  const bool bPlaceholder =
      !m_pLayout->m_bRf64 && IsPlaceholder(static_cast<DWORD>(cbRiff), cbFile);
  m_end = kChunkHeader + cbRiff;
  if (bPlaceholder || (cbFile != kUnknown && m_end > cbFile)) m_end = cbFile;
  if (bPlaceholder && cbFile == kUnknown) m_end = kUnknown;
  m_bRiffExact = !bPlaceholder && kChunkHeader + cbRiff == cbFile;
  m_walkEnd = m_pIn->Position();
  return std::wstring();
}

// RF64: a ds64 chunk first, with the 64-bit RIFF and data sizes.
std::wstring CChunkWalk::ReadDs64() {
  BYTE ds64[kChunkHeader + 16];
  DWORD cbRead = 0;
  if (!m_pIn->Read(ds64, sizeof(ds64), &cbRead)) return Failed(L"the file");
  const DWORD cb = cbRead == sizeof(ds64) ? ReadDword(ds64 + 4) : 0;
  if (memcmp(ds64, "ds64", 4) != 0 || cb < 16) return L"RF64 without a ds64 chunk first";
  m_cbRiff64 = ReadQword(ds64 + 8);
  m_cbDs64Data = ReadQword(ds64 + 16);
  bool bWhole = true;
  if (!m_pIn->Skip(cb - 16 + (cb & 1), &bWhole)) return Failed(L"the file");
  return bWhole ? std::wstring() : L"truncated: the ds64 chunk is cut off";
}

std::wstring CChunkWalk::FormatChunk(const BYTE *pHeader, DWORD cb) {
  if (cb > Remaining()) {
    return Format(L"truncated: chunk '%ls' claims %lu bytes, %llu remain",
                  ChunkName(pHeader).c_str(), cb, Remaining());
  }
  std::vector<BYTE> body(cb < kMaxFormat ? cb : kMaxFormat);
  DWORD cbRead = 0;
  if (!m_pIn->Read(body.data(), static_cast<DWORD>(body.size()), &cbRead)) {
    return Failed(L"the fmt chunk");
  }
  const std::wstring error = ParseFormat(body.data(), cbRead, m_pLayout);
  if (!error.empty()) return error;
  m_bFormat = true;
  bool bWhole = true;
  return m_pIn->Skip(cb - cbRead + (cb & 1), &bWhole) ? std::wstring() : Failed(L"the file");
}

std::wstring CChunkWalk::DataChunk(ULONGLONG cb, ULONGLONG offBody, bool *pbDone) {
  CWaveLayout &layout = *m_pLayout;
  const ULONGLONG cbThere = Remaining();
  layout.m_offData = offBody;
  layout.m_cbClaimed = cb;
  layout.m_bToEnd =
      layout.m_bRf64 ? cb == 0 || cb == ~0ull : IsPlaceholder(static_cast<DWORD>(cb), cbThere);
  layout.m_cbData = layout.m_bToEnd || cb > cbThere ? cbThere : cb;
  m_bData = true;
  if (m_bFormat && !m_bWalkAll) {
    *pbDone = true;
    return std::wstring();
  }
  if (!m_pIn->CanSeek()) {
    return L"the data chunk comes before the fmt chunk, which standard input cannot go back to";
  }
  const ULONGLONG next = offBody + layout.m_cbData + (layout.m_cbData & 1);
  *pbDone = layout.m_cbData < cb || layout.m_bToEnd || next >= m_end;
  m_walkEnd = next;
  return m_pIn->SeekTo(next < m_end ? next : m_end) ? std::wstring() : Failed(L"the file");
}

std::wstring CChunkWalk::Chunk(bool *pbDone) {
  BYTE header[kChunkHeader];
  DWORD cbRead = 0;
  const ULONGLONG offChunk = m_pIn->Position();
  if (!m_pIn->Read(header, kChunkHeader, &cbRead)) return Failed(L"the file");
  if (cbRead < kChunkHeader) {
    m_walkEnd = offChunk + cbRead;
    *pbDone = true;
    return std::wstring();
  }
  ULONGLONG cb = ReadDword(header + 4);
  const bool bData = memcmp(header, "data", 4) == 0;
  if (m_pLayout->m_bRf64 && bData && cb == 0xFFFFFFFF) cb = m_cbDs64Data;
  if (!m_bFormat && memcmp(header, "fmt ", 4) == 0) {
    return FormatChunk(header, static_cast<DWORD>(cb));
  }
  if (!m_bData && bData) return DataChunk(cb, offChunk + kChunkHeader, pbDone);
  if (cb > Remaining()) {
    if (m_bFormat && m_bData) {
      *pbDone = true;  // a chunk after the data cut short: the file is not whole
      m_walkEnd = kUnknown;
      return std::wstring();
    }
    return Format(L"truncated: chunk '%ls' claims %llu bytes, %llu remain",
                  ChunkName(header).c_str(), cb, Remaining());
  }
  bool bWhole = true;
  if (!m_pIn->Skip(cb + (cb & 1), &bWhole)) return Failed(L"the file");
  m_walkEnd = offChunk + kChunkHeader + cb + (cb & 1);
  return std::wstring();
}

std::wstring CChunkWalk::Walk() {
  std::wstring error = ReadRiffHeader();
  bool bDone = false;
  while (error.empty() && !bDone &&
         (m_end == kUnknown || m_pIn->Position() + kChunkHeader <= m_end)) {
    error = Chunk(&bDone);
  }
  if (!error.empty()) return error;
  const ULONGLONG cbLeft = m_end == kUnknown ? 0 : m_end - m_pIn->Position();
  // A few stray bytes after complete fmt and data chunks do no harm.
  if (!(m_bFormat && m_bData) && !bDone && cbLeft > 0) {
    return Format(L"truncated: a chunk header is cut off after %llu bytes", cbLeft);
  }
  if (!m_bFormat) return L"no fmt chunk";
  if (!m_bData) return L"no data chunk";
  m_pLayout->m_bComplete = m_bWalkAll && m_bRiffExact && m_walkEnd == m_end &&
                           !m_pLayout->m_bToEnd && m_pLayout->m_cbData == m_pLayout->m_cbClaimed;
  // Data before the fmt chunk: back to the data.
  if (!m_bWalkAll && m_pIn->Position() != m_pLayout->m_offData &&
      !m_pIn->SeekTo(m_pLayout->m_offData)) {
    return Failed(L"the data chunk");
  }
  return std::wstring();
}

}  // namespace

std::wstring CWaveLayout::CutShortText(ULONGLONG cbRead) const {
  return Format(L"truncated: chunk 'data' claims %llu bytes, %llu remain", m_cbClaimed, cbRead);
}

std::wstring ReadWaveLayout(CByteInput *pIn, bool bWalkAll, CWaveLayout *pLayout) {
  *pLayout = CWaveLayout();
  CChunkWalk walk(pIn, bWalkAll, pLayout);
  return walk.Walk();
}
