// ZeltVendorHost.exe: the 32-bit process in which a 64-bit client's calls
// of VendorDecoder.dll are made. Started by the bridge client with one
// argument, the value of its inherited channel section; it serves that one
// client and ends when the client says so or when the client's process
// ends, whichever comes first, or at once when its library cannot be used.
#include <stdlib.h>

#include "BridgeChannel.h"
#include "HostFrames.h"
#include "HostRequests.h"
#include "VendorLibraryState.h"
#include "ZeltTrace.h"

namespace {

enum : int { kExitDone = 0, kExitUsage = 2, kExitChannel = 3 };

HANDLE HandleFromValue(DWORD dw) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(dw)); }

// Without its client the host has nothing to do: it ends at once, whatever
// the library's threads are doing. TerminateProcess, not ExitProcess, so
// that no library code runs at detach while its threads are cut off.
DWORD WINAPI WatchClient(void *pv) {
  WaitForSingleObject(static_cast<HANDLE>(pv), INFINITE);
  TerminateProcess(GetCurrentProcess(), kExitDone);
  return 0;
}

BridgeChannel *MapChannel(HANDLE hSection) {
  void *pView = MapViewOfFile(hSection, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
  BridgeChannel *pChannel = static_cast<BridgeChannel *>(pView);
  MEMORY_BASIC_INFORMATION mbi = {};
  if (pChannel && VirtualQuery(pView, &mbi, sizeof(mbi)) &&
      mbi.RegionSize >= sizeof(BridgeChannel) && pChannel->dwMagic == kBridgeMagic &&
      pChannel->dwVersion == kBridgeVersion && pChannel->cbChannel == sizeof(BridgeChannel)) {
    return pChannel;
  }
  ZELT_TRACE("refused a channel that is not one of this version");
  if (pView) {
    UnmapViewOfFile(pView);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  ZeltTraceAsHost();
  // Nothing this process loads by name comes from its folder, the current
  // directory or PATH; the library itself is loaded by its full path.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  char *pszEnd = nullptr;
  const unsigned long ulSection = argc == 2 ? strtoul(argv[1], &pszEnd, 10) : 0;
  if (!ulSection || !pszEnd || *pszEnd) {
    ZELT_TRACE("started without a channel; it is started by the bridge only");
    return kExitUsage;
  }
  // A library that cannot be used ends the host before its first answer,
  // with the reason as its exit code: the client reports it.
  const HRESULT hrLibrary = VendorLibraryProblem(0);
  if (FAILED(hrLibrary)) {
    return static_cast<int>(hrLibrary);
  }
  BridgeChannel *pChannel = MapChannel(HandleFromValue(ulSection));
  if (!pChannel) {
    return kExitChannel;
  }
  HANDLE hWatcher =
      CreateThread(nullptr, 0, WatchClient, HandleFromValue(pChannel->dwClientProcess), 0, nullptr);
  if (!hWatcher) {
    return kExitChannel;
  }
  CloseHandle(hWatcher);
  CHostFrames frames(pChannel, HandleFromValue(pChannel->dwFramesEvent),
                     HandleFromValue(pChannel->dwSpaceEvent));
  BridgeServeRequests(pChannel, &frames, HandleFromValue(pChannel->dwRequestEvent),
                      HandleFromValue(pChannel->dwReplyEvent));
  TerminateProcess(GetCurrentProcess(), kExitDone);
  return kExitDone;
}
