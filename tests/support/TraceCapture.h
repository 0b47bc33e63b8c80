// The support trace of this process as it reaches OutputDebugString, for
// tests that assert what the filter says in its trace (a program compiles
// in TraceOn.cpp to have it on). A CTraceCapture collects, through a
// vectored exception handler, the debug strings that the trace writes while
// the capture exists.
#ifndef ZELT_TESTS_TRACECAPTURE_H
#define ZELT_TESTS_TRACECAPTURE_H

#include <windows.h>

#include <string>
#include <vector>

class CTraceCapture {
public:
  CTraceCapture();
  ~CTraceCapture();
  CTraceCapture(const CTraceCapture &) = delete;
  CTraceCapture &operator=(const CTraceCapture &) = delete;

  struct Line {
    DWORD dwInstance;  // the filter named, "ZeltAudioDecoder[n]"; 0 for none
    std::string text;
  };

  // The lines' texts in the order written, without the time, the thread,
  // the filter's name and the end of line: what the code passed to
  // ZELT_TRACE, formatted.
  std::vector<std::string> Lines() const;
  // The same with the instance each line names.
  std::vector<Line> Tagged() const;
  // Those that contain pszText.
  std::vector<std::string> LinesWith(const char *pszText) const;
  void Clear();

private:
  void *m_pHandler;
};

#endif
