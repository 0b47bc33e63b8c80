/*
 * Builds WAVE input byte by byte, runs a program on it in a scratch directory and takes the
 * results apart. The builders nest: PutLe writes the integers, Chunk and Riff put sizes in front
 * of the bytes they are given, and PcmWave and VendorWave join a format and a data chunk. SetUp
 * names and creates m_dir and TearDown removes it, so the file helpers and the runs belong between
 * the two. Run and Start both go through StartedProgram; Run waits for the end, while Start hands
 * the running program to the test. ParseStrict and ExpandAll serve the comparison afterwards.
 */
#include "ZeltdecTestSupport.h"

#include <algorithm>
#include <cstring>
#include <functional>

// Lowest byte first: value 0x1234 with cb 2 appends 34 12. Bytes above cb are dropped, and cb must
// not exceed 4, the width of value.
void PutLe(Bytes &out, uint32_t value, int cb) {
  for (int i = 0; i < cb; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Chunk(const char *pId, const Bytes &body, bool bPad) {
  // Exactly four bytes are read from pId, so a three-letter id needs its trailing space, as in
  // "fmt ".
  Bytes chunk(pId, pId + 4);
  // The size leaves out the header and the pad byte: a body of 3 bytes is stored as size 3 but
  // takes 12 bytes in the file.
  PutLe(chunk, static_cast<uint32_t>(body.size()), 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  if (bPad && (body.size() & 1)) chunk.push_back(0);
  return chunk;
}

Bytes Riff(const std::vector<Bytes> &chunks) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const Bytes &chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  Bytes riff = {'R', 'I', 'F', 'F'};
  // Counts "WAVE" and the chunks but not the 8 bytes before them. One chunk with a 16-byte body
  // gives 4 + 24 = 28 in a file of 36 bytes.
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
  // Cuts as well as fills: a cbChunk below 16 loses the last fields. cbSize is stored as given, so
  // it can promise more bytes than the chunk holds.
  body.resize(cbChunk, 0);
  return body;
}

Bytes VendorFormat() { return FormatBody(0x6B68, 1, 16000, 16000, 2, 16); }

Bytes PcmWave(const std::vector<int16_t> &samples, uint32_t nRate, uint16_t nChannels) {
  Bytes data;
  // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF.
  for (int16_t s : samples) PutLe(data, static_cast<uint16_t>(s), 2);
  // One frame holds a 16-bit sample per channel: stereo at 16000 Hz gives an alignment of 4 and
  // 64000 bytes per second.
  const uint16_t nAlign = static_cast<uint16_t>(2 * nChannels);
  return Riff({Chunk("fmt ", FormatBody(1, nChannels, nRate, nRate * nAlign, nAlign, 16, 16)),
               Chunk("data", data)});
}

Bytes VendorWave(const Bytes &codes) {
  return Riff({Chunk("fmt ", VendorFormat()), Chunk("data", codes)});
}

// ITU-T G.711: the code is stored inverted; sign, 3-bit segment, 4-bit
// mantissa; the magnitude is the biased mantissa shifted by the segment.
int16_t MuLawExpand(uint8_t code) {
  // The complement is computed as an int with all high bits set; the cast brings it back to 8
  // bits.
  const int u = static_cast<uint8_t>(~code);
  const int segment = (u >> 4) & 7;
  // Code 0x00 inverts to 0xFF: segment 7, mantissa 15, so (120 + 132) << 7 = 32256, less 132 is
  // 32124, and the sign bit makes it -32124. Codes 0xFF and 0x7F both give 0.
  const int magnitude = ((((u & 0x0F) << 3) + 0x84) << segment) - 0x84;
  return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

Bytes ExpandAll(const Bytes &codes) {
  Bytes pcm;
  for (uint8_t code : codes) PutLe(pcm, static_cast<uint16_t>(MuLawExpand(code)), 2);
  return pcm;
}

static uint32_t Le32(const Bytes &b, size_t at) {
  // The top byte is widened to unsigned first, because shifting it by 24 as an int could reach the
  // sign bit. The caller makes sure that four bytes are there.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

::testing::AssertionResult ParseStrict(const Bytes &file, ParsedWave *pWave) {
  // The length is tested first, so that the comparisons and the size field at offset 4 stay inside
  // the buffer.
  if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) || memcmp(file.data() + 8, "WAVE", 4)) {
    return ::testing::AssertionFailure() << "not RIFF WAVE";
  }
  if (Le32(file, 4) != file.size() - 8) {
    return ::testing::AssertionFailure()
           << "RIFF size " << Le32(file, 4) << ", file " << file.size();
  }
  int nFmt = 0, nData = 0;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint32_t cb = Le32(file, at + 4);
    if (at + 8 + cb > file.size()) return ::testing::AssertionFailure() << "chunk past the end";
    Bytes body(file.begin() + at + 8, file.begin() + at + 8 + cb);
    // A repeated chunk overwrites the body kept before; the count then fails the file after the
    // loop.
    if (!memcmp(file.data() + at, "fmt ", 4)) ++nFmt, pWave->m_fmt = body;
    if (!memcmp(file.data() + at, "data", 4)) ++nData, pWave->m_data = body;
    // An odd body is followed by a pad byte: 3 bytes move on by 12. If the last pad byte is
    // missing, this lands one past the end and the next test fails.
    at += 8 + cb + (cb & 1);
  }
  // Also catches 1 to 7 stray bytes at the end, too few for another chunk header.
  if (at != file.size()) return ::testing::AssertionFailure() << "chunks end at " << at;
  if (nFmt != 1 || nData != 1)
    return ::testing::AssertionFailure() << nFmt << " fmt, " << nData << " data";
  return ::testing::AssertionSuccess();
}

std::wstring ZeltdecTest::BinDir() {
  wchar_t path[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, cch);
  // The result has no trailing separator; callers add their own.
  return dir.substr(0, dir.find_last_of(L"\\/"));
}

void ZeltdecTest::SetUp() {
  wchar_t temp[MAX_PATH];
  ASSERT_TRUE(GetTempPathW(MAX_PATH, temp));
  const ::testing::TestInfo *pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(pInfo->test_suite_name()) + "." + pInfo->name();
  // Names of parameterized tests contain slashes, which would otherwise be taken as directory
  // levels.
  for (char &c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  // The path from GetTempPathW already ends in a backslash. The process id keeps test programs
  // running at the same time apart.
  m_dir = std::wstring(temp) + L"zeltdec_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
          std::wstring(name.begin(), name.end());
  // Fails when the directory already exists, so a test does not start on leftover files.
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
        // Depth first, because RemoveDirectoryW takes only an empty directory.
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(hFind, &found));
    // An open search handle would keep the directory in use, so it is closed before the removal.
    FindClose(hFind);
  }
  RemoveDirectoryW(dir.c_str());
}

void ZeltdecTest::TearDown() {
  // m_dir is still empty if SetUp stopped before naming it. RemoveTree would then search "\*", the
  // root of the current drive.
  if (!m_dir.empty()) RemoveTree(m_dir);
}

void ZeltdecTest::Write(const std::wstring &name, const Bytes &bytes) {
  const HANDLE h =
      CreateFileW(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD cb = 0;
  // Empty content skips the write and leaves a file of zero length.
  const BOOL bOk =
      bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &cb, nullptr);
  // Closed before the assertion, which returns from the function when it fails.
  CloseHandle(h);
  ASSERT_TRUE(bOk);
}

Bytes ZeltdecTest::Read(const std::wstring &name) {
  Bytes bytes;
  // Sharing for reading only makes the open fail while another handle can still write to the file.
  const HANDLE h = CreateFileW(Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // ASSERT macros need a void function, so the failure is recorded here and an empty result
    // returned.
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

// One level only, directories included, in the order the file system gives; a failed search gives
// an empty list.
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

// The files below dir (a path), with their names relative to top.
static void AddFiles(const std::wstring &dir, const std::wstring &prefix,
                     std::vector<std::wstring> *pFiles) {
  WIN32_FIND_DATAW found;
  const HANDLE hFind = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (hFind == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The prefix grows with the depth: file c in b below a is listed as "b\c" when the search
      // began at a.
      AddFiles(dir + L"\\" + name, prefix + name + L"\\", pFiles);
    } else {
      pFiles->push_back(prefix + name);
    }
  } while (FindNextFileW(hFind, &found));
  FindClose(hFind);
}

std::vector<std::wstring> ZeltdecTest::Files(const std::wstring &dir) const {
  std::vector<std::wstring> files;
  AddFiles(Path(dir), std::wstring(), &files);
  // Search order depends on the file system; sorting lets a test compare with a fixed list.
  std::sort(files.begin(), files.end());
  return files;
}

void ZeltdecTest::MakeDir(const std::wstring &name) {
  // For "a\b\c" this creates a, then a\b, and at npos the whole name.
  for (size_t n = name.find(L'\\');; n = name.find(L'\\', n + 1)) {
    // The result is ignored because levels that exist already fail here; the assertion below
    // checks the outcome.
    CreateDirectoryW(Path(name.substr(0, n)).c_str(), nullptr);
    if (n == std::wstring::npos) break;
  }
  ASSERT_NE(GetFileAttributesW(Path(name).c_str()), INVALID_FILE_ATTRIBUTES);
}

std::wstring ZeltdecTest::Install(const std::wstring &subdir,
                                  const std::vector<std::wstring> &files) {
  const std::wstring dir = Path(subdir);
  // Creates one level, so the parents of subdir must exist. The result is ignored, as the
  // directory may be there already.
  CreateDirectoryW(dir.c_str(), nullptr);
  for (const std::wstring &file : files) {
    EXPECT_TRUE(CopyFileW((BinDir() + L"\\" + file).c_str(), (dir + L"\\" + file).c_str(), FALSE));
  }
  return dir;
}

StartedProgram::StartedProgram(const std::wstring &program, const std::vector<std::wstring> &args,
                               const std::wstring &dir,
                               const std::vector<std::wstring> &environment) {
  CChildOptions options;
  options.m_directory = dir;
  options.m_environment = environment;
  options.m_bCaptureOutput = true;
  options.m_bCaptureErrors = true;
  const HRESULT hr = m_child.Start(program, CommandLine(program, args), options);
  // A constructor cannot use ASSERT, so the object lives on after a failed start and Wait has to
  // test Started.
  EXPECT_EQ(hr, S_OK) << "cannot start zeltdec";
}

void StartedProgram::Kill() { EXPECT_TRUE(m_child.Kill()) << "zeltdec outlived its kill"; }

RunResult StartedProgram::Wait(DWORD dwMs) {
  RunResult result;
  if (m_child.Started()) {
    EXPECT_TRUE(m_child.Wait(dwMs)) << "zeltdec did not finish within " << dwMs / 1000 << " s";
    result.m_dwExit = m_child.ExitCode();
  }
  // Read after the wait, when a program that finished in time has written everything. After a
  // failed start the exit code stays 0, but the test has already failed.
  result.m_out = m_child.Output();
  result.m_err = m_child.Errors();
  return result;
}

RunResult ZeltdecTest::Run(const std::vector<std::wstring> &args, const std::wstring &exe,
                           const std::vector<std::wstring> &environment) {
  StartedProgram program(exe.empty() ? BinDir() + L"\\zeltdec.exe" : exe, args, m_dir, environment);
  return program.Wait(60000);
}

std::unique_ptr<StartedProgram> ZeltdecTest::Start(const std::vector<std::wstring> &args) {
  return std::make_unique<StartedProgram>(BinDir() + L"\\zeltdec.exe", args, m_dir);
}

// Each wide character is cut down to a char, so text outside ASCII does not survive.
std::string Narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }
