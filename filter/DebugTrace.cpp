// The trace routine has no output in this build. It lives alone in this file
// so that a test program can link a recording definition in its place.
#include "AudioDecodeFilter.h"

void CAudioDecodeFilter::DebugTrace(const char * /*pFormat*/, ...) {}
