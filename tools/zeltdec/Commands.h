// The commands of zeltdec. Each returns the exit code on success and throws
// CToolError on failure.
#ifndef ZELTDEC_COMMANDS_H
#define ZELTDEC_COMMANDS_H

#include <windows.h>
#include <string>
#include <vector>

#include "DecodeFile.h"
#include "FileName.h"

struct CDecodeOptions {
  CFileName m_in;  // decode IN OUT
  CFileName m_out;
  std::vector<CFileName> m_inputs;  // decode -o OUTDIR IN...: files and folders
  CFileName m_outDir;               // empty path: decode IN OUT
  CDecodeSettings m_settings;       // sample length, --strict
  bool m_bForceProgress = false;    // progress bar even when stderr is no terminal
  DWORD m_cJobs = 0;                // graphs at once; 0: one per processor
  bool m_bOverwrite = false;        // decode again over complete outputs
  bool m_bHelp = false;             // -h, --help: the usage (of the command given)
  bool m_bVersion = false;          // --version
};

int RunDecode(const CDecodeOptions &options);
int RunDecodeArchive(const CDecodeOptions &options);
int RunEncode(const CFileName &in, const CFileName &out);
int RunRegister(bool bRegister);
int RunInfo();

#endif
