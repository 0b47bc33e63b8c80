#pragma once
// The support trace: one line per event that explains a stream (a binding,
// a refused input, a drain, ...). Off by default; while off, ZELT_TRACE costs
// one test of a flag and formats nothing.
//
// Each process reads the setting once, at its first trace line: the
// environment variable ZELT_TRACE or, when that is unset or empty, the value
// "Trace" under the filter's class key HKEY_CLASSES_ROOT\CLSID\{42EAC2C1-
// B384-460D-90BA-1E6BC7DCFAE5} (REG_DWORD or REG_SZ). "0" (DWORD 0) is off,
// "1" (any other DWORD) on, anything else is on and names a file that the
// lines are appended to as well. Lines go to OutputDebugString, each as
// "hh:mm:ss.mmm pid:tid ZeltAudioDecoder[n]: text", n being the filter or
// transform instance whose call the thread is in (CZeltTraceInstance; without one the
// line reads "ZeltAudioDecoder: text"). ZeltVendorHost.exe's lines read
// "ZeltVendorHost (host pid N): text".
#include <windows.h>

#include <stdarg.h>

#include <atomic>

// Zero once the setting has been read and says off.
extern std::atomic<int> g_nZeltTraceMaybeOn;
// Reads the setting on the first call; whether the trace is on.
bool ZeltTraceSettingOn();

inline bool ZeltTraceOn() {
  return g_nZeltTraceMaybeOn.load(std::memory_order_relaxed) != 0 && ZeltTraceSettingOn();
}

// One line, printf-style; at most a few hundred characters are kept.
void ZeltTrace(const char *pszFormat, ...);
void ZeltTraceV(const char *pszFormat, va_list args);

// While it exists, this thread's lines name filter instance dwInstance;
// scopes nest, the inner one naming the lines.
class CZeltTraceInstance {
public:
  explicit CZeltTraceInstance(DWORD dwInstance);
  ~CZeltTraceInstance();
  CZeltTraceInstance(const CZeltTraceInstance &) = delete;
  CZeltTraceInstance &operator=(const CZeltTraceInstance &) = delete;

private:
  DWORD m_dwOuter;
};

// A new decoder's number in this process, from 1: filters and transforms
// draw from one count, so that an id names one decoder in a trace that holds
// both (and in their status, dwInstance).
DWORD ZeltNextInstance();

// The host process's lines name it and its pid instead of the filter.
void ZeltTraceAsHost();

#define ZELT_TRACE(...) (ZeltTraceOn() ? ZeltTrace(__VA_ARGS__) : (void)0)
