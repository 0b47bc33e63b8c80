/*
 * Builds the header twice with one function: Begin writes it with provisional sizes, and Finish
 * lays it over the first with the final ones. Both must be equally long, so m_fmtChunk and
 * m_bRoom, which set the length, change only in Begin. Write keeps the byte count from which the
 * sizes come. On a sink that cannot seek, Begin's header is final and Finish adds at most the pad
 * byte.
 */
#include "WaveOutput.h"

#include "OutputSink.h"

#include <cstdlib>

namespace {

const DWORD kChunkHeader = 8;
const DWORD kPcmFormatSize = 16;  // PCMWAVEFORMAT: no cbSize
const DWORD kDs64Body = 28;       // RIFF size, data size, sample count, table length 0

void PutDword(std::vector<BYTE> &out, DWORD dw) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(dw >> (8 * i)));
}

void PutQword(std::vector<BYTE> &out, ULONGLONG qw) {
  PutDword(out, static_cast<DWORD>(qw));
  PutDword(out, static_cast<DWORD>(qw >> 32));
}

void PutId(std::vector<BYTE> &out, const char *pId) { out.insert(out.end(), pId, pId + 4); }

}  // namespace

ULONGLONG RiffLimit() {
  static const ULONGLONG s_limit = [] {
    char text[32];
    const DWORD cch = GetEnvironmentVariableA("ZELTDEC_RIFF_LIMIT", text, sizeof(text));
    // The call returns 0 for an unset variable and the needed size for a value too long for the
    // buffer. Both give 0 here, as does text without a number, and 0 means the default.
    const ULONGLONG limit = cch && cch < sizeof(text) ? _strtoui64(text, nullptr, 10) : 0;
    return limit && limit < 0xFFFFFFFEull ? limit : 0xFFFFFFFEull;
  }();
  return s_limit;
}

bool MayPassRiffLimit(ULONGLONG cbExpected) {
  return cbExpected == ~0ull || cbExpected >= RiffLimit() / 2;
}

BOOL CWaveOutput::Failed(DWORD dwError) {
  m_dwError = dwError;
  return FALSE;
}

BOOL CWaveOutput::Begin(const WAVEFORMATEX &wfx, bool bRoomForRf64) {
  // The cbSize extra bytes are read through this pointer, so they must follow wfx in memory.
  const BYTE *const pFormat = reinterpret_cast<const BYTE *>(&wfx);
  const DWORD cbFormat = wfx.wFormatTag == WAVE_FORMAT_PCM
                             ? kPcmFormatSize
                             : static_cast<DWORD>(sizeof(WAVEFORMATEX) + wfx.cbSize);
  m_fmtChunk.assign(pFormat, pFormat + cbFormat);
  m_nBlockAlign = wfx.nBlockAlign;
  m_bRoom = bRoomForRf64 && m_pSink->CanSeek();
  m_bRf64 = false;
  m_cbData = 0;
  const std::vector<BYTE> header = Header(!m_pSink->CanSeek());
  if (!m_pSink->Truncate() || !m_pSink->Write(header.data(), static_cast<DWORD>(header.size()))) {
    return Failed(m_pSink->LastError());
  }
  return TRUE;
}

// "WAVE", the JUNK chunk kept for ds64, fmt, and data with its pad byte.
ULONGLONG CWaveOutput::RiffSize() const {
  const ULONGLONG cbFmt = m_fmtChunk.size() + (m_fmtChunk.size() & 1);
  // Counts from after the file's first 8 bytes: 100 bytes of PCM without the JUNK chunk give 4 + 8
  // + 16 + 8 + 100 = 136, in a file of 144.
  return 4 + (m_bRoom ? kChunkHeader + kDs64Body : 0) + kChunkHeader + cbFmt + kChunkHeader +
         m_cbData + (m_cbData & 1);
}

BOOL CWaveOutput::Write(const void *pData, DWORD cb) {
  m_cbData += cb;
  // With room kept, Finish can still make the file RF64, and a streamed header states no real
  // size. Only a plain RIFF file must stop at the limit; the count then goes back, as these bytes
  // are not written.
  if (!m_bRoom && m_pSink->CanSeek() && RiffSize() > RiffLimit()) {
    m_cbData -= cb;
    return Failed(ERROR_FILE_TOO_LARGE);
  }
  return m_pSink->Write(pData, cb) ? TRUE : Failed(m_pSink->LastError());
}

BOOL CWaveOutput::Finish() {
  const BYTE pad = 0;
  if ((m_cbData & 1) && !m_pSink->Write(&pad, 1)) return Failed(m_pSink->LastError());
  if (!m_pSink->CanSeek()) return TRUE;
  m_bRf64 = RiffSize() > RiffLimit();
  const std::vector<BYTE> header = Header(false);
  return m_pSink->WriteAt(0, header.data(), static_cast<DWORD>(header.size()))
             ? TRUE
             : Failed(m_pSink->LastError());
}

// Streamed: every size all ones. RF64: the RIFF and data sizes all ones,
// the real ones in ds64.
std::vector<BYTE> CWaveOutput::Header(bool bStreamed) const {
  const bool bLarge = bStreamed || m_bRf64;
  std::vector<BYTE> header;
  PutId(header, m_bRf64 ? "RF64" : "RIFF");
  PutDword(header, bLarge ? 0xFFFFFFFF : static_cast<DWORD>(RiffSize()));
  PutId(header, "WAVE");
  if (m_bRoom) {
    // Either id heads a chunk of 8 + 28 bytes, so becoming RF64 moves nothing behind it.
    PutId(header, m_bRf64 ? "ds64" : "JUNK");
    PutDword(header, kDs64Body);
    PutQword(header, m_bRf64 ? RiffSize() : 0);
    PutQword(header, m_bRf64 ? m_cbData : 0);
    PutQword(header, m_bRf64 && m_nBlockAlign ? m_cbData / m_nBlockAlign : 0);
    PutDword(header, 0);
  }
  PutId(header, "fmt ");
  PutDword(header, static_cast<DWORD>(m_fmtChunk.size()));
  header.insert(header.end(), m_fmtChunk.begin(), m_fmtChunk.end());
  if (m_fmtChunk.size() & 1) header.push_back(0);
  PutId(header, "data");
  PutDword(header, bLarge ? 0xFFFFFFFF : static_cast<DWORD>(m_cbData));
  return header;
}
