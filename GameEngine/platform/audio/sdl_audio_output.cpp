/*
 * Plays the mixer through an SDL audio device. Opening starts SDL's audio subsystem, then the
 * device, then playback; closing undoes this in reverse, and from playback on the mixer runs on
 * SDL's thread.
 */
#include <SDL.h>

#include "platform/audio/audio_output.h"

namespace platform {

SdlAudioOutput::~SdlAudioOutput() {
    close();
}

bool SdlAudioOutput::open(AudioDevice& device) {
    if (id_ != 0) {
        error_ = "The audio output is already open";
        return false;
    }
    if (!device.created()) {
        error_ = "The audio device is not created";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = SDL_GetError();
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(device.output_rate());
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = &SdlAudioOutput::callback;
    wanted.userdata = this;
    // Both are set before playback starts, because the callback uses them from SDL's thread.
    device_ = &device;
    consumed_ = 0;
    // SDL converts when the hardware wants another format; the mixer always
    // gives exactly what was asked.
    SDL_AudioSpec obtained{};
    id_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id_ == 0) {
        error_ = SDL_GetError();
        device_ = nullptr;
        // Balances the init above; close() would not do it, since it returns early while the id is
        // 0.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(id_, 0);
    return true;
}

void SdlAudioOutput::close() {
    if (id_ == 0) return;
    // SDL waits here for a running callback to end, so the device pointer may be cleared only
    // afterwards.
    SDL_CloseAudioDevice(id_);
    id_ = 0;
    device_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // The last user of SDL also lets go of what SDL keeps for itself.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void SdlAudioOutput::callback(void* self, uint8_t* stream, int bytes) {
    auto* output = static_cast<SdlAudioOutput*>(self);
    // A stereo frame takes 4 bytes, so 4096 bytes ask for 1024 frames.
    auto frames = static_cast<uint32_t>(bytes) / (2 * sizeof(int16_t));
    output->device_->mix(reinterpret_cast<int16_t*>(stream), frames);
    output->consumed_ += frames;
}

}  // namespace platform
