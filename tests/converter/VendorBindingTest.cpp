// Binding to a library port in Open and the release in Close, against the
// fake library.
#include <memory>
#include <random>
#include <set>

#include "VendorTestFixture.h"

namespace {

using fakevd::Op;

const LONG kLastPort = CPortTable::kLastPort;

std::vector<LONG> PortRange(LONG nFirst, LONG nLast) {
  std::vector<LONG> ports;
  for (LONG n = nFirst; n <= nLast; ++n) {
    ports.push_back(n);
  }
  return ports;
}

struct PortCase {
  const char *name;
  std::set<LONG> refused;  // registration refused on these ports
  LONG nPort;
};

class ConverterVendorPortTest : public CVendorFixture,
                                public ::testing::WithParamInterface<PortCase> {};

// From the lowest port up, each port the library refuses passed over; the
// stream is opened on the port that took the registration, and nowhere else.
TEST_P(ConverterVendorPortTest, RegistersOnTheLowestPortTheLibraryTakes) {
  const PortCase &c = GetParam();
  fakevd::SetRule(Op::SetDecodeCallback,
                  [c](const fakevd::Call &call) { return !c.refused.count(call.nPort); });
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  EXPECT_EQ(PortRange(64, c.nPort), PortsOf(Op::SetDecodeCallback));
  for (const fakevd::Call &call : fakevd::CallsOf(Op::SetDecodeCallback)) {
    EXPECT_EQ(&CVendorPort::DecodeCallback, call.pfnCallback);
    EXPECT_EQ(CConverterProbe::PortState(m_conv), call.pUser);
  }
  EXPECT_EQ(c.nPort, m_conv.Port());
  EXPECT_EQ(std::vector<LONG>{c.nPort}, PortsOf(Op::OpenStream));
}

INSTANTIATE_TEST_SUITE_P(
    Tries, ConverterVendorPortTest,
    ::testing::Values(PortCase{"FirstPort", {}, 64}, PortCase{"SecondPort", {64}, 65},
                      PortCase{"PastARun", {64, 65, 66, 67}, 68},
                      PortCase{"LastPort",
                               [] {
                                 const std::vector<LONG> v = PortRange(64, kLastPort - 1);
                                 return std::set<LONG>(v.begin(), v.end());
                               }(),
                               kLastPort}),
    [](const ::testing::TestParamInfo<PortCase> &info) { return info.param.name; });

class ConverterVendorBindingTest : public CVendorFixture {};

// Every port is in use: each is tried once, the binding fails without
// touching any of them (closing the last one's stream would take it from
// whoever holds it), and Close has nothing to release.
TEST_F(ConverterVendorBindingTest, EveryRegistrationRefusedFailsWithoutTouchingAPort) {
  fakevd::SetRule(Op::SetDecodeCallback, [](const fakevd::Call &) { return FALSE; });
  EXPECT_EQ(CONVERTER_E_NOFORMAT, OpenWith(m_conv, VendorFormat()));
  EXPECT_EQ(PortRange(64, kLastPort), PortsOf(Op::SetDecodeCallback));
  EXPECT_EQ(fakevd::CallsOf(Op::SetDecodeCallback).size(), fakevd::Calls().size());
  EXPECT_FALSE(m_conv.VendorMode());
  m_conv.Close();
  EXPECT_EQ(fakevd::CallsOf(Op::SetDecodeCallback).size(), fakevd::Calls().size());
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

  EXPECT_TRUE(m_conv.VendorMode());
  EXPECT_EQ(64, m_conv.Port());
  EXPECT_EQ(nullptr, CConverterProbe::AcmStream(m_conv));
  ASSERT_NE(nullptr, CConverterProbe::FrameEvent(m_conv));
  EXPECT_FALSE(IsEventSet(CConverterProbe::FrameEvent(m_conv)));
  ASSERT_EQ(64000, CConverterProbe::StagingCapacity(m_conv));
  EXPECT_EQ(std::vector<BYTE>(64000, 0),
            std::vector<BYTE>(CConverterProbe::Staging(m_conv),
                              CConverterProbe::Staging(m_conv) + 64000));
  // Nothing waits at first, and the port's frames are taken in from now on.
  EXPECT_TRUE(TakeWaiting(m_conv).empty());
  fakevd::Deliver(64, {fakevd::AudioFrame(64, CountingBytes(8, 1))});
  EXPECT_EQ(CountingBytes(8, 1), TakeWaiting(m_conv));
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

struct HeaderCase {
  const char *name;
  WAVEFORMATEX wfxSource;
  WAVEFORMATEX wfxOutput;
};

class ConverterVendorOutputTest : public CVendorFixture,
                                  public ::testing::WithParamInterface<HeaderCase> {};

// The source's fields, PCM at 32000 bytes/s, and the library's 16-bit
// samples whatever bits and block the header gives the compressed bytes.
TEST_P(ConverterVendorOutputTest, DestinationIsSixteenBitPcmOfTheSourcesLayout) {
  std::vector<BYTE> block(20, 0xAB);
  memcpy(block.data(), &GetParam().wfxSource, sizeof(WAVEFORMATEX));
  ASSERT_EQ(CONVERTER_OK, m_conv.Open(reinterpret_cast<const WAVEFORMATEX *>(block.data()), 20));
  EXPECT_EQ(0, memcmp(&GetParam().wfxOutput, &CConverterProbe::Destination(m_conv),
                      sizeof(WAVEFORMATEX)));
  EXPECT_EQ(64000, CConverterProbe::StagingCapacity(m_conv));
  EXPECT_EQ(20u, CConverterProbe::SourceSize(m_conv));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ConverterVendorOutputTest,
    ::testing::Values(HeaderCase{"EightBitMono",
                                 {WAVE_FORMAT_VENDOR, 1, 16000, 16000, 1, 8, 2},
                                 {WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 2}},
                      HeaderCase{"EightBitStereo",
                                 {WAVE_FORMAT_VENDOR, 2, 8000, 16000, 2, 8, 0},
                                 {WAVE_FORMAT_PCM, 2, 8000, 32000, 4, 16, 0}},
                      HeaderCase{"SixteenBitMono",
                                 {WAVE_FORMAT_VENDOR, 1, 16000, 16000, 2, 16, 2},
                                 {WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 2}},
                      HeaderCase{"OddFields",
                                 {WAVE_FORMAT_VENDOR, 2, 22050, 12345, 3, 3, 2},
                                 {WAVE_FORMAT_PCM, 2, 22050, 32000, 4, 16, 2}},
                      HeaderCase{"BlockBeyondAWord",
                                 {WAVE_FORMAT_VENDOR, 32768, 16000, 16000, 1, 8, 0},
                                 {WAVE_FORMAT_PCM, 32768, 16000, 32000, 0, 16, 0}}),
    [](const ::testing::TestParamInfo<HeaderCase> &info) { return info.param.name; });

TEST_F(ConverterVendorBindingTest, RefusedStreamFailsWith30003) {
  fakevd::SetRule(Op::SetDecodeCallback, [](const fakevd::Call &call) { return call.nPort != 64; });
  fakevd::SetRule(Op::OpenStream, [](const fakevd::Call &) { return FALSE; });
  EXPECT_EQ(CONVERTER_E_NOFORMAT, OpenWith(m_conv, VendorFormat()));
  EXPECT_EQ(65, m_conv.Port());
  EXPECT_FALSE(m_conv.VendorMode());
  const WAVEFORMATEX zero = {};
  EXPECT_EQ(0, memcmp(&zero, &CConverterProbe::Destination(m_conv), sizeof(zero)));
  EXPECT_NE(nullptr, CConverterProbe::Source(m_conv));
  EXPECT_EQ(nullptr, CConverterProbe::PortState(m_conv));
  EXPECT_EQ(nullptr, CConverterProbe::Staging(m_conv));
  EXPECT_EQ(0, CConverterProbe::StagingCapacity(m_conv));
  EXPECT_EQ((std::vector<Op>{Op::SetDecodeCallback, Op::SetDecodeCallback, Op::SetStreamOpenMode,
                             Op::CloseStream, Op::OpenStream}),
            fakevd::Ops());

  const size_t cCalls = fakevd::Calls().size();
  m_conv.Close();
  EXPECT_EQ(cCalls, fakevd::Calls().size());
  ExpectClosed(m_conv);
  // The port whose stream did not open went back at once.
  fakevd::SetRule(Op::OpenStream, [](const fakevd::Call &) { return TRUE; });
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[1], VendorFormat()));
  EXPECT_EQ(65, m_convs[1].Port());
}

// Release: event set, stop, close stream, port back only once closed, event
// closed. Whether a port is held shows in what the table hands out next.
TEST_F(ConverterVendorBindingTest, ReleaseOrder) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  const HANDLE hEvent = CConverterProbe::FrameEvent(m_conv);
  const auto held = [] {
    const LONG nFree = CPortTable::ClaimFrom(64);
    CPortTable::Return(nFree);
    return nFree != 64 ? " port held" : " port free";
  };
  std::vector<std::string> seen;
  fakevd::SetHook([&](const fakevd::Call &call) {
    if (call.op == Op::Stop) {
      seen.push_back(std::string("stop event=") + (IsEventSet(hEvent) ? "set" : "clear") + held());
    } else if (call.op == Op::CloseStream) {
      seen.push_back(std::string("close") + held() +
                     (CConverterProbe::FrameEvent(m_conv) ? " event open" : " event gone"));
    }
  });
  const size_t cBefore = fakevd::Calls().size();
  m_conv.Close();
  fakevd::SetHook(nullptr);
  EXPECT_EQ((std::vector<std::string>{"stop event=set port held", "close port held event open"}),
            seen);
  const std::vector<fakevd::Call> calls = fakevd::Calls();
  ASSERT_EQ(cBefore + 2, calls.size());
  EXPECT_EQ(64, calls[cBefore].nPort);
  EXPECT_EQ(64, calls[cBefore + 1].nPort);
  EXPECT_STREQ(" port free", held());
  DWORD dwFlags = 0;
  EXPECT_FALSE(GetHandleInformation(hEvent, &dwFlags));
  ExpectClosed(m_conv);
}

// A port that a converter of this process holds is not even tried; a
// released one is the first tried again.
TEST_F(ConverterVendorBindingTest, PortsOfLiveConvertersAreNotTried) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[0], VendorFormat()));
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[1], VendorFormat()));
  EXPECT_EQ(64, m_convs[0].Port());
  EXPECT_EQ(65, m_convs[1].Port());
  m_convs[0].Close();
  size_t cBefore = fakevd::CallsOf(Op::SetDecodeCallback).size();
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[2], VendorFormat()));
  std::vector<LONG> tries = PortsOf(Op::SetDecodeCallback);
  EXPECT_EQ(std::vector<LONG>{64}, std::vector<LONG>(tries.begin() + cBefore, tries.end()));
  cBefore = tries.size();
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[0], VendorFormat()));
  tries = PortsOf(Op::SetDecodeCallback);
  EXPECT_EQ(std::vector<LONG>{66}, std::vector<LONG>(tries.begin() + cBefore, tries.end()));
  EXPECT_EQ(0, fakevd::DoubleOpens());
}

// Another user of the library in this process holds port 64 through the
// library itself: the binding is refused there and moves on, and the other
// user's stream is left alone and still decodes for it.
std::vector<BYTE> g_otherUsersBytes;

void CALLBACK OtherUsersCallback(LONG, BYTE *pBuffer, LONG cbBuffer, DecoderFrameInfo *, void *,
                                 DWORD) {
  g_otherUsersBytes.insert(g_otherUsersBytes.end(), pBuffer, pBuffer + cbBuffer);
}

TEST_F(ConverterVendorBindingTest, PortOfAnotherUserOfTheLibraryIsPassedOver) {
  const BYTE header[VD_STREAM_HEADER_SIZE] = {0x34, 0x48, 0x4B, 0x48};
  ASSERT_TRUE(VD_SetDecodeCallback(64, OtherUsersCallback, nullptr));
  ASSERT_TRUE(VD_OpenStream(64, header, sizeof(header), 65536));
  ASSERT_TRUE(VD_Play(64, 0));
  const size_t cBefore = fakevd::Calls().size();
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  EXPECT_EQ(65, m_conv.Port());
  const std::vector<fakevd::Call> calls = fakevd::Calls();
  std::vector<Op> onPort64;
  for (size_t i = cBefore; i < calls.size(); ++i) {
    if (calls[i].nPort == 64) onPort64.push_back(calls[i].op);
  }
  EXPECT_EQ(std::vector<Op>{Op::SetDecodeCallback}, onPort64);
  g_otherUsersBytes.clear();
  fakevd::Deliver(64, {fakevd::AudioFrame(64, CountingBytes(4, 1))});
  EXPECT_EQ(CountingBytes(4, 1), g_otherUsersBytes);
  EXPECT_TRUE(TakeWaiting(m_conv).empty());
  VD_CloseStream(64);
}

// 420 converters bound, the 210 lowest released: the next one binds the
// lowest port at its first try, where the ports after the last one bound are
// all still in use.
TEST_F(ConverterVendorBindingTest, FreePortIsFoundAfterTheLowestHalfIsReleased) {
  std::vector<std::unique_ptr<CAudioConverter>> convs;
  for (int i = 0; i < 420; ++i) {
    convs.push_back(std::make_unique<CAudioConverter>());
    ASSERT_EQ(CONVERTER_OK, OpenWith(*convs.back(), VendorFormat()));
    ASSERT_EQ(64 + i, convs.back()->Port());
  }
  for (int i = 0; i < 210; ++i) {
    convs[static_cast<size_t>(i)]->Close();
  }
  const size_t cBefore = fakevd::CallsOf(Op::SetDecodeCallback).size();
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  EXPECT_EQ(64, m_conv.Port());
  EXPECT_EQ(cBefore + 1, fakevd::CallsOf(Op::SetDecodeCallback).size());
  EXPECT_EQ(0, fakevd::DoubleOpens());
}

// Releases in random orders, mixed with new bindings: each binding takes the
// lowest port that no live converter holds, at its first try.
TEST_F(ConverterVendorBindingTest, RandomReleaseOrdersLeaveNoFreePortUnfound) {
  for (unsigned nSeed = 1; nSeed <= 5; ++nSeed) {
    SCOPED_TRACE(nSeed);
    std::mt19937 random(nSeed);
    std::vector<std::unique_ptr<CAudioConverter>> live;
    std::set<LONG> held;
    for (int iStep = 0; iStep < 600; ++iStep) {
      if (live.size() < 5 || random() % 3 != 0) {
        LONG nExpected = 64;
        while (held.count(nExpected)) ++nExpected;
        const size_t cBefore = fakevd::CallsOf(Op::SetDecodeCallback).size();
        live.push_back(std::make_unique<CAudioConverter>());
        ASSERT_EQ(CONVERTER_OK, OpenWith(*live.back(), VendorFormat()));
        ASSERT_EQ(nExpected, live.back()->Port());
        ASSERT_EQ(cBefore + 1, fakevd::CallsOf(Op::SetDecodeCallback).size());
        held.insert(nExpected);
      } else {
        const size_t i = random() % live.size();
        held.erase(live[i]->Port());
        live.erase(live.begin() + static_cast<ptrdiff_t>(i));
      }
    }
  }
  EXPECT_EQ(0, fakevd::DoubleOpens());
}

struct TakenCase {
  const char *name;
  int cConverters;        // bound from port 64 up
  LONG nOtherUsersFrom;   // the library refuses this port and every one above
  size_t cTriesExpected;  // of the binding that finds no port
};

class ConverterVendorPortsTakenTest : public CVendorFixture,
                                      public ::testing::WithParamInterface<TakenCase> {};

// Every port taken, by this process's converters, by another user of the
// library or by the library's own limit: the binding fails with 30003 after
// trying each port no converter holds, and touches none; a released port is
// then found.
TEST_P(ConverterVendorPortsTakenTest, BindingFailsOnlyWhenEveryPortWasTried) {
  const TakenCase &c = GetParam();
  fakevd::SetRule(Op::SetDecodeCallback,
                  [c](const fakevd::Call &call) { return call.nPort < c.nOtherUsersFrom; });
  std::vector<std::unique_ptr<CAudioConverter>> convs;
  for (int i = 0; i < c.cConverters; ++i) {
    convs.push_back(std::make_unique<CAudioConverter>());
    ASSERT_EQ(CONVERTER_OK, OpenWith(*convs.back(), VendorFormat()));
  }
  const size_t cBefore = fakevd::Calls().size();
  EXPECT_EQ(CONVERTER_E_NOFORMAT, OpenWith(m_conv, VendorFormat()));
  const std::vector<fakevd::Call> calls = fakevd::Calls();
  EXPECT_EQ(c.cTriesExpected, calls.size() - cBefore);
  for (size_t i = cBefore; i < calls.size(); ++i) {
    EXPECT_EQ(Op::SetDecodeCallback, calls[i].op);
    EXPECT_GE(calls[i].nPort, 64 + c.cConverters);
  }
  convs[5]->Close();
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  EXPECT_EQ(69, m_conv.Port());
}

INSTANTIATE_TEST_SUITE_P(
    Takers, ConverterVendorPortsTakenTest,
    ::testing::Values(TakenCase{"Converters", kLastPort - 63, kLastPort + 1, 0},
                      TakenCase{"AnotherUser", 900, 964, 60},
                      TakenCase{"LibraryLimit", 36, 100, kLastPort - 99}),
    [](const ::testing::TestParamInfo<TakenCase> &info) { return info.param.name; });

// A second open releases the first binding before it binds again, with a
// new event, on the port it gave back.
TEST_F(ConverterVendorBindingTest, ReopenReleasesFirstBinding) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  const size_t cBefore = fakevd::Calls().size();
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  const std::vector<Op> ops = fakevd::Ops();
  EXPECT_EQ((std::vector<Op>{Op::Stop, Op::CloseStream, Op::SetDecodeCallback,
                             Op::SetStreamOpenMode, Op::CloseStream, Op::OpenStream, Op::Play}),
            std::vector<Op>(ops.begin() + cBefore, ops.end()));
  EXPECT_EQ(64, m_conv.Port());
  EXPECT_NE(nullptr, CConverterProbe::FrameEvent(m_conv));
  EXPECT_FALSE(IsEventSet(CConverterProbe::FrameEvent(m_conv)));
}

TEST_F(ConverterVendorBindingTest, ReopenAsAcmLeavesVendorMode) {
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, VendorFormat()));
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_conv, PcmFormat(8000, 16, 1)));
  EXPECT_EQ((std::vector<LONG>{64}), PortsOf(Op::Stop));
  EXPECT_FALSE(m_conv.VendorMode());
  EXPECT_EQ(0, m_conv.Port());
  EXPECT_EQ(nullptr, CConverterProbe::PortState(m_conv));
  EXPECT_NE(nullptr, CConverterProbe::AcmStream(m_conv));
  ASSERT_EQ(CONVERTER_OK, OpenWith(m_convs[1], VendorFormat()));
  EXPECT_EQ(64, m_convs[1].Port());
}

}  // namespace
