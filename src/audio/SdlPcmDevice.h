// The sound device on SDL2's audio subsystem.
//
// Each PcmBuffer is an SDL audio device opened in exactly the format asked
// for (SDL converts for the sound card when needed). SDL's callback thread
// plays the buffer in a loop from the play position, applying the volume,
// and advances the play position that AudioOutput reads. An unplugged sound
// card makes the buffer "lost"; Restore reopens it on the default device.
//
// SDL_AUDIODRIVER chooses the driver as usual; "dummy" consumes sound without
// a sound card and "disk" writes it to the file SDL_DISKAUDIOFILE.
//
// The sound libraries' own complaints stay off the terminal: ALSA's error
// lines (a machine without a sound card gets a dozen for every device SDL
// tries to open) go to the trace log, through ALSA's error handler. SDL's
// ALSA driver links the ALSA library anyway (libsdl2 depends on libasound2),
// and SDL offers no hint or hook of its own for the library's messages.
#pragma once

#include "audio/PcmDevice.h"

#include <memory>

// Starts SDL's audio subsystem; null (traced with SDL's reason) when no sound
// driver can be started — the "no device" case of AudioOutput.
std::unique_ptr<PcmDevice> OpenSdlPcmDevice();
