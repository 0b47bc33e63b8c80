// The framework for filter code; a module adds Factory.h.
#ifndef ZELT_BASECLASSES_H
#define ZELT_BASECLASSES_H

#include <windows.h>
#include <strmif.h>
#include <control.h>
#include <uuids.h>
#include <evcode.h>
#include <vfwmsgs.h>
#include <mmreg.h>

#include "ComBase.h"
#include "CritSec.h"
#include "Setup.h"
#include "MediaType.h"
#include "Enumerators.h"
#include "BaseFilter.h"
#include "BasePin.h"
#include "InputPin.h"
#include "OutputPin.h"
#include "PosPassThru.h"
#include "TransformFilter.h"
#include "TransformPins.h"

#endif
