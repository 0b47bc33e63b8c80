// The process's audio drivers, loaded before graphs are connected in
// parallel.
#ifndef ZELTDEC_AUDIODRIVERS_H
#define ZELTDEC_AUDIODRIVERS_H

// Intelligent connect enumerates the audio and MIDI renderers through the
// filter mapper, and the first MIDI renderer enumeration of a process makes
// winmm load its drivers. Wine's winmm does that without a lock: graphs connecting at once
// on several threads can install a driver twice and call one of its entries
// before it is set (a call through a null pointer). Called on one thread
// before the workers start, it leaves them only reads of the loaded drivers.
void LoadAudioDrivers();

#endif
