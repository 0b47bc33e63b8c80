// The library ports that the converters of this process hold, so that a
// binding tries only ports that none of them holds, from the lowest up.
#ifndef ZELT_PORTTABLE_H
#define ZELT_PORTTABLE_H

#include <windows.h>

#include "VendorDecoder.h"

// One table for the process, under one lock (the port lock) that guards
// only the table: no library call is made with it held.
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
};

#endif
