// Allocation failures of a vendor open: this program replaces the nothrow
// array new, which the converter allocates its buffers with, so that a test
// can make one of them fail; and the array delete, so that a test can keep
// what is freed, poisoned, and see a late write into it.
#include <atomic>
#include <malloc.h>
#include <mutex>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <thread>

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

const BYTE kPoison = 0xDD;
std::atomic<bool> g_bQuarantine{false};
std::mutex g_mxQuarantine;
std::vector<std::pair<BYTE *, size_t>> *g_pQuarantine = nullptr;

// Every block freed while the quarantine is on is kept, poisoned; true when
// all still hold nothing but the poison.
bool QuarantineUntouched() {
  std::lock_guard<std::mutex> lock(g_mxQuarantine);
  for (const auto &block : *g_pQuarantine) {
    for (size_t i = 0; i < block.second; ++i) {
      if (block.first[i] != kPoison) return false;
    }
  }
  return true;
}

}  // namespace

// The quarantine is looked at under its lock: a given-up port frees its
// buffers on its call thread, which may be anywhere in here when the test
// turns the quarantine off and forgets it.
void operator delete[](void *pv) noexcept {
  if (pv && g_bQuarantine) {
    std::lock_guard<std::mutex> lock(g_mxQuarantine);
    if (g_pQuarantine) {
      const size_t cb = _msize(pv);
      memset(pv, kPoison, cb);
      g_pQuarantine->push_back({static_cast<BYTE *>(pv), cb});
      return;
    }
  }
  free(pv);
}

void operator delete[](void *pv, size_t) noexcept { operator delete[](pv); }

namespace {

using fakevd::Op;

struct AllocCase {
  const char *name;
  int nFailAt;  // of the 64000-byte allocations: accumulation, then staging
  int nResult;
  bool bStreamOpened;  // the failure came after the library's stream was opened
};

class ConverterVendorAllocationTest : public CVendorFixture,
                                      public ::testing::WithParamInterface<AllocCase> {
protected:
  void TearDown() override {
    g_nFailAt = -1;
    CVendorFixture::TearDown();
  }
};

// Either buffer missing: the open fails, a stream it opened is stopped and
// closed and the port handed back, and nothing is left half open. The
// accumulation buffer is had before any library call.
TEST_P(ConverterVendorAllocationTest, FailedBufferLeavesNoStreamOpen) {
  const AllocCase &c = GetParam();
  g_cbWatched = CAudioConverter::kcbAccum;
  g_nSeen = 0;
  g_nFailAt = c.nFailAt;
  EXPECT_EQ(c.nResult, OpenWith(m_conv, VendorFormat()));
  g_nFailAt = -1;
  EXPECT_FALSE(m_conv.VendorMode());
  EXPECT_EQ(nullptr, CConverterProbe::PortState(m_conv));
  EXPECT_EQ(0, CConverterProbe::StagingCapacity(m_conv));
  const std::vector<Op> ops = fakevd::Ops();
  if (c.bStreamOpened) {
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(std::vector<Op>(ops.end() - 2, ops.end()),
              (std::vector<Op>{Op::Stop, Op::CloseStream}));
  } else {
    EXPECT_TRUE(ops.empty());
  }
  // The port went back: the next binding takes it.
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[1], VendorFormat()));
  EXPECT_EQ(CAudioConverter::kFirstPort, m_convs[1].Port());
  m_convs[1].Close();
  // No Convert can reach the library through what is left.
  const BYTE input[4] = {};
  LONG cbOut = 0;
  EXPECT_EQ(nullptr, m_conv.Convert(input, 4, &cbOut, nullptr));
  EXPECT_TRUE(fakevd::CallsOf(Op::InputData).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, ConverterVendorAllocationTest,
    ::testing::Values(AllocCase{"Accumulation", 0, CONVERTER_E_NOFORMAT, false},
                      AllocCase{"Staging", 1, CONVERTER_E_OUTOFMEMORY, true}),
    [](const ::testing::TestParamInfo<AllocCase> &info) { return info.param.name; });

// Close while a Convert is stuck in the library, and a frame that the
// library still hands over after Close has returned (its stream is closed
// only once the stuck call returns): Close returns, the frame writes into
// nothing Close freed, and the Convert returns null, touching nothing.
TEST_F(CVendorFixture, CloseWhileAConvertIsStuckFreesNothingItOrALateFrameUses) {
  std::vector<std::pair<BYTE *, size_t>> quarantine;
  g_pQuarantine = &quarantine;
  fakevd::CSignal entered;
  fakevd::CSignal release;
  fakevd::SetHook([&](const fakevd::Call &call) {
    if (call.op == Op::InputData) {
      entered.Set();
      release.WaitMs(20000);
    }
  });
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  const fakevd::Call registration = fakevd::CallsOf(Op::SetDecodeCallback).back();
  const BYTE *pConverted = reinterpret_cast<const BYTE *>(1);
  std::thread streaming([&] {
    const std::vector<BYTE> input(640, 0x55);
    LONG cbOut = 0;
    pConverted = m_conv.Convert(input.data(), 640, &cbOut, nullptr);
  });
  ASSERT_TRUE(entered.WaitMs(5000));
  g_bQuarantine = true;
  const ULONGLONG ullStart = GetTickCount64();
  m_conv.Close();
  // The call timeout (32-bit), or the idle wait where calls are direct.
  EXPECT_LT(GetTickCount64() - ullStart, 6000u);
  const std::vector<BYTE> frame(1280, 0x77);
  DecoderFrameInfo info = {0, 0, 16000, VD_FRAME_TYPE_AUDIO};
  registration.pfnCallback(registration.nPort, const_cast<BYTE *>(frame.data()), 1280, &info,
                           registration.pUser, 0);
  EXPECT_TRUE(QuarantineUntouched());
  release.Set();
  streaming.join();
  EXPECT_EQ(nullptr, pConverted);
  EXPECT_TRUE(QuarantineUntouched());
  g_bQuarantine = false;
  // The stuck call's stream is closed once it has returned.
  for (int i = 0; i < 5000 && fakevd::CallsOf(Op::CloseStream).size() < 2; ++i) Sleep(1);
  EXPECT_EQ(2u, fakevd::CallsOf(Op::CloseStream).size());
  {
    std::lock_guard<std::mutex> lock(g_mxQuarantine);
    g_pQuarantine = nullptr;
  }
  for (const auto &block : quarantine) free(block.first);
}

}  // namespace
