// An input read in order: a file, or standard input for "-". A file can be
// gone back over; standard input only read on.
#ifndef ZELTDEC_BYTEINPUT_H
#define ZELTDEC_BYTEINPUT_H

#include <windows.h>

#include "FileName.h"

class CByteInput {
public:
  CByteInput() : m_h(INVALID_HANDLE_VALUE), m_bOwned(false), m_bSeekable(false), m_position(0) {}
  ~CByteInput();
  CByteInput(const CByteInput &) = delete;
  CByteInput &operator=(const CByteInput &) = delete;

  // FALSE with the Win32 error in GetLastError() when it cannot be opened.
  BOOL Open(const CFileName &name);
  // Opens it or throws CToolError(ZELTDEC_INPUT).
  void OpenOrFail(const CFileName &name);

  // Up to cb bytes, fewer only at the end of the input; FALSE on a read error.
  BOOL Read(void *pData, DWORD cb, DWORD *pcbRead);
  // Moves on by cb bytes (read and dropped where it cannot seek); *pbWhole
  // false when the input ended first.
  BOOL Skip(ULONGLONG cb, bool *pbWhole);
  BOOL SeekTo(ULONGLONG offset);  // files only

  bool CanSeek() const { return m_bSeekable; }
  ULONGLONG Position() const { return m_position; }
  // The file's size; for standard input that is no file, ~0.
  ULONGLONG Size() const { return m_cbSize; }
  HANDLE Handle() const { return m_h; }

private:
  HANDLE m_h;
  bool m_bOwned;
  bool m_bSeekable;
  ULONGLONG m_position;
  ULONGLONG m_cbSize = ~0ull;
};

#endif
