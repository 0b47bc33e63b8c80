// Setup data: what a module tells the filter mapper about its filters.
#ifndef ZELT_BASECLASSES_SETUP_H
#define ZELT_BASECLASSES_SETUP_H

#include <windows.h>
#include <strmif.h>

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;

typedef struct _AMOVIESETUP_FILTER {
  const CLSID *clsID;
  const WCHAR *strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN *lpPin;
} AMOVIESETUP_FILTER, *LPAMOVIESETUP_FILTER;

// Files (or removes) one setup filter with the filter mapper: IFilterMapper2
// when it can be created, else the older IFilterMapper. Removing an entry
// that is not there counts as success.
HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER *psetupdata, BOOL bRegister);

#endif
