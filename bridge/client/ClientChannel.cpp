// Making a channel: the section, its events and the host's process.
// Nothing has a name: the host gets its handles by inheritance, and only
// those.
#include "ClientChannel.h"

#include <new>
#include <string>

#include "VendorLibraryFile.h"
#include "ZeltTrace.h"

namespace {

enum {
  kInheritSection,
  kInheritRequest,
  kInheritReply,
  kInheritFrames,
  kInheritSpace,
  kInheritClient,
  kcInherited
};

HANDLE NewEvent() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

DWORD HandleValue(HANDLE h) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(h)); }

// Inheritable copies of the handles, made for the one CreateProcess: a
// process started meanwhile by another thread with every inheritable
// handle would get them, so they live no longer than the launch.
class CInheritedHandles {
public:
  explicit CInheritedHandles(const HANDLE *ahSource) : m_ah(), m_bOk(true) {
    // Each with just what the host does with it: it maps the section, waits
    // for requests, ring space and its client's end, and sets the others.
    static const DWORD s_adwAccess[kcInherited] = {FILE_MAP_READ | FILE_MAP_WRITE,
                                                   SYNCHRONIZE,
                                                   EVENT_MODIFY_STATE,
                                                   EVENT_MODIFY_STATE,
                                                   SYNCHRONIZE,
                                                   SYNCHRONIZE};
    const HANDLE hSelf = GetCurrentProcess();
    for (int i = 0; i < kcInherited; ++i) {
      m_bOk =
          m_bOk && DuplicateHandle(hSelf, ahSource[i], hSelf, &m_ah[i], s_adwAccess[i], TRUE, 0);
    }
  }
  ~CInheritedHandles() {
    for (HANDLE h : m_ah) {
      if (h) {
        CloseHandle(h);
      }
    }
  }
  CInheritedHandles(const CInheritedHandles &) = delete;
  CInheritedHandles &operator=(const CInheritedHandles &) = delete;

  bool Ok() const { return m_bOk; }
  HANDLE *Handles() { return m_ah; }
  DWORD Value(int i) const { return HandleValue(m_ah[i]); }

private:
  HANDLE m_ah[kcInherited];
  bool m_bOk;
};

// The host inherits exactly the handles in ah, and nothing else, and runs
// in its own folder. It has no console: a Ctrl+C meant for the client must
// not end it first.
HANDLE CreateHost(wchar_t *pszCommand, const wchar_t *pszFolder, HANDLE *ah, DWORD ch) {
  SIZE_T cbList = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &cbList);
  BYTE *pbList = new (std::nothrow) BYTE[cbList];
  if (!pbList) {
    return nullptr;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST pList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(pbList);
  PROCESS_INFORMATION pi = {};
  if (InitializeProcThreadAttributeList(pList, 1, 0, &cbList)) {
    STARTUPINFOEXW si = {};
    si.StartupInfo.cb = sizeof(si);
    si.lpAttributeList = pList;
    if (!UpdateProcThreadAttribute(pList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, ah,
                                   ch * sizeof(HANDLE), nullptr, nullptr) ||
        !CreateProcessW(nullptr, pszCommand, nullptr, nullptr, TRUE,
                        DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT, nullptr, pszFolder,
                        &si.StartupInfo, &pi)) {
      pi.hProcess = nullptr;
    }
    DeleteProcThreadAttributeList(pList);
  }
  delete[] pbList;
  if (pi.hThread) {
    CloseHandle(pi.hThread);
  }
  return pi.hProcess;
}

}  // namespace

bool CClientChannel::Start() {
  m_hSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  sizeof(BridgeChannel), nullptr);
  m_pView = m_hSection ? static_cast<BridgeChannel *>(
                             MapViewOfFile(m_hSection, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0))
                       : nullptr;
  m_hRequestEvent = NewEvent();
  m_hReplyEvent = NewEvent();
  m_hFramesEvent = NewEvent();
  m_hSpaceEvent = NewEvent();
  if (!m_pView || !m_hRequestEvent || !m_hReplyEvent || !m_hFramesEvent || !m_hSpaceEvent) {
    ZELT_TRACE("bridge: no channel for ZeltVendorHost.exe (error %lu)", GetLastError());
    return false;
  }
  return Launch();
}

bool CClientChannel::Launch() {
  const std::wstring folder = ModuleFolderOf(nullptr);
  if (folder.empty()) {
    ZELT_TRACE("bridge: no path for ZeltVendorHost.exe");
    return false;
  }
  const std::wstring path = folder + ZELT_VENDOR_HOST_EXE;
  const HANDLE ahSource[kcInherited] = {m_hSection,     m_hRequestEvent, m_hReplyEvent,
                                        m_hFramesEvent, m_hSpaceEvent,   GetCurrentProcess()};
  CInheritedHandles inherited(ahSource);
  if (!inherited.Ok()) {
    ZELT_TRACE("bridge: cannot hand ZeltVendorHost.exe its handles (error %lu)", GetLastError());
    return false;
  }
  BridgeChannel *pChannel = m_pView;
  pChannel->dwMagic = kBridgeMagic;
  pChannel->dwVersion = kBridgeVersion;
  pChannel->cbChannel = sizeof(BridgeChannel);
  pChannel->dwRequestEvent = inherited.Value(kInheritRequest);
  pChannel->dwReplyEvent = inherited.Value(kInheritReply);
  pChannel->dwFramesEvent = inherited.Value(kInheritFrames);
  pChannel->dwSpaceEvent = inherited.Value(kInheritSpace);
  pChannel->dwClientProcess = inherited.Value(kInheritClient);
  std::wstring command = L"\"" + path + L"\" " + std::to_wstring(inherited.Value(kInheritSection));
  m_hHost = CreateHost(&command[0], folder.c_str(), inherited.Handles(), kcInherited);
  if (!m_hHost) {
    ZELT_TRACE("bridge: %ls did not start (error %lu)", path.c_str(), GetLastError());
    return false;
  }
  return true;
}
