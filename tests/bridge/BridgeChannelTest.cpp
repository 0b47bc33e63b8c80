// The channel between the bridge client and ZeltVendorHost.exe: records and
// requests that break its rules are refused and the other side goes on, and
// a host whose client dies ends by itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "BridgeTestSupport.h"
#include "FrameRecord.h"
#include "ClientChannel.h"

namespace {

// --- records from the host ---------------------------------------------------

struct RecordCase {
  // Becomes the end of the test's name, so it must be unique and made of letters and digits.
  const char *name;
  DWORD cbRecord;
  LONG nKind;
  LONG nPort;
  LONG cbFrame;
  DWORD dwFlags;
  DWORD cbReadable;  // published from the record on
  DWORD cbToEnd;     // up to the ring's end
  bool bValid;
};

// Size of a record that carries 640 bytes of frame; rows without a payload use kcbHead instead.
const DWORD kcbFrameRecord = BridgeRecordSize(640);
const DWORD kAll = kFrameHasBuffer | kFrameHasInfo;

class FrameRecordTest : public ::testing::TestWithParam<RecordCase> {};

// BridgeCheckRecord returns null for a record it accepts and a reason for one it refuses. Only
// acceptance is compared, not the reason, so a new row to be refused should be well formed in all
// other respects, or it may pass on account of a different rule.
TEST_P(FrameRecordTest, ReadOnlyWhenWellFormed) {
  const RecordCase &c = GetParam();
  BridgeFrameRecord record = {};
  record.cbRecord = c.cbRecord;
  record.nKind = c.nKind;
  record.nPort = c.nPort;
  record.cbFrame = c.cbFrame;
  record.dwFlags = c.dwFlags;
  const char *pszWhy = BridgeCheckRecord(record, c.cbReadable, c.cbToEnd);
  EXPECT_EQ(c.bValid, pszWhy == nullptr) << (pszWhy ? pszWhy : "accepted");
}

const DWORD kcbHead = sizeof(BridgeFrameRecord);

// A record must fit both in what has been published and before the ring's end: the 640-byte frame
// is refused with only a header readable, and again with 64 bytes left in the ring. A pad must
// reach the end exactly, so 512 passes with 512 left but not with 1024. Without kFrameHasBuffer
// the frame size is only a number: 99 passes in a bare header, while 640 with its bytes present is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Records, FrameRecordTest,
    ::testing::Values(
        RecordCase{"Frame", kcbFrameRecord, kRecordFrame, 64, 640, kAll, 4096, 4096, true},
        RecordCase{"EmptyFrame", kcbHead, kRecordFrame, 64, 0, kAll, 4096, 4096, true},
        RecordCase{"NoBufferKeepsItsSize", kcbHead, kRecordFrame, 64, 99, kFrameHasInfo, 4096, 4096,
                   true},
        RecordCase{"Pad", 512, kRecordPad, 0, 0, 0, 4096, 512, true},
        RecordCase{"HeaderCutOff", kcbHead, kRecordFrame, 64, 0, kAll, kcbHead - 8, 4096, false},
        RecordCase{"SizeBelowHeader", 8, kRecordFrame, 64, 0, kAll, 4096, 4096, false},
        RecordCase{"SizeUnaligned", kcbFrameRecord + 4, kRecordFrame, 64, 640, kAll, 4096, 4096,
                   false},
        RecordCase{"PastWritten", kcbFrameRecord, kRecordFrame, 64, 640, kAll, kcbHead, 4096,
                   false},
        RecordCase{"PastRingEnd", kcbFrameRecord, kRecordFrame, 64, 640, kAll, 4096, 64, false},
        RecordCase{"UnknownKind", kcbHead, 7, 64, 0, kAll, 4096, 4096, false},
        RecordCase{"PortNegative", kcbHead, kRecordFrame, -1, 0, kAll, 4096, 4096, false},
        RecordCase{"PortTooHigh", kcbHead, kRecordFrame, VD_MAX_PORTS, 0, kAll, 4096, 4096, false},
        RecordCase{"UnknownFlag", kcbHead, kRecordFrame, 64, 0, kAll | 8, 4096, 4096, false},
        RecordCase{"FrameLongerThanRecord", kcbFrameRecord, kRecordFrame, 64, 4000, kAll, 8192,
                   8192, false},
        RecordCase{"FrameNegative", kcbHead, kRecordFrame, 64, -1, kAll, 4096, 4096, false},
        RecordCase{"BytesWithoutBuffer", kcbFrameRecord, kRecordFrame, 64, 640, kFrameHasInfo, 4096,
                   4096, false},
        RecordCase{"PadShortOfEnd", 512, kRecordPad, 0, 0, 0, 4096, 1024, false}),
    [](const ::testing::TestParamInfo<RecordCase> &info) { return info.param.name; });

// --- requests from the client ------------------------------------------------

struct RequestCase {
  const char *name;
  LONG nCall;
  // Sizes the request claims; the test passes no bytes to match them.
  DWORD cbData;
  DWORD cbHeader;
};

class HostRequestTest : public ::testing::TestWithParam<RequestCase> {
protected:
  // Both sizes stay zero here, which suits a call without data; the malformed case sets them
  // afterwards.
  static BridgeRequest Request(LONG nCall, LONG nPort, DWORD dwArg) {
    BridgeRequest request = {};
    request.nCall = nCall;
    request.nPort = nPort;
    request.dwArg = dwArg;
    return request;
  }
  // gtest makes a new fixture for each case, so a channel broken by one case cannot affect the
  // next.
  CClientChannel m_channel;
};

// Refused unread, and the host still answers the next call.
TEST_P(HostRequestTest, MalformedIsRefusedAndTheHostGoesOn) {
  const RequestCase &c = GetParam();
  ASSERT_TRUE(m_channel.Start());
  BridgeRequest bad = Request(c.nCall, 64, 0);
  bad.cbData = c.cbData;
  bad.cbHeader = c.cbHeader;
  // Primed with a success, so a call that left the reply untouched would fail both checks below.
  BridgeReply reply = {kReplyDone, TRUE, 0};
  // True means that an answer came back, even one that refuses the request; the verdict itself is
  // in nStatus.
  ASSERT_TRUE(m_channel.Call(bad, nullptr, &reply));
  EXPECT_EQ(kReplyMalformed, reply.nStatus);
  EXPECT_FALSE(reply.bResult);

  // Cleared so that the first answer cannot be taken for the second.
  reply = BridgeReply();
  ASSERT_TRUE(m_channel.Call(Request(kCallSetMode, 64, 0), nullptr, &reply));
  EXPECT_EQ(kReplyDone, reply.nStatus);
  EXPECT_TRUE(reply.bResult);
  EXPECT_FALSE(m_channel.Broken());
}

// The call numbers lie on both sides of the valid range, and each oversized length is one byte
// past its area, the smallest excess that must be refused.
INSTANTIATE_TEST_SUITE_P(
    Requests, HostRequestTest,
    ::testing::Values(RequestCase{"CallZero", 0, 0, 0},
                      RequestCase{"CallAfterQuit", kCallQuit + 1, 0, 0},
                      RequestCase{"CallNegative", -5, 0, 0},
                      RequestCase{"InputBeyondItsArea", kCallInput, kcbBridgeInput + 1, 0},
                      RequestCase{"HeaderBeyondItsArea", kCallOpen, 0, kcbBridgeHeader + 1}),
    [](const ::testing::TestParamInfo<RequestCase> &info) { return info.param.name; });

// --- a client that dies -------------------------------------------------------

std::wstring ProgramDirectory() {
  wchar_t szPath[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
  std::wstring path(szPath, cch);
  // Keeps the last backslash so that a file name can be appended directly: C:\bin\test.exe gives
  // C:\bin\.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// bridge_child.exe started with pipes on its stdin and stdout.
class CChildClient {
public:
  // A failure leaves m_hProcess null, which Started reports; nothing is thrown.
  CChildClient() {
    // TRUE makes all four pipe ends inheritable; the two that stay on this side lose that again
    // below, so the child does not hold the far ends of its own pipes.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hOutRead = nullptr, hOutWrite = nullptr, hInRead = nullptr, hInWrite = nullptr;
    if (!CreatePipe(&hOutRead, &hOutWrite, &sa, 0) || !CreatePipe(&hInRead, &hInWrite, &sa, 0)) {
      return;
    }
    SetHandleInformation(hOutRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(hInWrite, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = hInRead;
    si.hStdOutput = hOutWrite;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Quoted because the directory may contain spaces. CreateProcessW may write to the command
    // line, so it gets the string's own buffer rather than a constant.
    std::wstring command = L"\"" + ProgramDirectory() + L"bridge_child.exe\"";
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                       &pi)) {
      CloseHandle(pi.hThread);
      m_hProcess = pi.hProcess;
    }
    // The child has its own copies by now. If this process kept the write end open, ReadHostId
    // would block forever on a child that exits without printing.
    CloseHandle(hOutWrite);
    CloseHandle(hInRead);
    m_hOut = hOutRead;
    m_hIn = hInWrite;
  }
  ~CChildClient() {
    // Ends a child still waiting on stdin when an assertion has left the test early; one that has
    // already exited is unaffected.
    if (m_hProcess) {
      TerminateProcess(m_hProcess, 1);
      CloseHandle(m_hProcess);
    }
    if (m_hOut) CloseHandle(m_hOut);
    if (m_hIn) CloseHandle(m_hIn);
  }
  CChildClient(const CChildClient &) = delete;
  CChildClient &operator=(const CChildClient &) = delete;

  bool Started() const { return m_hProcess != nullptr; }
  // The line the child prints (its host's id); the read ends with the child.
  DWORD ReadHostId() {
    char sz[32] = {};
    DWORD cb = 0;
    // Reads at most 31 bytes into a zeroed buffer, so the text stays terminated. strtoul stops at
    // the line's end, and a child that failed before printing yields 0, which the test rejects.
    ReadFile(m_hOut, sz, sizeof(sz) - 1, &cb, nullptr);
    return strtoul(sz, nullptr, 10);
  }
  bool ExitWithin(DWORD dwMs) {
    DWORD cb = 0;
    // The newline completes the child's fgets, after which it exits with its port still open.
    WriteFile(m_hIn, "exit\n", 5, &cb, nullptr);
    return WaitForSingleObject(m_hProcess, dwMs) == WAIT_OBJECT_0;
  }

private:
  HANDLE m_hProcess = nullptr;
  HANDLE m_hOut = nullptr;
  HANDLE m_hIn = nullptr;
};

TEST(ClientDeath, HostEndsWithinASecondOfItsClient) {
  CChildClient child;
  ASSERT_TRUE(child.Started());
  const DWORD dwHost = child.ReadHostId();
  ASSERT_NE(0u, dwHost);
  // A wait of zero only asks whether the host is still running. Without this check, a host that
  // had died earlier would satisfy the last expectation.
  ASSERT_FALSE(ProcessEnds(dwHost, 0)) << "the host should serve its live client";
  // The 10 seconds only bound the child's own exit; the host's second starts once the child is
  // known to be gone.
  ASSERT_TRUE(child.ExitWithin(10000));
  EXPECT_TRUE(ProcessEnds(dwHost, 1000));
}

}  // namespace
