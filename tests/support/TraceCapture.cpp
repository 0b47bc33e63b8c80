#include "TraceCapture.h"

#include <string.h>

#include <mutex>

namespace {

const char kTag[] = " ZeltAudioDecoder: ";

std::mutex g_mx;
std::vector<std::string> g_lines;

// OutputDebugString raises DBG_PRINTEXCEPTION_C with the string's length and
// address; the search goes on, so the string is still written as usual.
LONG CALLBACK OnException(EXCEPTION_POINTERS *pInfo) {
  const EXCEPTION_RECORD *pRecord = pInfo->ExceptionRecord;
  if (pRecord->ExceptionCode != DBG_PRINTEXCEPTION_C || pRecord->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const char *pszLine = reinterpret_cast<const char *>(pRecord->ExceptionInformation[1]);
  const char *pszTag = pszLine ? strstr(pszLine, kTag) : nullptr;
  if (pszTag) {
    std::string text(pszTag + strlen(kTag));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::lock_guard<std::mutex> lock(g_mx);
    g_lines.push_back(text);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

CTraceCapture::CTraceCapture() : m_pHandler(AddVectoredExceptionHandler(1, OnException)) {
  Clear();
}

CTraceCapture::~CTraceCapture() {
  if (m_pHandler) RemoveVectoredExceptionHandler(m_pHandler);
}

std::vector<std::string> CTraceCapture::Lines() const {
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
