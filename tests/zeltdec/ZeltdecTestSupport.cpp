#include "ZeltdecTestSupport.h"

#include <cstring>
#include <functional>

void PutLe(Bytes &out, uint32_t value, int cb) {
  for (int i = 0; i < cb; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Chunk(const char *pId, const Bytes &body, bool bPad) {
  Bytes chunk(pId, pId + 4);
  PutLe(chunk, static_cast<uint32_t>(body.size()), 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  if (bPad && (body.size() & 1)) chunk.push_back(0);
  return chunk;
}

Bytes Riff(const std::vector<Bytes> &chunks) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const Bytes &chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  Bytes riff = {'R', 'I', 'F', 'F'};
  PutLe(riff, static_cast<uint32_t>(body.size()), 4);
  riff.insert(riff.end(), body.begin(), body.end());
  return riff;
}

Bytes FormatBody(uint16_t wTag, uint16_t nChannels, uint32_t nRate, uint32_t nAvg, uint16_t nAlign,
                 uint16_t nBits, uint32_t cbChunk, uint16_t cbSize) {
  Bytes body;
  PutLe(body, wTag, 2);
  PutLe(body, nChannels, 2);
  PutLe(body, nRate, 4);
  PutLe(body, nAvg, 4);
  PutLe(body, nAlign, 2);
  PutLe(body, nBits, 2);
  if (cbChunk >= 18) PutLe(body, cbSize, 2);
  body.resize(cbChunk, 0);
  return body;
}

Bytes VendorFormat() { return FormatBody(0x6B68, 1, 16000, 16000, 2, 16); }

Bytes PcmWave(const std::vector<int16_t> &samples, uint32_t nRate, uint16_t nChannels) {
  Bytes data;
  for (int16_t s : samples) PutLe(data, static_cast<uint16_t>(s), 2);
  const uint16_t nAlign = static_cast<uint16_t>(2 * nChannels);
  return Riff({Chunk("fmt ", FormatBody(1, nChannels, nRate, nRate * nAlign, nAlign, 16, 16)),
               Chunk("data", data)});
}

Bytes VendorWave(const Bytes &codes) { return Riff({Chunk("fmt ", VendorFormat()), Chunk("data", codes)}); }

// ITU-T G.711: the code is stored inverted; sign, 3-bit segment, 4-bit
// mantissa; the magnitude is the biased mantissa shifted by the segment.
int16_t MuLawExpand(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  const int segment = (u >> 4) & 7;
  const int magnitude = ((((u & 0x0F) << 3) + 0x84) << segment) - 0x84;
  return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

Bytes ExpandAll(const Bytes &codes) {
  Bytes pcm;
  for (uint8_t code : codes) PutLe(pcm, static_cast<uint16_t>(MuLawExpand(code)), 2);
  return pcm;
}

static uint32_t Le32(const Bytes &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

::testing::AssertionResult ParseStrict(const Bytes &file, ParsedWave *pWave) {
  if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) || memcmp(file.data() + 8, "WAVE", 4)) {
    return ::testing::AssertionFailure() << "not RIFF WAVE";
  }
  if (Le32(file, 4) != file.size() - 8) {
    return ::testing::AssertionFailure() << "RIFF size " << Le32(file, 4) << ", file " << file.size();
  }
  int nFmt = 0, nData = 0;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint32_t cb = Le32(file, at + 4);
    if (at + 8 + cb > file.size()) return ::testing::AssertionFailure() << "chunk past the end";
    Bytes body(file.begin() + at + 8, file.begin() + at + 8 + cb);
    if (!memcmp(file.data() + at, "fmt ", 4)) ++nFmt, pWave->m_fmt = body;
    if (!memcmp(file.data() + at, "data", 4)) ++nData, pWave->m_data = body;
    at += 8 + cb + (cb & 1);
  }
  if (at != file.size()) return ::testing::AssertionFailure() << "chunks end at " << at;
  if (nFmt != 1 || nData != 1) return ::testing::AssertionFailure() << nFmt << " fmt, " << nData << " data";
  return ::testing::AssertionSuccess();
}

std::wstring ZeltdecTest::BinDir() {
  wchar_t path[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, cch);
  return dir.substr(0, dir.find_last_of(L"\\/"));
}

void ZeltdecTest::SetUp() {
  wchar_t temp[MAX_PATH];
  ASSERT_TRUE(GetTempPathW(MAX_PATH, temp));
  const ::testing::TestInfo *pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(pInfo->test_suite_name()) + "." + pInfo->name();
  for (char &c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  m_dir = std::wstring(temp) + L"zeltdec_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
          std::wstring(name.begin(), name.end());
  ASSERT_TRUE(CreateDirectoryW(m_dir.c_str(), nullptr)) << GetLastError();
}

// Removes the scratch directory with everything below it.
static void RemoveTree(const std::wstring &dir) {
  WIN32_FIND_DATAW found;
  const HANDLE hFind = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (hFind != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
  }
  RemoveDirectoryW(dir.c_str());
}

void ZeltdecTest::TearDown() {
  if (!m_dir.empty()) RemoveTree(m_dir);
}

void ZeltdecTest::Write(const std::wstring &name, const Bytes &bytes) {
  const HANDLE h = CreateFileW(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD cb = 0;
  const BOOL bOk = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &cb, nullptr);
  CloseHandle(h);
  ASSERT_TRUE(bOk);
}

Bytes ZeltdecTest::Read(const std::wstring &name) {
  Bytes bytes;
  const HANDLE h = CreateFileW(Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open the file";
    return bytes;
  }
  bytes.resize(GetFileSize(h, nullptr));
  DWORD cb = 0;
  if (!bytes.empty()) ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &cb, nullptr);
  CloseHandle(h);
  return bytes;
}

bool ZeltdecTest::Exists(const std::wstring &name) const {
  return GetFileAttributesW(Path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> ZeltdecTest::Listing() const {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE hFind = FindFirstFileW(Path(L"*").c_str(), &found);
  if (hFind == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(hFind, &found));
  FindClose(hFind);
  return names;
}

std::wstring ZeltdecTest::Install(const std::wstring &subdir, const std::vector<std::wstring> &files) {
  const std::wstring dir = Path(subdir);
  CreateDirectoryW(dir.c_str(), nullptr);
  for (const std::wstring &file : files) {
    EXPECT_TRUE(CopyFileW((BinDir() + L"\\" + file).c_str(), (dir + L"\\" + file).c_str(), FALSE));
  }
  return dir;
}

static std::wstring Quote(const std::wstring &arg) { return L"\"" + arg + L"\""; }

// What a child wrote into a capture file, as bytes.
static std::string Slurp(HANDLE h) {
  std::string text(GetFileSize(h, nullptr), '\0');
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  DWORD cb = 0;
  if (!text.empty()) ReadFile(h, &text[0], static_cast<DWORD>(text.size()), &cb, nullptr);
  return text;
}

RunResult ZeltdecTest::Run(const std::vector<std::wstring> &args, const std::wstring &exe) {
  RunResult result;
  const std::wstring program = exe.empty() ? BinDir() + L"\\zeltdec.exe" : exe;
  std::wstring command = Quote(program);
  for (const std::wstring &arg : args) command += L" " + Quote(arg);

  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  // Capture files outside the scratch directory's listing.
  wchar_t temp[MAX_PATH], outPath[MAX_PATH], errPath[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  GetTempFileNameW(temp, L"zto", 0, outPath);
  GetTempFileNameW(temp, L"zte", 0, errPath);
  const DWORD dwFlags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
  const HANDLE hOut = CreateFileW(outPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS, dwFlags, nullptr);
  const HANDLE hErr = CreateFileW(errPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS, dwFlags, nullptr);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = hOut;
  si.hStdError = hErr;
  PROCESS_INFORMATION pi = {};
  const BOOL bStarted = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                       m_dir.c_str(), &si, &pi);
  EXPECT_TRUE(bStarted) << "cannot start zeltdec: " << GetLastError();
  if (bStarted) {
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "zeltdec did not finish within 60 s";
      TerminateProcess(pi.hProcess, 99);
      WaitForSingleObject(pi.hProcess, 10000);
    }
    GetExitCodeProcess(pi.hProcess, &result.m_dwExit);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  result.m_out = Slurp(hOut);
  result.m_err = Slurp(hErr);
  CloseHandle(hOut);
  CloseHandle(hErr);
  return result;
}
