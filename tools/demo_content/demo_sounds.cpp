#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "demo_content/demo_content.h"
#include "sound_package/sound_package.h"

// The demo's sounds: the chime, the tune, the box opening, the footsteps and
// the dialog's voices.
namespace demo_content {

namespace {

// One note of a tune: a sine of the frequency (0: a rest) under a short
// attack and a decay to silence, added into the PCM from the frame on.
void add_note(SoundPcm& pcm, size_t first, size_t frames, double frequency, double amplitude) {
    constexpr double kPi = 3.14159265358979323846;
    const size_t attack = static_cast<size_t>(pcm.rate) / 200;
    for (size_t i = 0; i < frames && first + i < pcm.frames(); ++i) {
        const double rise = i < attack ? static_cast<double>(i) / static_cast<double>(attack) : 1.0;
        const double fall = 1.0 - static_cast<double>(i) / static_cast<double>(frames);
        const double wave = std::sin(2.0 * kPi * frequency * static_cast<double>(i) / pcm.rate);
        const double sample = 32767.0 * amplitude * rise * fall * fall * wave;
        for (int c = 0; c < pcm.channels; ++c) {
            int16_t& out =
                pcm.samples[(first + i) * static_cast<size_t>(pcm.channels) + static_cast<size_t>(c)];
            out = static_cast<int16_t>(std::clamp(out + sample, -32768.0, 32767.0));
        }
    }
}

bool write_sound(const fs::path& path, const SoundPcm& pcm) {
    std::string bytes;
    std::string error;
    if (!encode_ogg_vorbis(pcm, OggVorbisOptions(), bytes, error)) {
        std::fprintf(stderr, "demo-texture-tool: can't encode %s: %s\n", path.string().c_str(),
                     error.c_str());
        return false;
    }
    return write_file(path, bytes);
}

// The effect: two notes of a chime, 0.4 s of mono at 22050 Hz.
SoundPcm chime() {
    SoundPcm pcm = silence_pcm(1, 22050, 0.4);
    add_note(pcm, 0, 4410, 1318.5, 0.4);
    add_note(pcm, 2205, 6615, 1760.0, 0.4);
    return pcm;
}

// The music: four bars of eighth notes over a bass, 4 s of stereo at 44100 Hz
// that end in silence, so the loop joins without a click.
SoundPcm tune() {
    static const double kMelody[32] = {523.3, 659.3, 784.0, 659.3,  587.3, 698.5, 880.0, 698.5,
                                       523.3, 659.3, 784.0, 1046.5, 987.8, 784.0, 587.3, 0.0,
                                       440.0, 523.3, 659.3, 523.3,  493.9, 587.3, 784.0, 587.3,
                                       523.3, 659.3, 784.0, 659.3,  523.3, 392.0, 523.3, 0.0};
    static const double kBass[4] = {130.8, 146.8, 110.0, 130.8};
    SoundPcm pcm = silence_pcm(2, 44100, 4.0);
    const size_t eighth = 44100 / 8;
    for (size_t i = 0; i < 32; ++i) {
        if (kMelody[i] > 0.0) add_note(pcm, i * eighth, eighth, kMelody[i], 0.25);
    }
    for (size_t bar = 0; bar < 4; ++bar) add_note(pcm, bar * 8 * eighth, 8 * eighth, kBass[bar], 0.3);
    return pcm;
}

// The box opening: its lid creaks up in rising steps and drops back with a
// thump, 0.5 s of mono at 22050 Hz.
SoundPcm box_opening() {
    SoundPcm pcm = silence_pcm(1, 22050, 0.5);
    const size_t step = 22050 / 20;
    for (size_t i = 0; i < 6; ++i) add_note(pcm, i * step, step, 320.0 + 40.0 * static_cast<double>(i), 0.25);
    add_note(pcm, 6 * step, pcm.frames() - 6 * step, 85.0, 0.6);
    return pcm;
}

// A footstep: a low thump, 0.15 s of mono at 22050 Hz.
SoundPcm footstep(double frequency) {
    SoundPcm pcm = silence_pcm(1, 22050, 0.15);
    add_note(pcm, 0, pcm.frames(), frequency, 0.5);
    return pcm;
}

// A voice line: a rising and falling murmur of syllables an eighth of a
// second apart, mono at 22050 Hz. Its seconds give its subtitle time to be
// read: 15 characters a second.
SoundPcm voice_line(double pitch, double seconds) {
    SoundPcm pcm = silence_pcm(1, 22050, seconds);
    const size_t syllable = 22050 / 8;
    static const double kSteps[4] = {1.0, 1.12, 0.94, 0.84};
    for (size_t i = 0; (i + 1) * syllable <= pcm.frames(); ++i)
        add_note(pcm, i * syllable, syllable, pitch * kSteps[i % 4], 0.3);
    return pcm;
}

}  // namespace

bool write_sounds(const fs::path& dir) {
    // The figure's steps on the room's surface "default": two of each foot,
    // drawn at random. The dialog's voices are named "group\line", as the
    // dialog asks for them.
    const fs::path effects = dir / "@effect";
    const fs::path voices = dir / "@voice";
    // "Welcome to the demo room." and "Each voice line shows its subtitle while it plays."
    return write_sound(voices / "demo\\welcome01.ogg", voice_line(220.0, 2.0)) &&
           write_sound(voices / "demo\\welcome02.ogg", voice_line(196.0, 3.5)) &&
           write_sound(effects / "demo_chime.ogg", chime()) &&
           write_sound(effects / "demo_box_open.ogg", box_opening()) &&
           write_sound(dir / "@music" / "demo_tune.ogg", tune()) &&
           write_sound(effects / "fs_default(male)l_01.ogg", footstep(90.0)) &&
           write_sound(effects / "fs_default(male)l_02.ogg", footstep(100.0)) &&
           write_sound(effects / "fs_default(male)r_01.ogg", footstep(95.0)) &&
           write_sound(effects / "fs_default(male)r_02.ogg", footstep(105.0));
}

}  // namespace demo_content
