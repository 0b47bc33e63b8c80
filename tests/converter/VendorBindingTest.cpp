// Binding to a library port in Open and the release in Close, against the
// fake library.
#include <set>

#include "VendorTestFixture.h"

namespace {

using fakevd::Op;

struct PortCase {
  const char *name;
  LONG nCounterBefore;
  std::set<LONG> refused;  // registration refused on these ports
  bool bRefuseAll;
  LONG nFirstTried;
  LONG nPort;
};

class ConverterVendorPortTest : public CVendorFixture,
                                public ::testing::WithParamInterface<PortCase> {};

TEST_P(ConverterVendorPortTest, RegistersWithRetries) {
  const PortCase &c = GetParam();
  g_nNextPort = c.nCounterBefore;
  fakevd::SetRule(Op::SetDecodeCallback, [c](const fakevd::Call &call) {
    return !c.bRefuseAll && !c.refused.count(call.nPort);
  });
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));

  std::vector<LONG> expectedTries;
  for (LONG n = c.nFirstTried; n <= c.nPort; ++n) {
    expectedTries.push_back(n);
  }
  EXPECT_EQ(expectedTries, PortsOf(Op::SetDecodeCallback));
  for (const fakevd::Call &call : fakevd::CallsOf(Op::SetDecodeCallback)) {
    EXPECT_EQ(&CAudioConverter::DecodeCallback, call.pfnCallback);
    EXPECT_EQ(&m_conv, call.pUser);
  }
  EXPECT_EQ(c.nPort, m_conv.m_nPort);
  EXPECT_EQ(std::vector<LONG>{c.nPort}, PortsOf(Op::OpenStream));
  EXPECT_EQ(c.nPort + 1, g_nNextPort);
}

INSTANTIATE_TEST_SUITE_P(
    Tries, ConverterVendorPortTest,
    ::testing::Values(PortCase{"FirstPort", 64, {}, false, 64, 64},
                      PortCase{"SecondPort", 64, {64}, false, 64, 65},
                      PortCase{"CounterBelowFloor", -5, {}, false, 64, 64},
                      PortCase{"CounterAboveFloor", 300, {300, 301}, false, 300, 302}),
    [](const ::testing::TestParamInfo<PortCase> &info) { return info.param.name; });

class ConverterVendorBindingTest : public CVendorFixture {};

// Every port from the counter on is in use: the binding fails without
// touching any of them (closing the last one's stream would take it from
// the converter that holds it), and the counter stays where the tries left it.
TEST_F(ConverterVendorBindingTest, EveryRegistrationRefusedFailsWithoutTouchingAPort) {
  fakevd::SetRule(Op::SetDecodeCallback, [](const fakevd::Call &) { return FALSE; });
  EXPECT_EQ(CONVERTER_E_NOFORMAT, OpenWith(m_conv, VendorFormat()));
  std::vector<LONG> tries;
  for (LONG n = 64; n <= 164; ++n) {
    tries.push_back(n);
  }
  EXPECT_EQ(tries, PortsOf(Op::SetDecodeCallback));
  EXPECT_EQ(fakevd::CallsOf(Op::SetDecodeCallback).size(), fakevd::Calls().size());
  EXPECT_EQ(164, g_nNextPort);
  EXPECT_FALSE(m_conv.m_bVendorMode);
  m_conv.Close();
  EXPECT_EQ(fakevd::CallsOf(Op::SetDecodeCallback).size(), fakevd::Calls().size());
  EXPECT_EQ(164, g_nNextPort);
}

TEST_F(ConverterVendorBindingTest, FirstBindingOfProcessTriesPort64) {
  // The fixture resets the counter, so this states the initial value: no
  // other test may leave it elsewhere.
  EXPECT_EQ(64, g_nNextPort);
}

TEST_F(ConverterVendorBindingTest, CallsLibraryInOrderAndSetsVendorState) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  EXPECT_EQ((std::vector<Op>{Op::SetDecodeCallback, Op::SetStreamOpenMode, Op::CloseStream,
                             Op::OpenStream, Op::Play}),
            fakevd::Ops());
  for (const fakevd::Call &call : fakevd::Calls()) {
    EXPECT_EQ(64, call.nPort);
  }
  EXPECT_EQ(0u, fakevd::CallsOf(Op::SetStreamOpenMode)[0].dwArg);
  EXPECT_EQ(40u, fakevd::CallsOf(Op::OpenStream)[0].dwArg);
  EXPECT_EQ(200000u, fakevd::CallsOf(Op::OpenStream)[0].dwArg2);
  EXPECT_EQ(0u, fakevd::CallsOf(Op::Play)[0].dwArg);

  EXPECT_EQ(65, g_nNextPort);
  EXPECT_EQ(TRUE, m_conv.m_bVendorMode);
  EXPECT_EQ(64, m_conv.m_nPort);
  EXPECT_EQ(nullptr, m_conv.m_hAcmStream);
  EXPECT_NE(nullptr, m_conv.m_pAccum);
  EXPECT_EQ(0, m_conv.m_cbAccum);
  ASSERT_NE(nullptr, m_conv.m_hFrameEvent);
  EXPECT_FALSE(IsEventSet(m_conv.m_hFrameEvent));
  ASSERT_EQ(64000, m_conv.m_cbStaging);
  EXPECT_EQ(std::vector<BYTE>(64000, 0),
            std::vector<BYTE>(m_conv.m_pStaging, m_conv.m_pStaging + 64000));
  EXPECT_GT(m_conv.m_liFrequency.QuadPart, 0);
}

TEST_F(ConverterVendorBindingTest, StreamHeaderIsTheFixed40Bytes) {
  const std::vector<BYTE> expected = {0x34, 0x48, 0x4B, 0x48, 0xFE, 0xB3, 0xD0, 0xD6, 0x08, 0x03,
                                      0x04, 0x20, 0x00, 0x00, 0x00, 0x00, 0x03, 0x10, 0x01, 0x10,
                                      0x01, 0x10, 0x10, 0x00, 0x80, 0x3E, 0x00, 0x00, 0xC0, 0x02,
                                      0x40, 0x02, 0x11, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  WAVEFORMATEX other = VendorFormat();
  other.nChannels = 2;
  other.nSamplesPerSec = 8000;
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[0], VendorFormat()));
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[1], other));
  for (const fakevd::Call &call : fakevd::CallsOf(Op::OpenStream)) {
    EXPECT_EQ(expected, call.bytes);
  }
}

// The output-format rule: the source's first 18 bytes, PCM at 32000 bytes/s.
TEST_F(ConverterVendorBindingTest, DestinationKeepsSourceFieldsButTagAndRate) {
  WAVEFORMATEX wfx = {WAVE_FORMAT_VENDOR, 2, 22050, 12345, 4, 3, 2};
  std::vector<BYTE> block(20, 0xAB);
  memcpy(block.data(), &wfx, sizeof(wfx));
  ASSERT_EQ(CONVERTER_OK, m_conv.Open(reinterpret_cast<const WAVEFORMATEX *>(block.data()), 20));
  const WAVEFORMATEX expected = {WAVE_FORMAT_PCM, 2, 22050, 32000, 4, 3, 2};
  EXPECT_EQ(0, memcmp(&expected, &m_conv.m_wfxDst, sizeof(expected)));
  EXPECT_EQ(64000, m_conv.m_cbStaging);
  EXPECT_EQ(20u, m_conv.m_cbWfxSrc);
}

TEST_F(ConverterVendorBindingTest, RefusedStreamFailsWith30003) {
  fakevd::SetRule(Op::SetDecodeCallback, [](const fakevd::Call &call) { return call.nPort != 64; });
  fakevd::SetRule(Op::OpenStream, [](const fakevd::Call &) { return FALSE; });
  EXPECT_EQ(CONVERTER_E_NOFORMAT, OpenWith(m_conv, VendorFormat()));
  EXPECT_EQ(65, g_nNextPort);  // moved by the refused registration only
  EXPECT_EQ(65, m_conv.m_nPort);
  EXPECT_EQ(FALSE, m_conv.m_bVendorMode);
  const WAVEFORMATEX zero = {};
  EXPECT_EQ(0, memcmp(&zero, &m_conv.m_wfxDst, sizeof(zero)));
  EXPECT_NE(nullptr, m_conv.m_pWfxSrc);
  EXPECT_EQ(nullptr, m_conv.m_pAccum);
  EXPECT_EQ(nullptr, m_conv.m_hFrameEvent);
  EXPECT_EQ(nullptr, m_conv.m_pStaging);
  EXPECT_EQ(0, m_conv.m_cbStaging);
  EXPECT_EQ((std::vector<Op>{Op::SetDecodeCallback, Op::SetDecodeCallback, Op::SetStreamOpenMode,
                             Op::CloseStream, Op::OpenStream}),
            fakevd::Ops());

  const size_t cCalls = fakevd::Calls().size();
  m_conv.Close();
  EXPECT_EQ(cCalls, fakevd::Calls().size());
  EXPECT_EQ(65, g_nNextPort);
  ExpectClosed(m_conv);
}

// Release: event set, stop, close stream, counter down, event closed.
TEST_F(ConverterVendorBindingTest, ReleaseOrder) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  const HANDLE hEvent = m_conv.m_hFrameEvent;
  std::vector<std::string> seen;
  fakevd::SetHook([&](const fakevd::Call &call) {
    if (call.op == Op::Stop) {
      seen.push_back(std::string("stop event=") + (IsEventSet(hEvent) ? "set" : "clear") +
                     " counter=" + std::to_string(g_nNextPort));
    } else if (call.op == Op::CloseStream) {
      seen.push_back("close counter=" + std::to_string(g_nNextPort) +
                     (m_conv.m_hFrameEvent ? " event open" : " event gone"));
    }
  });
  const size_t cBefore = fakevd::Calls().size();
  m_conv.Close();
  fakevd::SetHook(nullptr);
  EXPECT_EQ((std::vector<std::string>{"stop event=set counter=65", "close counter=65 event open"}),
            seen);
  const std::vector<fakevd::Call> calls = fakevd::Calls();
  ASSERT_EQ(cBefore + 2, calls.size());
  EXPECT_EQ(64, calls[cBefore].nPort);
  EXPECT_EQ(64, calls[cBefore + 1].nPort);
  EXPECT_EQ(64, g_nNextPort);
  DWORD dwFlags = 0;
  EXPECT_FALSE(GetHandleInformation(hEvent, &dwFlags));
  ExpectClosed(m_conv);
}

// Each binding leaves the counter one above its port, each release one down.
TEST_F(ConverterVendorBindingTest, CounterMovesLikeAStack) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[0], VendorFormat()));
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[1], VendorFormat()));
  EXPECT_EQ(64, m_convs[0].m_nPort);
  EXPECT_EQ(65, m_convs[1].m_nPort);
  EXPECT_EQ(66, g_nNextPort);
  m_convs[0].Close();
  EXPECT_EQ(65, g_nNextPort);

  // 65 is still bound, and the fake refuses it as the library does.
  const size_t cBefore = fakevd::CallsOf(Op::SetDecodeCallback).size();
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[2], VendorFormat()));
  const std::vector<LONG> tries = PortsOf(Op::SetDecodeCallback);
  EXPECT_EQ((std::vector<LONG>{65, 66}), std::vector<LONG>(tries.begin() + cBefore, tries.end()));
  EXPECT_EQ(66, m_convs[2].m_nPort);
  EXPECT_EQ(67, g_nNextPort);
  m_convs[2].Close();
  m_convs[1].Close();
  EXPECT_EQ(65, g_nNextPort);
  EXPECT_EQ(0, fakevd::DoubleOpens());
}

TEST_F(ConverterVendorBindingTest, ReverseReleaseGivesPortsBack) {
  for (CAudioConverter &conv : m_convs) {
    ASSERT_EQ(CONVERTER_OK, OpenWith(conv, VendorFormat()));
  }
  EXPECT_EQ(67, g_nNextPort);
  for (LONG n = 2; n >= 0; --n) {
    m_convs[n].Close();
    EXPECT_EQ(64 + n, g_nNextPort);
  }
}

TEST_F(ConverterVendorBindingTest, ReleaseNeverLowersCounterBelow64) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  g_nNextPort = 64;
  m_conv.Close();
  EXPECT_EQ(64, g_nNextPort);
}

// A second open releases the first binding before it binds again, with a
// new event.
TEST_F(ConverterVendorBindingTest, ReopenReleasesFirstBinding) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  const size_t cBefore = fakevd::Calls().size();
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  const std::vector<Op> ops = fakevd::Ops();
  EXPECT_EQ((std::vector<Op>{Op::Stop, Op::CloseStream, Op::SetDecodeCallback,
                             Op::SetStreamOpenMode, Op::CloseStream, Op::OpenStream, Op::Play}),
            std::vector<Op>(ops.begin() + cBefore, ops.end()));
  EXPECT_EQ(64, m_conv.m_nPort);
  EXPECT_EQ(65, g_nNextPort);
  EXPECT_NE(nullptr, m_conv.m_hFrameEvent);
  EXPECT_FALSE(IsEventSet(m_conv.m_hFrameEvent));
}

TEST_F(ConverterVendorBindingTest, ReopenAsAcmLeavesVendorMode) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, PcmFormat(8000, 16, 1)));
  EXPECT_EQ((std::vector<LONG>{64}), PortsOf(Op::Stop));
  EXPECT_EQ(64, g_nNextPort);
  EXPECT_FALSE(m_conv.m_bVendorMode);
  EXPECT_EQ(0, m_conv.m_nPort);
  EXPECT_EQ(nullptr, m_conv.m_pAccum);
  EXPECT_EQ(nullptr, m_conv.m_hFrameEvent);
  EXPECT_NE(nullptr, m_conv.m_hAcmStream);
}

}  // namespace
