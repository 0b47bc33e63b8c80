// The library ports of this process, in one table under one lock (the port
// lock): which ports its converters hold, so that a binding tries only
// ports that none of them holds, from the lowest up, and, in the 64-bit
// build, where the bridge client has bound each port
// (bridge/client/BridgePorts.h). The lock guards only the table: no
// library call, wait or callback is made with it held.
#ifndef ZELT_PORTTABLE_H
#define ZELT_PORTTABLE_H

#include <windows.h>

#include "VendorDecoder.h"

class CClientLink;

// What the 64-bit build's library functions keep of a port; the 32-bit
// build's library keeps its own, and these stay empty.
struct CPortBinding {
  CClientLink *m_pLink;  // counted; null while the port is bound on no host
  VD_DECODE_CALLBACK m_pfnCallback;
  void *m_pUser;
  bool m_bOpen;
  bool m_bBinding;  // a registration is under way: another one is refused
};

class CPortTable {
public:
  static constexpr LONG kFirstPort = 64;
  // The highest port the library documents.
  static constexpr LONG kLastPort = VD_MAX_PORTS - 1;

  // Marks as held, and returns, the lowest port from nFrom on that no
  // converter holds; 0 when there is none up to kLastPort.
  static LONG ClaimFrom(LONG nFrom);
  static void Return(LONG nPort);
  // Ports claimed since the process started (each try counts), for tests
  // that count bindings.
  static LONG ClaimsMade();

  // The port lock, shared or exclusive, for as long as this lives; the
  // bindings are read (shared) or changed (exclusive) only through one.
  class CLock {
  public:
    enum Access { kRead, kWrite };
    explicit CLock(Access access);
    ~CLock();
    CLock(const CLock &) = delete;
    CLock &operator=(const CLock &) = delete;

    // nPort from 0 to kLastPort.
    CPortBinding &Binding(LONG nPort) const;

  private:
    const Access m_access;
  };
};

#endif
