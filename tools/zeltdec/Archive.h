// zeltdec decode -o OUTDIR IN...: the plan (which files, decoded to where,
// and what is settled before any decoding) and its run on worker graphs.
#ifndef ZELTDEC_ARCHIVE_H
#define ZELTDEC_ARCHIVE_H

#include "Commands.h"
#include "Console.h"

#include <string>
#include <vector>

// Ctrl+C, Ctrl+Break or a closed console, from the handler's thread to all.
class CInterrupt {
public:
  CInterrupt();  // the handler is installed for the object's life
  ~CInterrupt();
  CInterrupt(const CInterrupt &) = delete;
  CInterrupt &operator=(const CInterrupt &) = delete;
  static bool Requested();
};

enum ArchiveJobState {
  JOB_PENDING,  // to be decoded
  JOB_SKIPPED,  // its output exists and is complete
  JOB_FAILED,
  JOB_DECODED,
  JOB_NOT_DONE,  // stopped by an interruption
};

struct CArchiveJob {
  CFileName m_in;
  CFileName m_out;
  CFileName m_outFolder;
  std::wstring m_label;         // the name in the progress line
  bool m_bVendor = false;       // its header says tag 0x6B68
  double m_dSeconds = 0;        // its audio, as the header claims
  DWORD m_nAvgBytesPerSec = 0;  // of its header
  ArchiveJobState m_state = JOB_PENDING;
  int m_nExit = ZELTDEC_OK;  // of a failure
  std::wstring m_message;    // of a failure, naming the input
};

struct CArchivePlan {
  std::vector<CArchiveJob> m_jobs;
  std::vector<std::wstring> m_folderLines;  // what each folder given held
};

// The jobs in the order given, each folder's files sorted by name. Throws
// CToolError(ZELTDEC_INTERRUPTED) when interrupted.
CArchivePlan PlanArchive(const CDecodeOptions &options);

// "2 vendor streams", "1 vendor stream"
std::wstring Count(size_t n, const wchar_t *pNoun);

#endif
