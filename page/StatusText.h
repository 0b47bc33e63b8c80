// The filter's status as text for a person: what the status page shows and
// what its button copies for a support request. Formats in words, durations
// in seconds, and the trace's setting as the process uses it.
#ifndef ZELT_STATUSTEXT_H
#define ZELT_STATUSTEXT_H

#include <string>

#include "TraceSetting.h"
#include "ZeltStatus.h"

std::wstring StatusText(const ZeltDecoderStatus &status, const CTraceSetting &trace);

#endif
