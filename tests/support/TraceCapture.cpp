/*
 * Picks the filter's lines out of the debug strings this process writes and keeps them in one
 * list. The handler runs on whichever thread writes the string, parses it there and appends under
 * the lock; the readers copy the list under the same lock.
 */
#include "TraceCapture.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

namespace {

const char kTag[] = " ZeltAudioDecoder";

// Guards g_lines. Both are global because the handler is given no user pointer, so captures share
// the list and constructing another empties it.
std::mutex g_mx;
std::vector<CTraceCapture::Line> g_lines;

// The text after the filter's name, "[n]: " or ": ", and n (0 without).
bool ParseLine(const char *pszAfterTag, CTraceCapture::Line *pLine) {
  // Without an instance the colon is expected right here; "[3]: open\r\n" gives 3 and "open".
  char *pszEnd = const_cast<char *>(pszAfterTag);
  pLine->dwInstance = 0;
  if (*pszAfterTag == '[') {
    pLine->dwInstance = strtoul(pszAfterTag + 1, &pszEnd, 10);
    if (*pszEnd++ != ']') return false;
  }
  if (pszEnd[0] != ':' || pszEnd[1] != ' ') return false;
  pLine->text = pszEnd + 2;
  while (!pLine->text.empty() && (pLine->text.back() == '\n' || pLine->text.back() == '\r')) {
    pLine->text.pop_back();
  }
  return true;
}

// OutputDebugString raises DBG_PRINTEXCEPTION_C with the string's length and
// address; the search goes on, so the string is still written as usual.
LONG CALLBACK OnException(EXCEPTION_POINTERS *pInfo) {
  const EXCEPTION_RECORD *pRecord = pInfo->ExceptionRecord;
  if (pRecord->ExceptionCode != DBG_PRINTEXCEPTION_C || pRecord->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const char *pszLine = reinterpret_cast<const char *>(pRecord->ExceptionInformation[1]);
  const char *pszTag = pszLine ? strstr(pszLine, kTag) : nullptr;
  CTraceCapture::Line line;
  if (pszTag && ParseLine(pszTag + strlen(kTag), &line)) {
    std::lock_guard<std::mutex> lock(g_mx);
    g_lines.push_back(line);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// The 1 puts the handler first in the chain, ahead of those registered earlier that could end the
// search.
CTraceCapture::CTraceCapture() : m_pHandler(AddVectoredExceptionHandler(1, OnException)) {
  Clear();
}

CTraceCapture::~CTraceCapture() {
  if (m_pHandler) RemoveVectoredExceptionHandler(m_pHandler);
}

std::vector<std::string> CTraceCapture::Lines() const {
  std::vector<std::string> texts;
  // Tagged returns a copy, so the loop holds no lock while other threads trace.
  for (const Line &line : Tagged()) texts.push_back(line.text);
  return texts;
}

std::vector<CTraceCapture::Line> CTraceCapture::Tagged() const {
  std::lock_guard<std::mutex> lock(g_mx);
  return g_lines;
}

std::vector<std::string> CTraceCapture::LinesWith(const char *pszText) const {
  std::vector<std::string> found;
  for (const std::string &line : Lines()) {
    if (line.find(pszText) != std::string::npos) found.push_back(line);
  }
  return found;
}

void CTraceCapture::Clear() {
  std::lock_guard<std::mutex> lock(g_mx);
  g_lines.clear();
}
