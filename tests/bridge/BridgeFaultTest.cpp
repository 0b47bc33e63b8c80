// The bridge client against a host that misbehaves (the real host in one
// of its fault modes, ZELT_VENDOR_HOST_FAULT) and against a callback that
// stalls: impossible ring positions break the link before any frame is
// read, a stop or close never returns while its port's callback runs, one
// hung host holds up no other port, and a failed open leaves no host.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>
#include <thread>

#include "BridgeChannel.h"
#include "BridgeTestSupport.h"
#include "TraceCapture.h"
#include "VendorDecoder.h"

namespace {

const DWORD kWaitMs = 10000;

// The host fault for the hosts started while it exists.
class CHostFault {
public:
  explicit CHostFault(const wchar_t *pszFault) {
    SetEnvironmentVariableW(L"ZELT_VENDOR_HOST_FAULT", pszFault);
  }
  ~CHostFault() { SetEnvironmentVariableW(L"ZELT_VENDOR_HOST_FAULT", nullptr); }
  CHostFault(const CHostFault &) = delete;
  CHostFault &operator=(const CHostFault &) = delete;
};

// A port's callback: counts its frames and, when told to stall, holds the
// first one until released, then writes into m_abLate as a callback that
// outlives its port would.
class CPortProbe {
public:
  CPortProbe() : m_hEntered(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~CPortProbe() {
    Release();
    CloseHandle(m_hEntered);
    if (m_hRelease) CloseHandle(m_hRelease);
  }
  CPortProbe(const CPortProbe &) = delete;
  CPortProbe &operator=(const CPortProbe &) = delete;

  void Stall() { m_hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  void Release() {
    if (m_hRelease) SetEvent(m_hRelease);
  }
  bool Entered() const { return WaitForSingleObject(m_hEntered, kWaitMs) == WAIT_OBJECT_0; }
  LONG Frames() const { return m_cFrames; }
  void Poison() { memset(m_abLate, 0xDD, sizeof(m_abLate)); }
  bool StillPoisoned() const {
    for (BYTE b : m_abLate) {
      if (b != 0xDD) return false;
    }
    return true;
  }

  static void CALLBACK Callback(LONG, BYTE *, LONG, DecoderFrameInfo *, void *pUser, DWORD) {
    CPortProbe *p = static_cast<CPortProbe *>(pUser);
    InterlockedIncrement(&p->m_cFrames);
    SetEvent(p->m_hEntered);
    if (p->m_hRelease) {
      WaitForSingleObject(p->m_hRelease, kWaitMs);
      Sleep(100);
      memset(p->m_abLate, 0x11, sizeof(p->m_abLate));
    }
  }

private:
  HANDLE m_hEntered;
  HANDLE m_hRelease = nullptr;
  volatile LONG m_cFrames = 0;
  BYTE m_abLate[64] = {};
};

bool OpenPort(LONG nPort, CPortProbe *pProbe) {
  BYTE header[VD_STREAM_HEADER_SIZE] = {0x34, 0x48, 0x4B, 0x48};
  return VD_SetDecodeCallback(nPort, CPortProbe::Callback, pProbe) &&
         VD_OpenStream(nPort, header, sizeof(header), 200000) && VD_Play(nPort, 0);
}

bool Feed(LONG nPort) {
  static const BYTE s_input[640] = {};
  return VD_InputData(nPort, s_input, sizeof(s_input)) != FALSE;
}

bool WaitForTrace(const CTraceCapture &trace, const char *pszText) {
  for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kWaitMs; Sleep(10)) {
    if (!trace.LinesWith(pszText).empty()) return true;
  }
  return false;
}

// --- positions the host writes ------------------------------------------------

struct PositionCase {
  const char *name;
  const wchar_t *pszFault;
};

class HostPositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(HostPositionTest, ImpossiblePositionBreaksTheLinkBeforeAnyFrame) {
  CTraceCapture trace;
  CHostFault fault(GetParam().pszFault);
  CPortProbe probe;
  ASSERT_TRUE(OpenPort(70, &probe));
  Feed(70);  // answered or not: the frame's position breaks the link
  ASSERT_TRUE(WaitForTrace(trace, "refused ring position"));
  // The reader traces the refusal, then the link's end: waited for in turn.
  EXPECT_TRUE(WaitForTrace(trace, "given up"));
  EXPECT_FALSE(Feed(70)) << "the link should be broken";
  EXPECT_EQ(0, probe.Frames());
  VD_CloseStream(70);
}

INSTANTIATE_TEST_SUITE_P(Positions, HostPositionTest,
                         ::testing::Values(PositionCase{"WrittenBehindRead", L"ring-behind:70"},
                                           PositionCase{"SpanLargerThanRing", L"ring-beyond:70"}),
                         [](const ::testing::TestParamInfo<PositionCase> &info) {
                           return info.param.name;
                         });

// --- a callback that outlives the delivery wait ----------------------------------

struct StallCase {
  const char *name;
  BOOL(WINAPI *pfnCall)(LONG);
};

class StalledCallbackTest : public ::testing::TestWithParam<StallCase> {};

// The frames never drain within the call timeout: the call fails and gives
// the host up, and returns only after the callback has left (the poison
// written on return stays).
TEST_P(StalledCallbackTest, FailsAndReturnsOnlyOnceTheCallbackHasLeft) {
  CTraceCapture trace;
  CPortProbe probe;
  probe.Stall();
  ASSERT_TRUE(OpenPort(71, &probe));
  ASSERT_TRUE(Feed(71));
  ASSERT_TRUE(probe.Entered());
  HANDLE hReturned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BOOL bResult = TRUE;
  std::thread caller([&] {
    bResult = GetParam().pfnCall(71);
    probe.Poison();
    SetEvent(hReturned);
  });
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT),
            WaitForSingleObject(hReturned, kBridgeCallTimeoutMs + 500))
      << "returned while its callback runs";
  probe.Release();
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hReturned, kWaitMs));
  caller.join();
  CloseHandle(hReturned);
  EXPECT_FALSE(bResult);
  EXPECT_TRUE(probe.StillPoisoned()) << "the callback wrote after the call returned";
  EXPECT_FALSE(trace.LinesWith("not delivered within the call timeout").empty());
  EXPECT_FALSE(Feed(71)) << "the link should be broken";
  EXPECT_EQ(1, probe.Frames());
  VD_CloseStream(71);
}

INSTANTIATE_TEST_SUITE_P(Calls, StalledCallbackTest,
                         ::testing::Values(StallCase{"Stop", VD_Stop},
                                           StallCase{"CloseStream", VD_CloseStream}),
                         [](const ::testing::TestParamInfo<StallCase> &info) {
                           return info.param.name;
                         });

// --- one host hung, another port streams ---------------------------------------

struct HangCase {
  const char *name;
  const wchar_t *pszFault;
  bool bOpenFirst;  // the hung call comes after the port's stream is open
  BOOL (*pfnHung)(CPortProbe *);
};

BOOL RegisterAndOpen(CPortProbe *pProbe) { return OpenPort(72, pProbe) ? TRUE : FALSE; }
BOOL StopPort(CPortProbe *) { return VD_Stop(72); }

class HungHostTest : public ::testing::TestWithParam<HangCase> {};

// While port 72's host hangs (in its start's first call, or in a stop),
// port 73 gets a host of its own and streams, stops and closes as usual.
TEST_P(HungHostTest, AnotherPortDoesNotWaitForIt) {
  const HangCase &c = GetParam();
  CHostFault fault(c.pszFault);
  CPortProbe hung, other;
  const std::vector<DWORD> before = HostsOf(GetCurrentProcessId());
  if (c.bOpenFirst) {
    ASSERT_TRUE(OpenPort(72, &hung));
  }
  HANDLE hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BOOL bHungResult = TRUE;
  std::thread caller([&] {
    bHungResult = c.pfnHung(&hung);
    SetEvent(hDone);
  });
  ASSERT_NE(0u, NewHostOf(GetCurrentProcessId(), before, kWaitMs));
  Sleep(100);  // the hung call has been posted

  const DWORD dwStart = GetTickCount();
  ASSERT_TRUE(OpenPort(73, &other));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Feed(73));
  for (DWORD dw = GetTickCount(); other.Frames() < 10 && GetTickCount() - dw < kWaitMs;) Sleep(1);
  EXPECT_TRUE(VD_Stop(73));
  EXPECT_TRUE(VD_CloseStream(73));
  const DWORD dwSpent = GetTickCount() - dwStart;
  EXPECT_EQ(10, other.Frames());
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(hDone, 0))
      << "port 73 waited for the hung host";
  EXPECT_LT(dwSpent, kBridgeCallTimeoutMs) << "port 73 took as long as a hung call";

  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hDone, kWaitMs));
  caller.join();
  CloseHandle(hDone);
  EXPECT_FALSE(bHungResult);
  VD_CloseStream(72);
}

INSTANTIATE_TEST_SUITE_P(
    Hangs, HungHostTest,
    ::testing::Values(HangCase{"InItsStart", L"hang:72:1", false, RegisterAndOpen},
                      HangCase{"InAStop", L"hang:72:6", true, StopPort}),
    [](const ::testing::TestParamInfo<HangCase> &info) { return info.param.name; });

// --- a failed open ----------------------------------------------------------------

TEST(FailedOpen, TheHostEndsWithItsOnlyPort) {
  CPortProbe probe;
  const std::vector<DWORD> before = HostsOf(GetCurrentProcessId());
  ASSERT_TRUE(VD_SetDecodeCallback(74, CPortProbe::Callback, &probe));
  const DWORD dwHost = NewHostOf(GetCurrentProcessId(), before, kWaitMs);
  ASSERT_NE(0u, dwHost);
  const BYTE notAHeader[VD_STREAM_HEADER_SIZE] = {};
  EXPECT_FALSE(VD_OpenStream(74, notAHeader, sizeof(notAHeader), 200000));
  EXPECT_TRUE(ProcessEnds(dwHost, kWaitMs)) << "the host of the failed open stayed";
  EXPECT_FALSE(VD_Play(74, 0)) << "the port should be bound no more";
}

}  // namespace
