// Which file a name or handle reaches, through links, so that no output
// is written over an input.
#ifndef ZELTDEC_FILEIDENTITY_H
#define ZELTDEC_FILEIDENTITY_H

#include <windows.h>

#include "FileName.h"

// Its volume and its index on that volume. A volume of 0 is one the system
// could not say (Wine for standard input): the index alone then decides,
// so that a doubt refuses a run rather than destroys a file.
struct CFileIdentity {
  ULONGLONG m_volume = 0;
  ULONGLONG m_indexHigh = 0;
  ULONGLONG m_indexLow = 0;
  bool Matches(const CFileIdentity &other) const {
    return m_indexHigh == other.m_indexHigh && m_indexLow == other.m_indexLow &&
           (m_volume == other.m_volume || m_volume == 0 || other.m_volume == 0);
  }
  // Orders identities with known volumes.
  bool operator<(const CFileIdentity &other) const;
};

// False when the handle is no disk file (a pipe, a console) or cannot say.
bool HandleIdentity(HANDLE h, CFileIdentity *pIdentity);
// False when nothing can be opened under the name (standard input or
// output for "-").
bool FileIdentity(const CFileName &name, CFileIdentity *pIdentity);
// Throws CToolError(ZELTDEC_OUTPUT) when OUT is one of the inputs.
void RefuseOutputOverInput(const CFileName &out, const CFileName &in);

#endif
