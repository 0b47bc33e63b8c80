// Standard output as an output sink: a pipe, a console or a file not
// written at its end is written in order, never gone back over; a disk
// file written at its end (>out.wav) is gone back over like a named
// output, from there.
#ifndef ZELTDEC_STDOUTPUT_H
#define ZELTDEC_STDOUTPUT_H

#include "OutputSink.h"

class CStdOutput : public COutputSink {
public:
  CStdOutput();
  BOOL Write(const void *pData, DWORD cb) override;
  BOOL WriteAt(ULONGLONG offset, const void *pData, DWORD cb) override;
  BOOL Truncate() override;  // only while nothing is written, unless it can seek
  bool CanSeek() const override { return m_bSeekable; }
  void Commit() override {}

private:
  BOOL MoveTo(ULONGLONG offset, DWORD dwMethod);

  HANDLE m_h;
  bool m_bWritten;
  bool m_bSeekable;
  ULONGLONG m_start;  // where the WAVE file starts in a disk file
};

#endif
