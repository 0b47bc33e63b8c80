// The filter's identifiers, defined here: zeltdec links no part of the filter.
#include <initguid.h>

#include "ZeltStatus.h"
#include "ZeltUids.h"
