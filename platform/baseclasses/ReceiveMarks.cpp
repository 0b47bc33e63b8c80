// The receive path's timing marks go to the program that asks for them by
// exporting ZeltReceiveMark; only the benchmark's build has marks at all.
#include "ReceiveMarks.h"

#ifdef ZELT_RECEIVE_MARKS
#include <windows.h>

void ReceiveMark(ReceiveMarkId id) {
  typedef void(__cdecl * PFN_RECEIVEMARK)(int);
  static const PFN_RECEIVEMARK s_pfn = reinterpret_cast<PFN_RECEIVEMARK>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(nullptr), "ZeltReceiveMark")));
  if (s_pfn) {
    s_pfn(id);
  }
}
#endif
