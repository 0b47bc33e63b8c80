// Making a channel: the section, its events and the host's process.
// Nothing has a name: the host gets its handles by inheritance, and only
// those.
#include "HostChannel.h"

#include <new>
#include <stdio.h>
#include <wchar.h>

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

// ZeltVendorHost.exe in the folder of the module that holds this code.
bool HostPath(wchar_t *pszPath, DWORD cchPath) {
  HMODULE hModule = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&HostPath), &hModule)) {
    return false;
  }
  const DWORD cch = GetModuleFileNameW(hModule, pszPath, cchPath);
  if (cch == 0 || cch >= cchPath) {
    return false;
  }
  wchar_t *pszSlash = wcsrchr(pszPath, L'\\');
  const size_t cchDir = pszSlash ? static_cast<size_t>(pszSlash - pszPath) + 1 : 0;
  if (cchDir + wcslen(ZELT_VENDOR_HOST_EXE) + 1 > cchPath) {
    return false;
  }
  wcscpy(pszPath + cchDir, ZELT_VENDOR_HOST_EXE);
  return true;
}

// Inheritable copies of the handles, made for the one CreateProcess: a
// process started meanwhile by another thread with every inheritable
// handle would get them, so they live no longer than the launch.
class CInheritedHandles {
public:
  explicit CInheritedHandles(const HANDLE *ahSource) : m_ah(), m_bOk(true) {
    const HANDLE hSelf = GetCurrentProcess();
    // The host may only wait for its client's end.
    for (int i = 0; i < kcInherited; ++i) {
      const bool bClient = i == kInheritClient;
      m_bOk =
          m_bOk && DuplicateHandle(hSelf, ahSource[i], hSelf, &m_ah[i], bClient ? SYNCHRONIZE : 0,
                                   TRUE, bClient ? 0 : DUPLICATE_SAME_ACCESS);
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

// The host inherits exactly the handles in ah, and nothing else. It has no
// console: a Ctrl+C meant for the client must not end it first.
HANDLE CreateHost(wchar_t *pszCommand, HANDLE *ah, DWORD ch) {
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
                        DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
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

bool CHostChannel::Start() {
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

bool CHostChannel::Launch() {
  wchar_t szPath[MAX_PATH];
  if (!HostPath(szPath, MAX_PATH)) {
    ZELT_TRACE("bridge: no path for ZeltVendorHost.exe");
    return false;
  }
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
  wchar_t szCommand[MAX_PATH + 32];
  swprintf(szCommand, MAX_PATH + 32, L"\"%ls\" %lu", szPath, inherited.Value(kInheritSection));
  m_hHost = CreateHost(szCommand, inherited.Handles(), kcInherited);
  if (!m_hHost) {
    ZELT_TRACE("bridge: %ls did not start (error %lu)", szPath, GetLastError());
    return false;
  }
  return true;
}
