// Running zeltdec.exe as the user does, on files made here: a scratch
// directory per test, a RIFF builder that can also build broken files, and
// the G.711 mu-law expansion as the oracle for decoded PCM.
#ifndef ZELTDEC_TESTSUPPORT_H
#define ZELTDEC_TESTSUPPORT_H

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

using Bytes = std::vector<uint8_t>;

// --- RIFF building ---------------------------------------------------------
void PutLe(Bytes &out, uint32_t value, int cb);
// id, size, body and the pad byte of an odd body.
Bytes Chunk(const char *pId, const Bytes &body, bool bPad = true);
// "RIFF", the size of what follows, "WAVE" and the chunks.
Bytes Riff(const std::vector<Bytes> &chunks);
// A WAVEFORMATEX of cbChunk bytes (16, 18 or more): cbSize is written when
// cbChunk >= 18, extra bytes after it are zero.
Bytes FormatBody(uint16_t wTag, uint16_t nChannels, uint32_t nRate, uint32_t nAvg, uint16_t nAlign,
                 uint16_t nBits, uint32_t cbChunk = 18, uint16_t cbSize = 0);
Bytes VendorFormat();  // {0x6B68, 1, 16000, 16000, 2, 16, 0}
Bytes PcmWave(const std::vector<int16_t> &samples, uint32_t nRate = 16000, uint16_t nChannels = 1);
Bytes VendorWave(const Bytes &codes);

// --- G.711 ----------------------------------------------------------------
int16_t MuLawExpand(uint8_t code);
Bytes ExpandAll(const Bytes &codes);  // little-endian 16-bit PCM

// --- A WAVE file as written: exact sizes checked --------------------------
struct ParsedWave {
  Bytes m_fmt;
  Bytes m_data;
};
// Fails the test unless the file is RIFF WAVE with one fmt and one data
// chunk whose sizes add up exactly to the file's size.
::testing::AssertionResult ParseStrict(const Bytes &file, ParsedWave *pWave);

// Text of ASCII file names and messages, as zeltdec writes it.
std::string Narrow(const std::wstring &text);

// --- Running the program ----------------------------------------------------
struct RunResult {
  DWORD m_dwExit = 0;
  std::string m_out;
  std::string m_err;
};

// A program started with its stdout and stderr going to capture files;
// killed when it is destroyed while it still runs.
class StartedProgram {
public:
  // environment: changes to ours, as CChildOptions takes them.
  StartedProgram(const std::wstring &program, const std::vector<std::wstring> &args,
                 const std::wstring &dir, const std::vector<std::wstring> &environment = {});

  // Its exit code and output; fails the test and kills it after dwMs.
  RunResult Wait(DWORD dwMs);
  // Ends it at once, as kill -9 does: no handler runs.
  void Kill();

private:
  CChildProcess m_child;
};

class ZeltdecTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::wstring Path(const std::wstring &name) const { return m_dir + L"\\" + name; }
  void Write(const std::wstring &name, const Bytes &bytes);
  Bytes Read(const std::wstring &name);
  bool Exists(const std::wstring &name) const;
  // Every name in the scratch directory.
  std::vector<std::wstring> Listing() const;
  // Every file below a directory of the scratch area, as relative paths,
  // sorted.
  std::vector<std::wstring> Files(const std::wstring &dir) const;
  // Makes the directory and the missing ones above it.
  void MakeDir(const std::wstring &name);

  // Runs exe (zeltdec.exe beside the test by default) with args in the
  // scratch directory, and the environment changes given; fails the test
  // when it takes longer than 60 s.
  RunResult Run(const std::vector<std::wstring> &args, const std::wstring &exe = std::wstring(),
                const std::vector<std::wstring> &environment = {});
  // zeltdec.exe beside the test, started in the scratch directory.
  std::unique_ptr<StartedProgram> Start(const std::vector<std::wstring> &args);
  // A directory in the scratch area holding copies of the named files from
  // the build's bin directory (for runs without the DLLs).
  std::wstring Install(const std::wstring &subdir, const std::vector<std::wstring> &files);

  static std::wstring BinDir();
  std::wstring m_dir;
};

#endif
