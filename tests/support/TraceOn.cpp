// Compiled into a test program whose trace is on from its start, so that its
// tests can capture what the code under test says (TraceCapture.h). The
// trace reads its setting at its first line, after this has run.
#include <windows.h>

namespace {

const BOOL g_bTraceOn = SetEnvironmentVariableW(L"ZELT_TRACE", L"1");

}  // namespace
