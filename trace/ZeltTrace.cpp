#include "ZeltTrace.h"

// Not yet connected to any output: the trace stays off.
bool ZeltTraceOn() { return false; }

void ZeltTrace(const char * /*pszFormat*/, ...) {}
