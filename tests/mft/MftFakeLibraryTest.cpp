// The transform over the converter tests' fake library: a library that
// refuses the stream makes the input type fail (no compressed bytes come out
// as PCM), and one that never answers gives silence once the frame wait is
// over.
#include <gtest/gtest.h>

#include <mferror.h>

#include "FakeVendorDecoder.h"
#include "MftTestSupport.h"

namespace {

using fakevd::Op;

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

class MftRefusingLibraryTest : public MftFakeLibraryTest,
                               public ::testing::WithParamInterface<Op> {};

TEST_P(MftRefusingLibraryTest, InputTypeFails) {
  fakevd::SetRule(GetParam(), [](const fakevd::Call &) { return FALSE; });
  ASSERT_TRUE(m_pMft);
  EXPECT_TRUE(FAILED(m_pMft->SetInputType(0, VendorMfType().Get(), 0)));
  ComPtr<IMFMediaType> pType;
  EXPECT_EQ(m_pMft->GetInputCurrentType(0, pType.GetAddressOf()), MF_E_TRANSFORM_TYPE_NOT_SET);
  EXPECT_EQ(m_pMft->GetOutputAvailableType(0, 0, pType.GetAddressOf()),
            MF_E_TRANSFORM_TYPE_NOT_SET);
}

INSTANTIATE_TEST_SUITE_P(Calls, MftRefusingLibraryTest,
                         ::testing::Values(Op::SetDecodeCallback, Op::OpenStream),
                         [](const ::testing::TestParamInfo<Op> &info) {
                           return info.param == Op::SetDecodeCallback ? "Callback" : "OpenStream";
                         });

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
}

}  // namespace
