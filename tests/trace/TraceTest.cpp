// The trace's setting and output, seen from outside: trace_probe.exe run
// with the environment variable and the registry value of each case.
#include <gtest/gtest.h>

#include <windows.h>

#include <initguid.h>
#include <stdio.h>

#include <algorithm>
#include <regex>
#include <string>

#include "ChildProcess.h"
#include "ZeltUids.h"

namespace {

const int kcThreads = 4;
const int kcLines = 50;
const wchar_t kFile[] = L"<file>";  // stands for the case's trace file
const char kEarlier[] = "a line from an earlier run\r\n";

enum class Reg { None, Dword, String };

struct SettingCase {
  const char *name;
  const wchar_t *pszVariable;  // ZELT_TRACE; null: unset
  Reg reg;
  DWORD dwValue;
  const wchar_t *pszValue;
  bool bOn;
  bool bFile;  // lines appended to the file
};

void PrintTo(const SettingCase &c, std::ostream *pos) { *pos << c.name; }

std::wstring ProgramDir() {
  wchar_t sz[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(nullptr, sz, MAX_PATH);
  std::wstring path(sz, cch);
  return path.substr(0, path.rfind(L'\\') + 1);
}

std::wstring ClassKey() {
  wchar_t sz[39];
  StringFromGUID2(CLSID_ZeltAudioDecoder, sz, 39);
  return std::wstring(L"CLSID\\") + sz;
}

std::string ReadAll(const std::wstring &path) {
  std::string text;
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return text;
  text.resize(GetFileSize(h, nullptr));
  DWORD cb = 0;
  if (!text.empty()) ReadFile(h, &text[0], static_cast<DWORD>(text.size()), &cb, nullptr);
  CloseHandle(h);
  text.resize(cb);
  return text;
}

class TraceSettingTest : public ::testing::TestWithParam<SettingCase> {
protected:
  void SetUp() override {
    wchar_t szTemp[MAX_PATH], szPath[MAX_PATH];
    GetTempPathW(MAX_PATH, szTemp);
    GetTempFileNameW(szTemp, L"ztr", 0, szPath);  // made empty: the trace appends to it
    m_file = szPath;
    // The class key as registration leaves it, without the trace value.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, ClassKey().c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &m_hKey, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    if (m_hKey) {
      RegDeleteValueW(m_hKey, L"Trace");
      RegCloseKey(m_hKey);
    }
    DeleteFileW(m_file.c_str());
  }

  std::wstring Resolved(const wchar_t *psz) const {
    return psz == std::wstring(kFile) ? m_file : psz;
  }

  void WriteRegistry(const SettingCase &c) {
    if (c.reg == Reg::Dword) {
      ASSERT_EQ(RegSetValueExW(m_hKey, L"Trace", 0, REG_DWORD,
                               reinterpret_cast<const BYTE *>(&c.dwValue), sizeof(DWORD)),
                ERROR_SUCCESS);
    } else if (c.reg == Reg::String) {
      const std::wstring value = Resolved(c.pszValue);
      ASSERT_EQ(
          RegSetValueExW(m_hKey, L"Trace", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
          ERROR_SUCCESS);
    }
  }

  // Runs the probe; its report: on (0 or 1), captured lines and the first.
  void RunProbe(const SettingCase &c, int *pnOn, unsigned *pcCaptured,
                std::string *pFirst = nullptr) {
    CChildOptions options;
    options.m_bCaptureOutput = true;
    options.m_environment = {c.pszVariable ? L"ZELT_TRACE=" + Resolved(c.pszVariable)
                                           : std::wstring(L"ZELT_TRACE=")};
    const std::wstring program = ProgramDir() + L"trace_probe.exe";
    CChildProcess probe;
    ASSERT_EQ(
        probe.Start(program,
                    CommandLine(program, {std::to_wstring(kcThreads), std::to_wstring(kcLines)}),
                    options),
        S_OK);
    ASSERT_TRUE(probe.Wait(60000)) << "the probe did not finish within 60 s";
    ASSERT_EQ(probe.ExitCode(), 0u);
    ASSERT_EQ(sscanf(probe.Output().c_str(), "on %d captured %u", pnOn, pcCaptured), 2)
        << probe.Output();
    const size_t iFirst = probe.Output().find('\n') + 1;
    if (pFirst) *pFirst = probe.Output().substr(iFirst, probe.Output().find('\n', iFirst) - iFirst);
  }

  HKEY m_hKey = nullptr;
  std::wstring m_file;
};

TEST_P(TraceSettingTest, TurnsTheTraceOnOrLeavesItOff) {
  const SettingCase &c = GetParam();
  HANDLE h = CreateFileW(m_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD cb = 0;
  WriteFile(h, kEarlier, sizeof(kEarlier) - 1, &cb, nullptr);
  CloseHandle(h);
  WriteRegistry(c);

  int nOn = -1;
  unsigned cCaptured = 0;
  RunProbe(c, &nOn, &cCaptured);
  const unsigned cExpected = kcThreads * kcLines + 1;  // and the line that says it is on
  EXPECT_EQ(nOn, c.bOn ? 1 : 0);
  EXPECT_EQ(cCaptured, c.bOn ? cExpected : 0u) << "lines that reached OutputDebugString";

  const std::string text = ReadAll(m_file);
  ASSERT_EQ(text.compare(0, sizeof(kEarlier) - 1, kEarlier), 0) << "the file is appended to";
  if (!c.bFile) {
    EXPECT_EQ(text, kEarlier) << "nothing is written to a file that the setting does not name";
    return;
  }
  // Whole lines, each with its time and thread; each thread's in order.
  const std::regex line(
      "\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d [0-9a-f]{4,}:([0-9a-f]{4,}) ZeltAudioDecoder: (.*)\r");
  std::vector<int> nextLine(kcThreads, 0);
  unsigned cLines = 0;
  size_t iStart = sizeof(kEarlier) - 1;
  for (size_t iEnd; (iEnd = text.find('\n', iStart)) != std::string::npos; iStart = iEnd + 1) {
    const std::string one = text.substr(iStart, iEnd - iStart);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(one, match, line)) << one;
    int t = 0, i = 0;
    if (cLines++ == 0) {
      EXPECT_EQ(match[2].str().rfind("trace on by the ", 0), 0u) << one;
    } else {
      ASSERT_EQ(sscanf(match[2].str().c_str(), "probe thread %d line %d", &t, &i), 2) << one;
      ASSERT_TRUE(t >= 0 && t < kcThreads) << one;
      EXPECT_EQ(i, nextLine[t]++) << one;
    }
  }
  EXPECT_EQ(iStart, text.size()) << "the file ends with a whole line";
  EXPECT_EQ(cLines, cExpected);
}

// A file in folders that do not exist yet: they are made and the lines are
// there, also for a path longer than MAX_PATH, named by either setting. A
// file that cannot be made (below a file): the lines still reach
// OutputDebugString and the first one says why the file has none.
TEST_F(TraceSettingTest, MakesTheFilesFoldersOrSaysWhyNot) {
  const std::wstring made = m_file + L".d\\logs\\day\\zelt.log";
  const std::wstring below = m_file + L"\\logs\\zelt.log";
  std::wstring longer = m_file + L".d";
  while (longer.size() <= MAX_PATH) longer += L"\\" + std::wstring(60, L'f');
  longer += L"\\zelt.log";
  struct {
    const std::wstring &path;
    Reg reg;  // None: the variable names it
    bool bWritten;
  } const cases[] = {{made, Reg::None, true},
                     {below, Reg::None, false},
                     {longer, Reg::None, true},
                     {longer, Reg::String, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    const wchar_t *pszPath = c.path.c_str();
    const bool bVariable = c.reg == Reg::None;
    const SettingCase setting{
        "File", bVariable ? pszPath : nullptr, c.reg, 0, bVariable ? nullptr : pszPath, true, true};
    WriteRegistry(setting);
    int nOn = -1;
    unsigned cCaptured = 0;
    std::string first;
    RunProbe(setting, &nOn, &cCaptured, &first);
    EXPECT_EQ(nOn, 1);
    EXPECT_EQ(cCaptured, unsigned(kcThreads * kcLines + 1));
    const std::string text = ReadAll(c.path);
    if (c.bWritten) {
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kcThreads * kcLines + 1);
      EXPECT_EQ(first.find("cannot open"), std::string::npos) << first;
    } else {
      EXPECT_EQ(text, "");
      EXPECT_TRUE(std::regex_search(
          first, std::regex("appended to .*\\(cannot open it: Windows error [1-9][0-9]*\\)")))
          << first;
    }
    DeleteFileW(c.path.c_str());
  }
  // The folders made, innermost first.
  for (std::wstring folder : {made, longer}) {
    while ((folder = folder.substr(0, folder.rfind(L'\\'))).size() > m_file.size())
      RemoveDirectoryW(folder.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TraceSettingTest,
    ::testing::Values(
        // With neither, the trace is off, although the class key is there.
        SettingCase{"OffByDefault", nullptr, Reg::None, 0, nullptr, false, false},
        SettingCase{"VariableOne", L"1", Reg::None, 0, nullptr, true, false},
        SettingCase{"VariableFile", kFile, Reg::None, 0, nullptr, true, true},
        SettingCase{"VariableZero", L"0", Reg::None, 0, nullptr, false, false},
        SettingCase{"RegistryDwordOne", nullptr, Reg::Dword, 1, nullptr, true, false},
        SettingCase{"RegistryDwordZero", nullptr, Reg::Dword, 0, nullptr, false, false},
        SettingCase{"RegistryStringOne", nullptr, Reg::String, 0, L"1", true, false},
        SettingCase{"RegistryFile", nullptr, Reg::String, 0, kFile, true, true},
        // The variable wins over the registry value, either way.
        SettingCase{"VariableOffOverRegistryOn", L"0", Reg::String, 0, kFile, false, false},
        SettingCase{"VariableOnOverRegistryOff", kFile, Reg::Dword, 0, nullptr, true, true}),
    [](const ::testing::TestParamInfo<SettingCase> &info) { return info.param.name; });

}  // namespace
