#include "AudioDrivers.h"

#include <windows.h>
#include <mmsystem.h>

// Any device query loads every driver, of every device type, once.
void LoadAudioDrivers() { waveOutGetNumDevs(); }
