// trace_probe THREADS LINES: each of THREADS threads writes LINES trace lines
// at once; then prints "on N captured N": whether the trace was on and how
// many of its lines reached OutputDebugString, and the first of them. The trace tests run it with
// the setting they test.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <thread>
#include <vector>

#include "TraceCapture.h"
#include "ZeltTrace.h"

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  const int cThreads = atoi(argv[1]);
  const int cLines = atoi(argv[2]);
  CTraceCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < cThreads; ++t) {
    threads.emplace_back([t, cLines] {
      for (int i = 0; i < cLines; ++i) ZELT_TRACE("probe thread %d line %d", t, i);
    });
  }
  for (std::thread &thread : threads) thread.join();
  const std::vector<std::string> lines = capture.Lines();
  printf("on %d captured %u\n%s\n", ZeltTraceOn() ? 1 : 0, static_cast<unsigned>(lines.size()),
         lines.empty() ? "" : lines[0].c_str());
  return 0;
}
