// A file handle closed on every path out.
#ifndef ZELTDEC_FILEHANDLE_H
#define ZELTDEC_FILEHANDLE_H

#include <windows.h>

class CHandle {
public:
  explicit CHandle(HANDLE h) : m_h(h) {}
  ~CHandle() {
    if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
  }
  CHandle(const CHandle &) = delete;
  CHandle &operator=(const CHandle &) = delete;
  HANDLE Get() const { return m_h; }

private:
  HANDLE m_h;
};

#endif
