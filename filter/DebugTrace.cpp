// The filter's trace routine writes to the support trace (ZeltTrace.h): a
// line when the trace is on, nothing but a flag test when it is off.
#include "AudioDecodeFilter.h"

#include "ZeltTrace.h"

void CAudioDecodeFilter::DebugTrace(const char *pFormat, ...) {
  if (!ZeltTraceOn()) return;
  va_list args;
  va_start(args, pFormat);
  ZeltTraceV(pFormat, args);
  va_end(args);
}
