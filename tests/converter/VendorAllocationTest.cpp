// Allocation failures of a vendor open: this program replaces the nothrow
// array new, which the converter allocates its buffers with, so that a test
// can make one of them fail.
#include <atomic>
#include <new>
#include <stdlib.h>

#include "VendorTestFixture.h"

namespace {

// The allocation of this many bytes to fail, counted from 0; -1: none.
std::atomic<int> g_nFailAt{-1};
std::atomic<int> g_nSeen{0};
size_t g_cbWatched = 0;

}  // namespace

void *operator new[](size_t cb, const std::nothrow_t &) noexcept {
  if (cb == g_cbWatched && g_nFailAt >= 0 && g_nSeen++ == g_nFailAt) {
    return nullptr;
  }
  return malloc(cb ? cb : 1);
}

namespace {

using fakevd::Op;

struct AllocCase {
  const char *name;
  int nFailAt;  // of the 64000-byte allocations: accumulation, then staging
  int nResult;
};

class ConverterVendorAllocationTest : public CVendorFixture,
                                      public ::testing::WithParamInterface<AllocCase> {
protected:
  void TearDown() override {
    g_nFailAt = -1;
    CVendorFixture::TearDown();
  }
};

// Either buffer missing: the open fails, the stream it opened is stopped and
// closed and the port handed back, and nothing is left half open.
TEST_P(ConverterVendorAllocationTest, FailedBufferLeavesNoStreamOpen) {
  const AllocCase &c = GetParam();
  g_cbWatched = CAudioConverter::kcbAccum;
  g_nSeen = 0;
  g_nFailAt = c.nFailAt;
  EXPECT_EQ(c.nResult, OpenWith(m_conv, VendorFormat()));
  g_nFailAt = -1;
  EXPECT_FALSE(m_conv.m_bVendorMode);
  EXPECT_EQ(nullptr, m_conv.m_pAccum);
  EXPECT_EQ(nullptr, m_conv.m_hFrameEvent);
  EXPECT_EQ(0, m_conv.m_cbStaging);
  const std::vector<Op> ops = fakevd::Ops();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(std::vector<Op>(ops.end() - 2, ops.end()),
            (std::vector<Op>{Op::Stop, Op::CloseStream}));
  // The port went back: the next binding takes it.
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[1], VendorFormat()));
  EXPECT_EQ(CAudioConverter::kFirstPort, m_convs[1].m_nPort);
  m_convs[1].Close();
  // No Convert can reach the library through what is left.
  const BYTE input[4] = {};
  LONG cbOut = 0;
  EXPECT_EQ(nullptr, m_conv.Convert(input, 4, &cbOut, nullptr));
  EXPECT_TRUE(fakevd::CallsOf(Op::InputData).empty());
}

INSTANTIATE_TEST_SUITE_P(Buffers, ConverterVendorAllocationTest,
                         ::testing::Values(AllocCase{"Accumulation", 0, CONVERTER_E_NOFORMAT},
                                           AllocCase{"Staging", 1, CONVERTER_E_OUTOFMEMORY}),
                         [](const ::testing::TestParamInfo<AllocCase> &info) {
                           return info.param.name;
                         });

}  // namespace
