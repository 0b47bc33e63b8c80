// The one definition of the filter's GUIDs: every other file sees them extern.
#include <windows.h>
#include <initguid.h>

#include "ZeltUids.h"
#include "ZeltStatus.h"
