// The transform over the converter tests' fake library: a library that
// cannot be bound makes the input type fail (no compressed bytes come out
// as PCM), one that fails in mid-stream fails its input, and one that never
// answers gives silence once the frame wait is over, counted in the status;
// each transform's trace lines carry its own id.
#include <gtest/gtest.h>

#include <mferror.h>

#include <thread>

#include "FakeVendorDecoder.h"
#include "MftTestSupport.h"
#include "TraceCapture.h"
#include "ZeltResults.h"
#include "ZeltStatus.h"

namespace {

using fakevd::Op;

ZeltDecoderStatus StatusOf(IMFTransform *pMft) {
  ZeltDecoderStatus status = {};
  status.cbSize = sizeof(status);
  ComPtr<IZeltDecoderStatus> pReport;
  EXPECT_EQ(pMft->QueryInterface(IID_IZeltDecoderStatus,
                                 reinterpret_cast<void **>(pReport.GetAddressOf())),
            S_OK);
  if (pReport) {
    EXPECT_EQ(pReport->GetStatus(&status), S_OK);
  }
  return status;
}

class MftFakeLibraryTest : public ::testing::Test {
protected:
  void SetUp() override { fakevd::Reset(); }
  void TearDown() override {
    m_pMft.Reset();
    fakevd::Reset();
  }
  CComScope m_com{COINIT_MULTITHREADED};
  CMfScope m_mf;
  ComPtr<IMFTransform> m_pMft = NewMft();
};

// A library that cannot be bound: the input type fails with the reason, so
// a pipeline finds no decoder rather than passing compressed bytes on.
struct BindingFailure {
  const char *pszName;
  Op refused;         // the call the library refuses
  HRESULT hrProblem;  // what it says of itself (VendorLibraryProblem)
  HRESULT hrExpected;
};

class MftBindingFailureTest : public MftFakeLibraryTest,
                              public ::testing::WithParamInterface<BindingFailure> {};

TEST_P(MftBindingFailureTest, InputTypeFailsWithTheReason) {
  const BindingFailure &c = GetParam();
  fakevd::SetRule(c.refused, [](const fakevd::Call &) { return FALSE; });
  const HRESULT hrProblem = c.hrProblem;
  fakevd::SetProblem([hrProblem](LONG) { return hrProblem; });
  ASSERT_TRUE(m_pMft);
  EXPECT_EQ(m_pMft->SetInputType(0, VendorMfType().Get(), 0), c.hrExpected);
  ComPtr<IMFMediaType> pType;
  EXPECT_EQ(m_pMft->GetInputCurrentType(0, pType.GetAddressOf()), MF_E_TRANSFORM_TYPE_NOT_SET);
  EXPECT_EQ(m_pMft->GetOutputAvailableType(0, 0, pType.GetAddressOf()),
            MF_E_TRANSFORM_TYPE_NOT_SET);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, MftBindingFailureTest,
    ::testing::Values(BindingFailure{"EveryPortRefused", Op::SetDecodeCallback, S_OK,
                                     ZELT_E_NO_LIBRARY_PORT},
                      BindingFailure{"LibraryLacksAFunction", Op::SetDecodeCallback,
                                     HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
                                     HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
                      BindingFailure{"StreamRefused", Op::OpenStream, S_OK, ZELT_E_LIBRARY_STREAM}),
    [](const ::testing::TestParamInfo<BindingFailure> &info) { return info.param.pszName; });

// A library gone in mid-stream: the input is refused with the reason, and
// nothing, neither its bytes nor silence, comes out for it.
TEST_F(MftFakeLibraryTest, LibraryFailingInMidStreamFailsTheInput) {
  fakevd::SetEcho(true);
  ASSERT_TRUE(m_pMft);
  ASSERT_TRUE(SetTypes(m_pMft.Get()));
  const Bytes first(640, 0x11);
  ASSERT_EQ(m_pMft->ProcessInput(0, InputSample(first, 0, 400000).Get(), 0), S_OK);
  EXPECT_EQ(Concatenated(TakeOutput(m_pMft.Get())), fakevd::EchoOf(first));
  fakevd::SetRule(Op::InputData, [](const fakevd::Call &) { return FALSE; });
  fakevd::SetProblem([](LONG) { return ZELT_E_HOST_GONE; });
  EXPECT_EQ(m_pMft->ProcessInput(0, InputSample(Bytes(640, 0x22), 400000, 400000).Get(), 0),
            ZELT_E_HOST_GONE);
  HRESULT hrLast = S_OK;
  EXPECT_TRUE(TakeOutput(m_pMft.Get(), 0, &hrLast).empty());
  EXPECT_EQ(hrLast, MF_E_TRANSFORM_NEED_MORE_INPUT);
}

// The converter waits its 2000 ms (the test's time limit bounds it) and
// gives nothing: the output is 40 ms of silence, stamped at the input.
TEST_F(MftFakeLibraryTest, SilenceAsLongAsTheInputWhenNothingIsDecoded) {
  ASSERT_TRUE(m_pMft);
  ASSERT_TRUE(SetTypes(m_pMft.Get()));
  const Bytes input(640, 0x5A);
  ASSERT_EQ(m_pMft->ProcessInput(0, InputSample(input, 0, 400000).Get(), 0), S_OK);
  const std::vector<COutputSample> out = TakeOutput(m_pMft.Get());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].m_data, Bytes(1280, 0));
  EXPECT_EQ(out[0].m_tStart, 0);
  EXPECT_EQ(out[0].m_tDuration, 400000);
  const auto inputs = fakevd::CallsOf(Op::InputData);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].bytes, input);
  const ZeltDecoderStatus status = StatusOf(m_pMft.Get());
  EXPECT_EQ(status.cInputSamples, 1);
  EXPECT_EQ(status.cbInput, 640);
  EXPECT_EQ(status.cSilenceSamples, 1);
  EXPECT_EQ(status.cbSilence, 1280);
  EXPECT_EQ(status.msSilence, 40);
  EXPECT_EQ(status.cbPcmDelivered, 0);
  EXPECT_EQ(status.cWaitsTimedOut, 1);
}

// Two transforms in one process: the lines of each one's calls name it by
// the id its status gives, and the two ids differ.
TEST_F(MftFakeLibraryTest, TraceLinesNameTheirTransform) {
  fakevd::SetEcho(true);
  ComPtr<IMFTransform> pOther = NewMft();
  ASSERT_TRUE(m_pMft && pOther);
  CTraceCapture trace;
  ASSERT_TRUE(SetTypes(m_pMft.Get()));
  ASSERT_TRUE(SetTypes(pOther.Get()));
  EXPECT_EQ(pOther->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
  EXPECT_EQ(m_pMft->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
  TakeOutput(m_pMft.Get());
  const DWORD dwFirst = StatusOf(m_pMft.Get()).dwInstance;
  const DWORD dwOther = StatusOf(pOther.Get()).dwInstance;
  EXPECT_NE(dwFirst, dwOther);
  struct Expected {
    const char *pszText;
    DWORD dwInstance;
  };
  int cOpens = 0;
  for (const Expected &e : {Expected{"MFT flush", dwOther}, Expected{"MFT drain", dwFirst}}) {
    bool bFound = false;
    for (const CTraceCapture::Line &line : trace.Tagged()) {
      if (line.text.find(e.pszText) == std::string::npos) continue;
      bFound = true;
      EXPECT_EQ(line.dwInstance, e.dwInstance) << line.text;
    }
    EXPECT_TRUE(bFound) << e.pszText;
  }
  for (const CTraceCapture::Line &line : trace.Tagged()) {
    if (line.text.find("MFT input type") == std::string::npos) continue;
    EXPECT_EQ(line.dwInstance, cOpens++ == 0 ? dwFirst : dwOther) << line.text;
  }
  EXPECT_EQ(cOpens, 2);
}

// A flush from another thread while an input waits for a library that never
// answers: the wait ends at once (no frame wait runs out), and nothing of
// that input comes out after the flush.
TEST_F(MftFakeLibraryTest, FlushEndsAnInputsWaitForASilentLibrary) {
  ASSERT_TRUE(m_pMft);
  ASSERT_TRUE(SetTypes(m_pMft.Get()));
  CTraceCapture trace;
  HANDLE hFed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  fakevd::SetHook([hFed](const fakevd::Call &call) {
    if (call.op == Op::InputData) SetEvent(hFed);
  });
  HRESULT hrInput = E_PENDING;
  IMFTransform *pMft = m_pMft.Get();
  std::thread input([pMft, &hrInput] {
    CComScope com(COINIT_MULTITHREADED);
    hrInput = pMft->ProcessInput(0, InputSample(Bytes(640, 0x33), 0, 400000).Get(), 0);
  });
  EXPECT_EQ(WaitForSingleObject(hFed, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(m_pMft->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
  input.join();
  CloseHandle(hFed);
  EXPECT_EQ(hrInput, S_OK);
  EXPECT_TRUE(trace.LinesWith("no frame within").empty());
  HRESULT hrLast = S_OK;
  EXPECT_TRUE(TakeOutput(m_pMft.Get(), 0, &hrLast).empty());
  EXPECT_EQ(hrLast, MF_E_TRANSFORM_NEED_MORE_INPUT);
}

}  // namespace
