// The filter's property page: the text it shows and copies, from a status
// of known values; and the page as a player shows it, in the property frame
// that OleCreatePropertyFrame makes in a real window, over a filter of the
// built DLL decoding a stream (run under Xvfb: tests/page/xvfb-run).
#include <gtest/gtest.h>

#include <windows.h>
#include <olectl.h>

#include <atomic>
#include <string>
#include <thread>

#include "CollectSink.h"
#include "ComSupport.h"
#include "GraphUtil.h"
#include "MemorySource.h"
#include "StatusPageIds.h"
#include "StatusText.h"
#include "ZeltUids.h"

namespace {

// The limit for each single wait, not for a whole test.
const DWORD kWaitMs = 10000;

bool Has(const std::wstring &text, const wchar_t *pszPart) {
  return text.find(pszPart) != std::wstring::npos;
}

// The values agree with each other, so the expected text can be worked out. At 32000 output
// bytes/s, 304640 bytes are 9.52 s and 15360 bytes are 0.48 s, together 10 s. The timeline is in
// units of 100 ns: 9199945 reads as 0.920 s, and the position lies exactly 10 s later. Fields not
// set here, such as the passed-through bytes, stay zero.
ZeltDecoderStatus FixtureStatus() {
  ZeltDecoderStatus s = {};
  s.cbSize = sizeof(s);
  s.dwInstance = 3;
  s.dwMode = ZELT_MODE_VENDOR;
  s.nPort = 64;
  s.dwHostProcessId = 0x1c4;
  lstrcpyW(s.szLibraryPath, L"C:\\Filters\\VendorDecoder.dll");
  // In the order of WAVEFORMATEX: tag, channels, samples/s, bytes/s, block size, bits, extra
  // bytes.
  s.wfxInput = {0x6B68, 1, 16000, 16000, 2, 16, 0};
  s.wfxOutput = {WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};
  s.cInputSamples = 250;
  s.cbInput = 160000;
  s.cbPcmDelivered = 304640;
  s.cSilenceSamples = 12;
  s.cbSilence = 15360;
  s.msSilence = 480;
  s.cDrains = 1;
  s.msLongestDrain = 35;
  s.bAnchored = TRUE;
  s.tOrigin = 9199945;
  s.tPosition = 109199945;
  return s;
}

// What a support request gets: every value, in words and seconds.
TEST(StatusTextTest, SaysEverythingInWordsAndSeconds) {
  const CTraceSetting trace = {true, L"C:\\Temp\\zelt.log", "environment variable ZELT_TRACE"};
  const std::wstring text = StatusText(FixtureStatus(), trace);
  // The line ends belong to the expected text, so a match also shows that nothing follows the
  // value. The order of the lines is not tested.
  const wchar_t *const kLines[] = {
      L"Filter:         ZeltAudioDecoder[3]\r\n",
      L"Mode:           decoding with the vendor library\r\n",
      L"Library:        C:\\Filters\\VendorDecoder.dll (no version resource)\r\n",
      L"Port:           64\r\n",
      L"Host process:   ZeltVendorHost.exe, pid 452\r\n",
      L"Input:          vendor audio (tag 0x6B68), 16000 Hz, mono, 16-bit, 16000 bytes/s\r\n",
      L"Output:         PCM (tag 0x0001), 16000 Hz, mono, 16-bit, 32000 bytes/s\r\n",
      L"Input:          250 samples, 160000 bytes\r\n",
      L"PCM delivered:  304640 bytes, 9.52 s\r\n",
      L"Silence:        15360 bytes, 0.48 s, for 12 inputs that gave nothing in time\r\n",
      L"Passed through: 0 bytes\r\n",
      L"Drains:         1, the longest 0.035 s\r\n",
      L"Timeline:       origin 0.920 s, next sample at 10.920 s\r\n",
      L"Trace:          on, set by the environment variable ZELT_TRACE, appended to "
      L"C:\\Temp\\zelt.log\r\n"};
  for (const wchar_t *pszLine : kLines) EXPECT_TRUE(Has(text, pszLine)) << pszLine << text;
}

// A status that is zero but for its size and port must be told as absence in words, not as zeros.
TEST(StatusTextTest, SaysWhatIsMissing) {
  ZeltDecoderStatus s = {};
  s.cbSize = sizeof(s);
  s.nPort = ZELT_STATUS_NO_PORT;
  const std::wstring text = StatusText(s, CTraceSetting{false, L"", nullptr});
  for (const wchar_t *pszLine :
       {L"Mode:           not connected\r\n",
        L"Library:        not found (no version resource)\r\n", L"Port:           none\r\n",
        L"Host process:   none\r\n", L"Input:          none\r\n",
        L"Timeline:       no origin yet\r\n",
        L"Trace:          off (neither ZELT_TRACE nor the registry value Trace is set)\r\n"}) {
    EXPECT_TRUE(Has(text, pszLine)) << pszLine << text;
  }
}

// --- The page in a real window ------------------------------------------------

std::wstring ModuleDir() {
  WCHAR sz[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(nullptr, sz, MAX_PATH);
  std::wstring path(sz, cch);
  // The closing backslash is kept, so a file name can be appended directly.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The built DLL and one of its class objects.
class CModuleClass {
public:
  // The HRESULT is not kept: a missing export or a refused class both leave the factory null,
  // which the test asserts on. The module must stay loaded for as long as this object lives.
  CModuleClass(HMODULE hModule, REFCLSID rclsid) {
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
    auto pfn = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void *>(GetProcAddress(hModule, "DllGetClassObject")));
    if (pfn) pfn(rclsid, IID_IClassFactory, reinterpret_cast<void **>(&m_pFactory));
  }
  ~CModuleClass() {
    if (m_pFactory) m_pFactory->Release();
  }
  CModuleClass(const CModuleClass &) = delete;
  CModuleClass &operator=(const CModuleClass &) = delete;
  // The pointer is lent, not handed over: it holds while this object lives, and the caller does
  // not release it.
  IClassFactory *Factory() const { return m_pFactory; }

private:
  IClassFactory *m_pFactory = nullptr;
};

// An enumeration callback gets a single LPARAM, so the wanted id goes in and the match comes out
// through one struct.
struct ChildSearch {
  int nId;
  HWND hFound;
};

BOOL CALLBACK MatchChild(HWND hWnd, LPARAM lParam) {
  ChildSearch *p = reinterpret_cast<ChildSearch *>(lParam);
  if (GetDlgCtrlID(hWnd) != p->nId) return TRUE;
  p->hFound = hWnd;
  // FALSE ends the enumeration, so the first match wins.
  return FALSE;
}

HWND ChildWithId(HWND hParent, int nId) {
  ChildSearch search = {nId, nullptr};
  // EnumChildWindows also visits the children of children, so a control on the page is found from
  // the frame however deep it sits. Without a match the result stays null.
  EnumChildWindows(hParent, MatchChild, reinterpret_cast<LPARAM>(&search));
  return search.hFound;
}

// Takes the first visible window and passes over hidden ones the thread may own. If none is
// visible, the caller's HWND keeps its value.
BOOL CALLBACK MatchVisible(HWND hWnd, LPARAM lParam) {
  if (!IsWindowVisible(hWnd)) return TRUE;
  *reinterpret_cast<HWND *>(lParam) = hWnd;
  return FALSE;
}

std::wstring WindowText(HWND hWnd) {
  // The control belongs to the frame's thread, so each message waits here until that thread's
  // modal loop handles it.
  const int cch = static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
  // One character more for the NUL that WM_GETTEXT writes and counts in its size; the resize below
  // takes it off again.
  std::wstring text(static_cast<size_t>(cch) + 1, L'\0');
  SendMessageW(hWnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(static_cast<size_t>(cch));
  return text;
}

std::wstring ClipboardText() {
  std::wstring text;
  // An empty result can also mean that the clipboard could not be opened or holds no Unicode text.
  if (!OpenClipboard(nullptr)) return text;
  HANDLE hData = GetClipboardData(CF_UNICODETEXT);
  const WCHAR *psz = hData ? static_cast<const WCHAR *>(GlobalLock(hData)) : nullptr;
  if (psz) {
    // Copied while the clipboard is open: the memory belongs to the clipboard, so it is unlocked
    // here but not freed.
    text = psz;
    GlobalUnlock(hData);
  }
  CloseClipboard();
  return text;
}

// Polls until pred holds, at most kWaitMs; whether it did.
template <class Pred> bool WaitFor(Pred pred) {
  const ULONGLONG ullEnd = GetTickCount64() + kWaitMs;
  // The condition is tested again after every sleep and before the deadline, so one that comes
  // true during the last sleep still counts.
  while (!pred()) {
    if (GetTickCount64() > ullEnd) return false;
    Sleep(20);
  }
  return true;
}

// The window as it is on the screen, as a 24-bit BMP file.
bool SaveWindowBitmap(HWND hWnd, const wchar_t *pszPath) {
  RECT rc;
  GetWindowRect(hWnd, &rc);
  const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
  HDC hScreen = GetDC(nullptr);
  HDC hMem = CreateCompatibleDC(hScreen);
  BITMAPINFO bmi = {};
  // A positive height makes the rows run bottom-up, as in a BMP file, so the bits can be written
  // out unchanged.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, cy, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void *pvBits = nullptr;
  HBITMAP hBitmap = CreateDIBSection(hScreen, &bmi, DIB_RGB_COLORS, &pvBits, nullptr, 0);
  bool bSaved = false;
  if (hBitmap) {
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    // The source is the screen, not the window's own DC, so anything lying over the window would
    // be in the picture too.
    BitBlt(hMem, 0, 0, cx, cy, hScreen, rc.left, rc.top, SRCCOPY);
    // GDI may batch its drawing; the flush makes sure the pixels are in pvBits before they are
    // read directly.
    GdiFlush();
    SelectObject(hMem, hOld);
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const DWORD cbRow = ((static_cast<DWORD>(cx) * 3 + 3) & ~3u);
    const DWORD cbBits = cbRow * static_cast<DWORD>(cy);
    const DWORD cbHeaders = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    BITMAPFILEHEADER file = {0x4D42, cbHeaders + cbBits, 0, 0, cbHeaders};
    HANDLE h = CreateFileW(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD cb = 0;
    // File header, info header and bits must follow in this order, as the file header gives the
    // offset of the bits as the size of both headers. The first failure skips the rest and leaves
    // false.
    bSaved = h != INVALID_HANDLE_VALUE && WriteFile(h, &file, sizeof(file), &cb, nullptr) &&
             WriteFile(h, &bmi.bmiHeader, sizeof(bmi.bmiHeader), &cb, nullptr) &&
             WriteFile(h, pvBits, cbBits, &cb, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // pvBits is memory of the bitmap, so the bitmap goes only after the bits are written.
    DeleteObject(hBitmap);
  }
  DeleteDC(hMem);
  ReleaseDC(nullptr, hScreen);
  return bSaved;
}

// The frame runs modal on a thread of its own (an STA, where the page's
// class from the DLL is registered); the test drives it from outside.
class CFrameThread {
public:
  // The thread uses both pointers without a reference taken here, so the caller must keep them
  // alive until the destructor has joined.
  CFrameThread(IClassFactory *pPageFactory, IUnknown *pFilter)
      : m_thread([this, pPageFactory, pFilter] { Run(pPageFactory, pFilter); }) {}
  // The join has no time limit, so the frame has to be closed before this object is destroyed.
  ~CFrameThread() { m_thread.join(); }
  CFrameThread(const CFrameThread &) = delete;
  CFrameThread &operator=(const CFrameThread &) = delete;

  // The frame's top-level window, once it is up.
  HWND WaitForFrame() {
    // The thread id is zero until Run has begun, so it is tested before the windows are searched.
    WaitFor([this] { return m_dwThread.load() && FindFrame(); });
    return FindFrame();
  }
  bool WaitForEnd() {
    return WaitFor([this] { return m_bEnded.load(); });
  }
  // E_PENDING until Run has stored its result, so also for as long as the frame is open.
  HRESULT Result() const { return m_hr.load(); }

private:
  void Run(IClassFactory *pPageFactory, IUnknown *pFilter) {
    m_dwThread = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DWORD dwCookie = 0;
    // OleCreatePropertyFrame creates the page from its CLSID; with the factory registered, COM
    // finds it without a registry entry.
    HRESULT hr = CoRegisterClassObject(CLSID_ZeltStatusPage, pPageFactory, CLSCTX_INPROC_SERVER,
                                       REGCLS_MULTIPLEUSE, &dwCookie);
    if (SUCCEEDED(hr)) {
      CLSID clsidPage = CLSID_ZeltStatusPage;
      // Returns only once the frame is closed or could not be made, so the class stays registered
      // while the page may need it.
      hr = OleCreatePropertyFrame(nullptr, 40, 40, L"ZeltAudioDecoder", 1, &pFilter, 1, &clsidPage,
                                  LOCALE_USER_DEFAULT, 0, nullptr);
      CoRevokeClassObject(dwCookie);
    }
    m_hr = hr;
    CoUninitialize();
    // Set after m_hr, so whoever has seen WaitForEnd return true reads the final result.
    m_bEnded = true;
  }
  HWND FindFrame() {
    HWND hFound = nullptr;
    EnumThreadWindows(m_dwThread.load(), MatchVisible, reinterpret_cast<LPARAM>(&hFound));
    return hFound;
  }

  std::atomic<DWORD> m_dwThread{0};
  std::atomic<bool> m_bEnded{false};
  std::atomic<HRESULT> m_hr{E_PENDING};
  // Declared last because members are initialised in this order: the thread starts at once, and
  // Run writes to the atomics above.
  std::thread m_thread;
};

std::vector<CMemorySample> Samples(size_t cSamples) {
  std::vector<CMemorySample> samples;
  for (size_t i = 0; i < cSamples; ++i) {
    CMemorySample sample;
    // At the 16000 bytes/s of the input type, 640 bytes are 40 ms, which is the 400000 units of
    // 100 ns each sample lasts. The samples follow without gaps from 1 s on, and each is filled
    // with a byte value of its own.
    sample.m_data.assign(640, static_cast<BYTE>(0x20 + i));
    sample.m_tStart = 10000000 + static_cast<REFERENCE_TIME>(i) * 400000;
    sample.m_tStop = sample.m_tStart + 400000;
    sample.m_bTimeValid = TRUE;
    samples.push_back(sample);
  }
  return samples;
}

class StatusPageFrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_hModule = LoadLibraryW((ModuleDir() + L"ZeltAudioDecodeFilter.dll").c_str());
    ASSERT_NE(m_hModule, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when SetUp has failed, hence the test. The locals of the test body, which
    // hold objects from the DLL, are gone by then.
    if (m_hModule) FreeLibrary(m_hModule);
  }
  HMODULE m_hModule = nullptr;
};

// A stream held after 3 of its 20 samples: the page shows its values, its
// button copies exactly what it shows, and once the stream goes on the
// page follows it to the end without being asked.
TEST_F(StatusPageFrameTest, ShowsARunningStreamFollowsItAndCopiesIt) {
  // Declared first, so that it is destroyed after the COM pointers below.
  CComScope com{COINIT_MULTITHREADED};
  CModuleClass filterClass(m_hModule, CLSID_ZeltAudioDecoder);
  CModuleClass pageClass(m_hModule, CLSID_ZeltStatusPage);
  ASSERT_NE(filterClass.Factory(), nullptr);
  ASSERT_NE(pageClass.Factory(), nullptr);
  IBaseFilter *pFilter = nullptr;
  ASSERT_EQ(filterClass.Factory()->CreateInstance(nullptr, IID_IBaseFilter,
                                                  reinterpret_cast<void **>(&pFilter)),
            S_OK);
  ComPtr<IBaseFilter> filter = Adopt(pFilter);

  IGraphBuilder *pGraph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void **>(&pGraph)),
            S_OK);
  ComPtr<IGraphBuilder> graph = Adopt(pGraph);
  HRESULT hr = S_OK;
  CMemorySource *pSource = CMemorySource::Create(&hr);
  CCollectSink *pSink = CCollectSink::Create(&hr);
  ASSERT_TRUE(pSource && pSink);
  ComPtr<IBaseFilter> source = Adopt(static_cast<IBaseFilter *>(pSource));
  ComPtr<IBaseFilter> sink = Adopt(static_cast<IBaseFilter *>(pSink));
  CMediaType type;
  type.SetType(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_VendorAudio);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  const WAVEFORMATEX wfx = {0x6B68, 1, 16000, 16000, 2, 16, 0};
  type.SetFormat(reinterpret_cast<const BYTE *>(&wfx), sizeof(wfx));
  ASSERT_EQ(pSource->SetMediaType(type), S_OK);
  pSource->SetSamples(Samples(20));
  // The filters go into the graph before they are connected, since a filter graph connects only
  // pins of filters it holds.
  ASSERT_EQ(graph->AddFilter(pSource, L"source"), S_OK);
  ASSERT_EQ(graph->AddFilter(pFilter, L"ZeltAudioDecoder"), S_OK);
  ASSERT_EQ(graph->AddFilter(pSink, L"sink"), S_OK);
  ASSERT_EQ(ConnectFilters(pGraph, pSource, pFilter), S_OK);
  ASSERT_EQ(ConnectFilters(pGraph, pFilter, pSink), S_OK);
  ASSERT_EQ(RemoveGraphClock(pGraph), S_OK);
  // Set before Run, because the whole short stream could otherwise have passed before the hold
  // took effect.
  pSink->SetHoldAfter(3);
  IMediaControl *pControl = nullptr;
  ASSERT_EQ(pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl)), S_OK);
  ComPtr<IMediaControl> control = Adopt(pControl);
  // Not compared with S_OK: Run may return S_FALSE while the graph is still changing state.
  ASSERT_TRUE(SUCCEEDED(pControl->Run()));
  ASSERT_TRUE(pSink->WaitForSamples(3, kWaitMs));

  // Declared after the filter and the page's class, so it is joined before they are released.
  CFrameThread frame(pageClass.Factory(), pFilter);
  const HWND hFrame = frame.WaitForFrame();
  ASSERT_NE(hFrame, nullptr) << "no property frame: 0x" << std::hex << frame.Result();
  const HWND hText = ChildWithId(hFrame, IDC_ZELT_STATUS_TEXT);
  const HWND hCopy = ChildWithId(hFrame, IDC_ZELT_COPY);
  ASSERT_TRUE(hText && hCopy);
  // The held stream, as the filter itself says.
  IZeltDecoderStatus *pStatus = nullptr;
  ASSERT_EQ(pFilter->QueryInterface(IID_IZeltDecoderStatus, reinterpret_cast<void **>(&pStatus)),
            S_OK);
  ComPtr<IZeltDecoderStatus> status = Adopt(pStatus);
  ZeltDecoderStatus s = {};
  s.cbSize = sizeof(s);
  ASSERT_EQ(pStatus->GetStatus(&s), S_OK);
  // Three samples have reached the sink, but the filter may have taken in more by now. The
  // expected text is therefore built from its own counts, not from fixed ones.
  ASSERT_GE(s.cInputSamples, 3);
  wchar_t szInput[64], szPcm[64];
  swprintf(szInput, 64, L"%lld samples, %lld bytes", s.cInputSamples, s.cbInput);
  // 32000 bytes/s is 16000 Hz mono at 2 bytes a sample.
  swprintf(szPcm, 64, L"PCM delivered:  %lld bytes, %.2f s", s.cbPcmDelivered,
           s.cbPcmDelivered / 32000.0);
  EXPECT_TRUE(WaitFor([&] { return Has(WindowText(hText), szInput); }))
      << szInput << WindowText(hText).c_str();
  // Read once and compared with the clipboard later, which works because the held stream leaves
  // the values unchanged.
  const std::wstring shown = WindowText(hText);
  EXPECT_TRUE(Has(shown, szPcm)) << shown.c_str();
  EXPECT_TRUE(Has(shown, L"decoding with the vendor library")) << shown.c_str();
  EXPECT_TRUE(Has(shown, L"vendor audio (tag 0x6B68), 16000 Hz, mono")) << shown.c_str();

  wchar_t szShot[MAX_PATH];
  // The call returns 0 when the variable is not set, so the picture is taken only on request.
  if (GetEnvironmentVariableW(L"ZELT_PAGE_SHOT", szShot, MAX_PATH)) {
    // Painted by the frame's thread before the screen is read.
    RedrawWindow(hFrame, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(500);
    EXPECT_TRUE(SaveWindowBitmap(hFrame, szShot));
  }

  // Sent, not posted: the click has been handled when the call returns, so the clipboard can be
  // read at once.
  SendMessageW(hCopy, BM_CLICK, 0, 0);
  EXPECT_EQ(ClipboardText(), shown);

  pSink->ReleaseHold();
  // The whole stream: 20 samples of 640 bytes are 12800 bytes.
  EXPECT_TRUE(WaitFor([&] { return Has(WindowText(hText), L"20 samples, 12800 bytes"); }))
      << WindowText(hText).c_str();

  // Has the effect of the Cancel button and ends the modal loop. It is posted so that this thread
  // goes on to WaitForEnd, which has a time limit.
  PostMessageW(hFrame, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(frame.WaitForEnd());
  EXPECT_EQ(frame.Result(), S_OK);
  pControl->Stop();
}

}  // namespace
