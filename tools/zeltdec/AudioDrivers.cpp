#include "AudioDrivers.h"

#include <windows.h>
#include <mmsystem.h>

// The first MIDI device query loads the drivers of every device type; a
// wave device query (served without them under Wine) would load none.
void LoadAudioDrivers() { midiOutGetNumDevs(); }
