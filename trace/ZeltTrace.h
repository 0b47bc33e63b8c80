#pragma once
// The support trace: one line per event that explains a stream (a binding,
// a refused input, a drain, ...). Off by default; while off, ZELT_TRACE costs
// one test of a flag and formats nothing.

bool ZeltTraceOn();
void ZeltTrace(const char *pszFormat, ...);

#define ZELT_TRACE(...) (ZeltTraceOn() ? ZeltTrace(__VA_ARGS__) : (void)0)
