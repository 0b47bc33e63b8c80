// The status and the trace of filters decoding with the stand-in library:
// the status read from another thread while a stream runs, what it says of
// the library, its answers to bad calls, and the trace lines of two filters
// in one process, each with its own id and its own state changes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "FilterTestSupport.h"

namespace {

const DWORD kWaitMs = 20000;
const LONG kcbSample = 640;

bool EndsWith(const std::wstring &text, const std::wstring &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class StatusStreamTest : public ::testing::Test {
protected:
  CComScope m_com{COINIT_MULTITHREADED};
  CTraceCapture m_trace;
};

TEST_F(StatusStreamTest, RefusesBadCallsAndStartsNotConnected) {
  ComPtr<CAudioDecodeFilter> pFilter = NewFilter();
  IZeltDecoderStatus *pStatus = nullptr;
  ASSERT_EQ(pFilter->NonDelegatingQueryInterface(IID_IZeltDecoderStatus,
                                                 reinterpret_cast<void **>(&pStatus)),
            S_OK);
  ComPtr<IZeltDecoderStatus> status = Adopt(pStatus);
  EXPECT_EQ(pStatus->GetStatus(nullptr), E_POINTER);
  ZeltDecoderStatus s = {};
  s.cbSize = sizeof(s) - 1;
  EXPECT_EQ(pStatus->GetStatus(&s), E_INVALIDARG);
  s.cbSize = sizeof(s);
  ASSERT_EQ(pStatus->GetStatus(&s), S_OK);
  EXPECT_EQ(s.dwMode, static_cast<DWORD>(ZELT_MODE_NOT_CONNECTED));
  EXPECT_EQ(s.nPort, ZELT_STATUS_NO_PORT);
  EXPECT_NE(s.dwInstance, 0u);
  EXPECT_EQ(s.wfxInput.wFormatTag, 0);
  EXPECT_FALSE(s.bAnchored);
}

// A reader polls while 100 samples stream. Each reading is one state: the
// input bytes are whole samples, the position is where the bytes counted
// end; none goes back, and none lags what the sink already holds.
TEST_F(StatusStreamTest, ReadsFromAnotherThreadWhileStreamingAreWholeAndCurrent) {
  CDecodeGraph graph;
  const Bytes all = MuLawBytes(100 * kcbSample, 7);
  ASSERT_EQ(graph.Build(VendorType(VendorFormat()), SplitTimed(all, kcbSample)), S_OK);
  std::atomic<bool> bDone{false};
  std::vector<std::string> faults;
  LONG cReads = 0;
  std::thread reader([&] {
    ZeltDecoderStatus previous = {};
    while (!bDone.load() && faults.size() < 5) {
      const LONGLONG cbSink = graph.Sink()->ByteCount();
      const ZeltDecoderStatus s = StatusOf(graph.Filter());
      ++cReads;
      const LONGLONG cbOut = s.cbPcmDelivered + s.cbSilence + s.cbPassedThrough;
      if (s.cbInput != s.cInputSamples * kcbSample) faults.push_back("input bytes torn");
      if (s.bAnchored && s.tPosition != PlaceAfter(s, cbOut)) faults.push_back("position torn");
      if (s.cInputSamples < previous.cInputSamples || cbOut < previous.cbPcmDelivered) {
        faults.push_back("went back");
      }
      if (cbOut < cbSink) faults.push_back("behind the sink");
      previous = s;
    }
  });
  const HRESULT hr = graph.RunToCompletion(kWaitMs);
  bDone.store(true);
  reader.join();
  ASSERT_EQ(hr, S_OK);
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_GT(cReads, 0);
  const ZeltDecoderStatus s = StatusOf(graph.Filter());
  EXPECT_EQ(s.cInputSamples, 100);
  EXPECT_EQ(s.cbPcmDelivered, 2 * static_cast<LONGLONG>(all.size()));
  EXPECT_EQ(s.cbPcmDelivered, graph.Sink()->ByteCount());
}

// The library the filter uses is the stand-in beside the program (in a
// 64-bit process, the copy its host loads), and the host is named there.
TEST_F(StatusStreamTest, NamesTheLibraryAndTheHost) {
  CDecodeGraph graph;
  ASSERT_EQ(graph.Build(VendorType(VendorFormat()), SplitTimed(MuLawBytes(6400, 8), kcbSample)),
            S_OK);
  ASSERT_EQ(graph.RunToCompletion(kWaitMs), S_OK);
  const ZeltDecoderStatus s = StatusOf(graph.Filter());
  EXPECT_EQ(s.dwMode, static_cast<DWORD>(ZELT_MODE_VENDOR));
  EXPECT_TRUE(EndsWith(s.szLibraryPath, L"\\VendorDecoder.dll")) << s.szLibraryPath;
  EXPECT_NE(GetFileAttributesW(s.szLibraryPath), INVALID_FILE_ATTRIBUTES);
#ifdef _WIN64
  EXPECT_NE(s.dwHostProcessId, 0u);
#else
  EXPECT_EQ(s.dwHostProcessId, 0u);
#endif
}

// Two graphs in one process: each filter's lines carry its own id, which is
// the one in its status, and its own connection and state changes.
TEST_F(StatusStreamTest, TwoFiltersTraceUnderTheirOwnIds) {
  CDecodeGraph first, second;
  ASSERT_EQ(first.Build(VendorType(VendorFormat()), SplitTimed(MuLawBytes(3200, 1), kcbSample)),
            S_OK);
  ASSERT_EQ(second.Build(VendorType(VendorFormat()), SplitTimed(MuLawBytes(1280, 2), kcbSample)),
            S_OK);
  ASSERT_EQ(first.RunToCompletion(kWaitMs), S_OK);
  ASSERT_EQ(second.RunToCompletion(kWaitMs), S_OK);
  const DWORD dwFirst = StatusOf(first.Filter()).dwInstance;
  const DWORD dwSecond = StatusOf(second.Filter()).dwInstance;
  ASSERT_NE(dwFirst, dwSecond);
  const char *const kEvents[] = {"input connected: vendor audio (tag 0x6B68), 16000 Hz, mono",
                                 "output connected: PCM (tag 0x0001), 16000 Hz, mono, 16-bit",
                                 "Pause from stopped: 0x00000000",
                                 "Run from paused",
                                 "EndOfStream: ",
                                 "Stop from "};
  for (const DWORD dwInstance : {dwFirst, dwSecond}) {
    std::vector<std::string> lines;
    for (const CTraceCapture::Line &line : m_trace.Tagged()) {
      if (line.dwInstance == dwInstance) lines.push_back(line.text);
    }
    for (const char *pszEvent : kEvents) {
      size_t cFound = 0;
      for (const std::string &line : lines) cFound += line.rfind(pszEvent, 0) == 0 ? 1 : 0;
      EXPECT_EQ(cFound, 1u) << "filter " << dwInstance << ": " << pszEvent;
    }
    size_t cSampleLines = 0;
    for (const std::string &line : lines) cSampleLines += line.rfind(kSampleTraceStart, 0) == 0;
    EXPECT_EQ(cSampleLines, dwInstance == dwFirst ? 5u : 2u) << "filter " << dwInstance;
  }
}

}  // namespace
