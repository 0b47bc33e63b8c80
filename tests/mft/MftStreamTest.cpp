// Streams through the transform with the stand-in library: every byte is
// the G.711 expansion of its input whatever the sample size and the output
// buffers, stamped contiguously from the first input; a flush leaves
// nothing of the old stream; a drain may come twice; the status counts the
// stream that ran.
#include <gtest/gtest.h>

#include <mferror.h>

#include <string.h>

#include <functional>
#include <string>

#include "DecoderTestSupport.h"
#include "MftTestSupport.h"
#include "ZeltStatus.h"

namespace {

const LONGLONG kShift = 800055;
const LONGLONG kUnitsPerByte = 625;  // 16000 input bytes a second
const LONGLONG kFirst = 10000000;

class MftStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_pMft);
    ASSERT_TRUE(SetTypes(m_pMft.Get()));
  }
  // Hands over the bytes in samples of cbSample, timed from tFirst on,
  // taking the output after each; what came out.
  std::vector<COutputSample> Feed(const Bytes &all, size_t cbSample, LONGLONG tFirst,
                                  DWORD cbBuffer = 0) {
    std::vector<COutputSample> out;
    for (size_t at = 0; at < all.size(); at += cbSample) {
      const size_t cb = std::min(cbSample, all.size() - at);
      const Bytes part(all.begin() + static_cast<ptrdiff_t>(at),
                       all.begin() + static_cast<ptrdiff_t>(at + cb));
      const LONGLONG tStart = tFirst + static_cast<LONGLONG>(at) * kUnitsPerByte;
      EXPECT_EQ(
          m_pMft->ProcessInput(
              0, InputSample(part, tStart, static_cast<LONGLONG>(cb) * kUnitsPerByte).Get(), 0),
          S_OK);
      Append(&out, TakeOutput(m_pMft.Get(), cbBuffer));
    }
    return out;
  }
  std::vector<COutputSample> Drain(DWORD cbBuffer = 0) {
    EXPECT_EQ(m_pMft->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    HRESULT hrLast = S_OK;
    std::vector<COutputSample> out = TakeOutput(m_pMft.Get(), cbBuffer, &hrLast);
    EXPECT_EQ(hrLast, MF_E_TRANSFORM_NEED_MORE_INPUT);
    return out;
  }
  static void Append(std::vector<COutputSample> *pTo, const std::vector<COutputSample> &more) {
    pTo->insert(pTo->end(), more.begin(), more.end());
  }

  CComScope m_com{COINIT_MULTITHREADED};
  CMfScope m_mf;
  ComPtr<IMFTransform> m_pMft = NewMft();
};

struct SizeRow {
  size_t cbSample;
  size_t cbTotal;
  DWORD cbBuffer;  // the client's output buffers; 0: the transform's own samples
};

class MftSampleSizeTest : public MftStreamTest, public ::testing::WithParamInterface<SizeRow> {};

TEST_P(MftSampleSizeTest, OutputIsTheExpansionOfTheWholeInput) {
  const SizeRow &row = GetParam();
  const Bytes all = RandomBytes(row.cbTotal, 51);
  std::vector<COutputSample> out = Feed(all, row.cbSample, kFirst, row.cbBuffer);
  Append(&out, Drain(row.cbBuffer));
  const Bytes pcm = Concatenated(out);
  EXPECT_EQ(pcm.size(), 2 * all.size());
  EXPECT_TRUE(pcm == ExpectedPcm(all));
  ExpectContiguousFrom(out, kFirst - kShift);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MftSampleSizeTest,
                         ::testing::Values(SizeRow{1, 3000, 0}, SizeRow{640, 64000, 0},
                                           SizeRow{16000, 64000, 0}, SizeRow{100000, 300000, 0},
                                           SizeRow{16000, 64000, 1000}, SizeRow{640, 6400, 2}),
                         [](const ::testing::TestParamInfo<SizeRow> &info) {
                           return "Bytes" + std::to_string(info.param.cbSample) + "Buffer" +
                                  std::to_string(info.param.cbBuffer);
                         });

// The flush comes while the output of an input waits and the library may
// still hold more: after it, exactly the next stream's expansion comes out,
// stamped from that stream's own first input.
TEST_F(MftStreamTest, FlushInMidStreamThenAnotherStream) {
  const Bytes first = RandomBytes(12000, 52);
  const Bytes second = RandomBytes(8000, 53);
  Feed(Bytes(first.begin(), first.begin() + 8000), 4000, kFirst);
  ASSERT_EQ(m_pMft->ProcessInput(0,
                                 InputSample(Bytes(first.begin() + 8000, first.end()),
                                             kFirst + 8000 * kUnitsPerByte, 4000 * kUnitsPerByte)
                                     .Get(),
                                 0),
            S_OK);
  ASSERT_EQ(m_pMft->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
  HRESULT hrLast = S_OK;
  EXPECT_TRUE(TakeOutput(m_pMft.Get(), 0, &hrLast).empty());
  EXPECT_EQ(hrLast, MF_E_TRANSFORM_NEED_MORE_INPUT);
  const LONGLONG tSecond = 50 * kFirst;
  std::vector<COutputSample> out = Feed(second, 4000, tSecond);
  Append(&out, Drain());
  EXPECT_TRUE(Concatenated(out) == ExpectedPcm(second));
  ExpectContiguousFrom(out, tSecond - kShift);
}

// A second drain finds nothing and asks for input; input is taken again
// after either, and its PCM follows the first stream's on the timeline.
TEST_F(MftStreamTest, DrainTwiceThenMoreInput) {
  const Bytes all = RandomBytes(8000, 54);
  std::vector<COutputSample> out = Feed(Bytes(all.begin(), all.begin() + 4000), 4000, kFirst);
  Append(&out, Drain());
  EXPECT_TRUE(Drain().empty());
  Append(&out, Feed(Bytes(all.begin() + 4000, all.end()), 4000, kFirst + 4000 * kUnitsPerByte));
  Append(&out, Drain());
  EXPECT_TRUE(Concatenated(out) == ExpectedPcm(all));
  ExpectContiguousFrom(out, kFirst - kShift);
}

// Streaming notifications are optional: a client that sends them all (a
// session) decodes as one that sends none (a source reader).
TEST_F(MftStreamTest, NotificationsChangeNothing) {
  for (MFT_MESSAGE_TYPE message :
       {MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, MFT_MESSAGE_NOTIFY_START_OF_STREAM}) {
    EXPECT_EQ(m_pMft->ProcessMessage(message, 0), S_OK);
  }
  const Bytes all = RandomBytes(6400, 55);
  std::vector<COutputSample> out = Feed(all, 640, kFirst);
  EXPECT_EQ(m_pMft->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0), S_OK);
  Append(&out, Drain());
  EXPECT_EQ(m_pMft->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0), S_OK);
  EXPECT_TRUE(Concatenated(out) == ExpectedPcm(all));
}

// What the status says after a client's calls: the mode and formats of the
// types set, and the counts of the stream since it started (the type set,
// or the start-of-stream message), the timeline where the last output ends.
class MftStatusTest;

struct StatusRow {
  const char *pszName;
  std::function<void(MftStatusTest *)> run;
  DWORD dwMode;
  LONGLONG cInputSamples;
  LONGLONG cbInput;
  LONGLONG cbPcm;
  LONGLONG cDrains;
  LONGLONG tOrigin;  // and bAnchored when not 0
  LONGLONG tPosition;
};

class MftStatusTest : public MftStreamTest, public ::testing::WithParamInterface<StatusRow> {
public:
  void Stream(const Bytes &all, LONGLONG tFirst) {
    Feed(all, 4000, tFirst);
    Drain();
  }
  void StartOfStream() {
    EXPECT_EQ(m_pMft->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
  }
  void ClearInputType() { EXPECT_EQ(m_pMft->SetInputType(0, nullptr, 0), S_OK); }
};

TEST_P(MftStatusTest, CountsTheStreamThatRan) {
  const StatusRow &row = GetParam();
  row.run(this);
  ComPtr<IZeltDecoderStatus> pReport;
  ASSERT_EQ(m_pMft->QueryInterface(IID_IZeltDecoderStatus,
                                   reinterpret_cast<void **>(pReport.GetAddressOf())),
            S_OK);
  ZeltDecoderStatus status = {};
  EXPECT_EQ(pReport->GetStatus(&status), E_INVALIDARG);
  status.cbSize = sizeof(status);
  ASSERT_EQ(pReport->GetStatus(&status), S_OK);
  EXPECT_GT(status.dwInstance, 0u);
  EXPECT_EQ(status.dwMode, row.dwMode);
  const bool bTyped = row.dwMode != ZELT_MODE_NOT_CONNECTED;
  EXPECT_EQ(status.wfxInput.wFormatTag, bTyped ? 0x6B68 : 0);
  EXPECT_EQ(status.wfxOutput.nAvgBytesPerSec, bTyped ? 32000u : 0u);
  EXPECT_EQ(status.nPort >= 0, row.dwMode == ZELT_MODE_VENDOR) << status.nPort;
#ifdef _WIN64
  // The host serves this process while a library stream is open.
  EXPECT_EQ(status.dwHostProcessId != 0, bTyped);
#else
  EXPECT_EQ(status.dwHostProcessId, 0u);
#endif
  const size_t cchPath = wcslen(status.szLibraryPath);
  EXPECT_TRUE(cchPath > 17 &&
              _wcsicmp(status.szLibraryPath + cchPath - 17, L"VendorDecoder.dll") == 0)
      << "library path: " << cchPath;
  EXPECT_EQ(status.cInputSamples, row.cInputSamples);
  EXPECT_EQ(status.cbInput, row.cbInput);
  EXPECT_EQ(status.cbPcmDelivered, row.cbPcm);
  EXPECT_EQ(status.cDrains, row.cDrains);
  EXPECT_EQ(status.cSilenceSamples, 0);
  EXPECT_EQ(status.cbSilence, 0);
  EXPECT_EQ(status.cbPassedThrough, 0);
  EXPECT_EQ(status.cWaitsTimedOut, 0);
  EXPECT_EQ(status.bAnchored, row.tOrigin != 0);
  EXPECT_EQ(status.tOrigin, row.tOrigin);
  EXPECT_EQ(status.tPosition, row.tPosition);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MftStatusTest,
    ::testing::Values(
        StatusRow{"TypesOnly", [](MftStatusTest *) {}, ZELT_MODE_VENDOR, 0, 0, 0, 0, 0, 0},
        StatusRow{"Decoded", [](MftStatusTest *p) { p->Stream(RandomBytes(8000, 56), kFirst); },
                  ZELT_MODE_VENDOR, 2, 8000, 16000, 1, kFirst - kShift, kFirst - kShift + 5000000},
        StatusRow{"TwoStreamsInARow",
                  [](MftStatusTest *p) {
                    p->Stream(RandomBytes(8000, 57), kFirst);
                    p->StartOfStream();
                    p->Stream(RandomBytes(4000, 58), kFirst + 8000 * kUnitsPerByte);
                  },
                  // Only the counts start again: the timeline goes on from
                  // the first stream, as across any drain.
                  ZELT_MODE_VENDOR, 1, 4000, 8000, 1, kFirst - kShift, kFirst - kShift + 7500000},
        StatusRow{"TypeCleared",
                  [](MftStatusTest *p) {
                    p->Stream(RandomBytes(4000, 59), kFirst);
                    p->ClearInputType();
                  },
                  ZELT_MODE_NOT_CONNECTED, 1, 4000, 8000, 1, kFirst - kShift,
                  kFirst - kShift + 2500000}),
    [](const ::testing::TestParamInfo<StatusRow> &info) { return info.param.pszName; });

}  // namespace
