/*
 * Computes the built-in sounds and music loops as mono 44.1 kHz clips. synthesise_clip() checks
 * the name against kNames and calls make(), which fills a Mix with tones and noise and has clip()
 * convert it to 16 bits. Layers add up in one float buffer, so their amplitudes matter only
 * relative to each other, and the final loudness comes from the peak given to clip(). Results
 * repeat exactly from call to call, but nothing is cached here: each call computes its clip again.
 */
#include "platform/audio/audio.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace platform {

namespace {

constexpr int kRate = 44100;
constexpr float kTau = 6.28318531f;

enum class Wave { Sine, Triangle, Square, Saw };

// A few harmonics only: bright enough, and nothing above what the ear and the sample rate like.
float wave_at(Wave w, float cycles) {
    // `cycles` may be cut to its fraction, as tone() does, because each partial is a whole
    // multiple of the base frequency and is back at the same value after a full cycle.
    float x = kTau * cycles;
    switch (w) {
        case Wave::Sine: return std::sin(x);
        case Wave::Triangle: return 0.81f * (std::sin(x) - std::sin(3 * x) / 9 + std::sin(5 * x) / 25);
        case Wave::Square: return 0.9f * (std::sin(x) + std::sin(3 * x) / 3 + std::sin(5 * x) / 5 + std::sin(7 * x) / 7);
        case Wave::Saw: return 0.6f * (std::sin(x) - std::sin(2 * x) / 2 + std::sin(3 * x) / 3 - std::sin(4 * x) / 4);
    }
    return 0;
}

// Equal temperament with note 69 at 440 Hz. Twelve steps double the frequency, so 81 gives 880 Hz
// and 57 gives 220 Hz.
float midi(int note) { return 440.0f * std::exp2(static_cast<float>(note - 69) / 12.0f); }

// Callers fill this by position, so {0.01f, 0.05f, 0.3f} means attack, release, decay; reordering
// the fields would change the sounds without a compile error. After `decay` seconds the
// exponential part is down to about 37%.
struct Envelope {
    float attack = 0.005f;   // seconds to full level
    float release = 0.02f;   // seconds of fade at the end
    float decay = 0;         // time constant of an exponential fall, 0 for none
};

// The noise seed starts equal in each Mix and runs on from one noise() call to the next, so a clip
// comes out the same every time, but reordering its noise() calls changes it.
class Mix {
public:
    explicit Mix(float seconds) : s_(static_cast<std::size_t>(seconds * kRate), 0.0f) {}

    // One note from `start` for `length` seconds; the frequency may glide to `to_freq`.
    void tone(float start, float length, float freq, float amp, Wave w, Envelope e = {}, float to_freq = 0,
              float vibrato = 0) {
        auto [b, n] = range(start, length);
        // Kept in double and within one cycle: a float sum drifts enough to break loops.
        double phase = 0;
        for (std::size_t i = 0; i < n; ++i) {
            float t = static_cast<float>(i) / kRate;
            // The glide is linear over the requested length: a kick from 110 to 45 Hz in 0.2 s
            // passes 77.5 Hz after 0.1 s.
            float f = to_freq > 0 ? freq + (to_freq - freq) * (t / length) : freq;
            if (vibrato > 0) f *= 1 + vibrato * std::sin(kTau * 5.5f * t);
            // Adding a step per sample, rather than computing f * t, keeps the wave unbroken while
            // f changes. At 441 Hz each sample adds 0.01 cycle.
            phase += static_cast<double>(f) / kRate;
            phase -= std::floor(phase);
            s_[b + i] += amp * level(t, length, e) * wave_at(w, static_cast<float>(phase));
        }
    }

    // Noise, smoothed by a one-pole low pass (0..1, 1 passes everything) and optionally
    // with its low part taken away (high pass), for hats and crashes.
    void noise(float start, float length, float amp, Envelope e, float smooth = 1, bool high_pass = false) {
        auto [b, n] = range(start, length);
        float low = 0;
        for (std::size_t i = 0; i < n; ++i) {
            float t = static_cast<float>(i) / kRate;
            // The generator relies on unsigned wrap-around. Its low 8 bits, the least random ones,
            // are dropped, and the remaining 24 fit a float exactly, giving values from -1 to just
            // under 1.
            seed_ = seed_ * 1664525u + 1013904223u;
            float white = static_cast<float>(seed_ >> 8) / static_cast<float>(1u << 24) * 2 - 1;
            // With smooth at 1 `low` follows `white` completely and the high pass would leave
            // silence, so high-pass callers pass less than 1.
            low += smooth * (white - low);
            float v = high_pass ? white - low : low;
            s_[b + i] += amp * level(t, length, e) * v;
        }
    }

    // Harmonics of a fundamental with fixed phases and a beat: a loopable engine drone.
    void drone(float fundamental, int harmonics, float pulse_hz, float pulse_depth) {
        // No envelope covers the ends, so the result loops without a jump only if the fundamental
        // and the beat both complete whole cycles in the buffer.
        for (std::size_t i = 0; i < s_.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            float v = 0;
            for (int k = 1; k <= harmonics; ++k)
                v += std::sin(kTau * fundamental * static_cast<float>(k) * t + static_cast<float>(k * k) * 0.7f) /
                     std::pow(static_cast<float>(k), 0.9f);
            s_[i] += v * (1 + pulse_depth * std::sin(kTau * pulse_hz * t));
        }
    }

    // Scales the mix so that its loudest sample lands on `peak`, which must be at most 1 to fit 16
    // bits; with 0.5 that sample becomes 16384. The tiny starting maximum avoids dividing by zero
    // when the buffer is silent.
    std::shared_ptr<AudioClip> clip(float peak) const {
        float max = 1e-6f;
        for (float v : s_) max = std::max(max, std::fabs(v));
        auto c = std::make_shared<AudioClip>();
        c->channels = 1;
        c->sample_rate = kRate;
        c->samples.resize(s_.size());
        for (std::size_t i = 0; i < s_.size(); ++i)
            c->samples[i] = static_cast<std::int16_t>(std::lround(s_[i] / max * peak * 32767.0f));
        return c;
    }

private:
    // Gives the first sample and the count, trimmed to the buffer. b is limited first so that size
    // - b cannot wrap below zero, and a note starting past the end gets no samples. length must
    // not be negative: converting such a float to size_t is undefined.
    std::pair<std::size_t, std::size_t> range(float start, float length) const {
        auto b = std::min(s_.size(), static_cast<std::size_t>(std::max(0.0f, start) * kRate));
        auto n = std::min(s_.size() - b, static_cast<std::size_t>(length * kRate));
        return {b, n};
    }
    // A zero attack, release or decay skips that part and its division. The fade is timed on the
    // requested length, so a note trimmed by range() is cut rather than faded. With length 0.48
    // and release 0.05 it starts at 0.43 s and is halfway at 0.455 s.
    static float level(float t, float length, const Envelope& e) {
        float g = e.attack > 0 ? std::min(1.0f, t / e.attack) : 1.0f;
        if (e.release > 0 && t > length - e.release) g *= std::max(0.0f, (length - t) / e.release);
        if (e.decay > 0) g *= std::exp(-t / e.decay);
        return g;
    }
    std::vector<float> s_;
    std::uint32_t seed_ = 12345;
};

// The partials at 3.01 and 4.2 are not whole multiples, which gives the metallic colour. Higher
// ones die sooner, with decays of 0.5, 0.25, 0.17 and 0.125 s.
void bell(Mix& m, float start, float freq, float amp) {
    const float partials[] = {1, 2.0f, 3.01f, 4.2f};
    const float levels[] = {1, 0.5f, 0.25f, 0.12f};
    for (int k = 0; k < 4; ++k)
        m.tone(start, 1.2f, freq * partials[k], amp * levels[k], Wave::Sine, {0.002f, 0.05f, 0.5f / static_cast<float>(k + 1)});
}

// Four bars of 2 s at 120 beats a minute; every note ends inside its bar, so the clip loops.
std::shared_ptr<AudioClip> music_menu() {
    Mix m(8);
    // C major, A minor, F major and G major as note numbers. The root comes first because the bass
    // takes c[0], two octaves down.
    const std::array<std::array<int, 3>, 4> chords{{{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}}};
    for (int bar = 0; bar < 4; ++bar) {
        float t0 = static_cast<float>(bar) * 2;
        const auto& c = chords[static_cast<std::size_t>(bar)];
        for (int note : c) m.tone(t0, 2, midi(note), 0.07f, Wave::Sine, {0.25f, 0.4f});
        for (int beat = 0; beat < 4; ++beat)
            m.tone(t0 + static_cast<float>(beat) * 0.5f, 0.48f, midi(c[0] - 24), 0.35f, Wave::Triangle, {0.01f, 0.05f, 0.3f});
        // Indexes into the chord, played an octave up: the first bar gives 72, 76, 79, 76, 72, 79,
        // 76, 79.
        const int pattern[] = {0, 1, 2, 1, 0, 2, 1, 2};
        for (int e = 0; e < 8; ++e)
            m.tone(t0 + static_cast<float>(e) * 0.25f, 0.24f, midi(c[static_cast<std::size_t>(pattern[e])] + 12), 0.16f,
                   Wave::Triangle, {0.005f, 0.04f, 0.15f});
    }
    return m.clip(0.5f);
}

std::shared_ptr<AudioClip> music_drive() {
    Mix m(8);
    const std::array<std::array<int, 3>, 4> chords{{{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}}};
    // Unlike the pattern in music_menu(), these are note numbers themselves, one row per bar and
    // one entry per beat.
    const int riff[4][4] = {{76, 72, 69, 72}, {77, 72, 69, 72}, {76, 72, 67, 72}, {74, 71, 67, 71}};
    for (int bar = 0; bar < 4; ++bar) {
        float t0 = static_cast<float>(bar) * 2;
        const auto& c = chords[static_cast<std::size_t>(bar)];
        for (int e = 0; e < 8; ++e) {
            float t = t0 + static_cast<float>(e) * 0.25f;
            m.tone(t, 0.22f, midi(c[0] - 24), 0.28f, Wave::Saw, {0.005f, 0.03f, 0.12f});
            if (e % 2 == 0) m.tone(t, 0.2f, 110, 0.6f, Wave::Sine, {0.002f, 0.03f, 0.06f}, 45);  // kick
            else m.noise(t, 0.06f, 0.12f, {0.001f, 0.01f, 0.015f}, 0.6f, true);                  // hat
        }
        for (int q = 0; q < 4; ++q)
            m.tone(t0 + static_cast<float>(q) * 0.5f, 0.45f, midi(riff[bar][q]), 0.12f, Wave::Square, {0.01f, 0.08f, 0.25f});
        for (int note : c) m.tone(t0, 2, midi(note), 0.04f, Wave::Saw, {0.1f, 0.3f});
    }
    return m.clip(0.55f);
}

// The mini game's loop: four bars of 2 s at 120 beats a minute, a bouncy bass and a square lead
// over a steady kick; every note ends inside the clip, so it loops.
std::shared_ptr<AudioClip> music_zigzag() {
    Mix m(8);
    const std::array<int, 4> roots{45, 41, 48, 43};
    // 0 marks a rest and is tested before use; midi(0) would otherwise give a tone of about 8 Hz.
    const int lead[4][8] = {{69, 0, 72, 76, 0, 72, 74, 72}, {65, 0, 69, 72, 0, 69, 72, 74},
                            {72, 0, 76, 79, 0, 76, 79, 81}, {74, 0, 71, 67, 0, 71, 74, 0}};
    const float beat = 0.5f, step = 0.25f;
    for (int bar = 0; bar < 4; ++bar) {
        float t0 = static_cast<float>(bar) * 2;
        int root = roots[static_cast<std::size_t>(bar)];
        for (int e = 0; e < 8; ++e) {
            float t = t0 + static_cast<float>(e) * step;
            // Root, fifth, root, octave, twice a bar: for root 45 the notes are 33, 40, 33, 45.
            int note = root - 12 + ((e % 4 == 3) ? 12 : (e % 2 == 1 ? 7 : 0));
            m.tone(t, 0.22f, midi(note), 0.3f, Wave::Triangle, {0.004f, 0.03f, 0.12f});
            if (lead[bar][e] > 0) m.tone(t, 0.22f, midi(lead[bar][e]), 0.1f, Wave::Square, {0.004f, 0.04f, 0.14f});
            if (e % 2 == 1) m.noise(t, 0.05f, 0.1f, {0.001f, 0.01f, 0.012f}, 0.7f, true);
        }
        for (int q = 0; q < 4; ++q) {
            float t = t0 + static_cast<float>(q) * beat;
            m.tone(t, 0.2f, 120, 0.55f, Wave::Sine, {0.002f, 0.03f, 0.05f}, 45);
            if (q % 2 == 1) m.noise(t, 0.12f, 0.25f, {0.001f, 0.02f, 0.04f}, 0.4f);
        }
    }
    return m.clip(0.5f);
}

std::shared_ptr<AudioClip> make(std::string_view name) {
    if (name == "click") {
        Mix m(0.04f);
        m.noise(0, 0.04f, 0.7f, {0.0005f, 0.005f, 0.003f});
        m.tone(0, 0.04f, 2000, 0.5f, Wave::Sine, {0.0005f, 0.005f, 0.008f});
        return m.clip(0.7f);
    }
    if (name == "tick") {
        Mix m(0.06f);
        m.tone(0, 0.06f, 1500, 1, Wave::Sine, {0.0005f, 0.01f, 0.006f});
        m.tone(0, 0.06f, 3100, 0.4f, Wave::Sine, {0.0005f, 0.01f, 0.004f});
        m.noise(0, 0.02f, 0.2f, {0.0005f, 0.005f, 0.002f});
        return m.clip(0.6f);
    }
    if (name == "beep") {
        Mix m(0.18f);
        m.tone(0, 0.18f, 880, 1, Wave::Sine, {0.005f, 0.03f});
        m.tone(0, 0.18f, 1760, 0.2f, Wave::Sine, {0.005f, 0.03f});
        return m.clip(0.6f);
    }
    if (name == "coin") {
        Mix m(0.42f);
        m.tone(0, 0.08f, midi(83), 0.6f, Wave::Square, {0.002f, 0.01f});
        m.tone(0.08f, 0.34f, midi(88), 0.6f, Wave::Square, {0.002f, 0.05f, 0.12f});
        return m.clip(0.5f);
    }
    if (name == "chime") {
        Mix m(1.6f);
        bell(m, 0, midi(76), 1);
        bell(m, 0.4f, midi(72), 1);
        return m.clip(0.6f);
    }
    if (name == "horn") {
        // Two tones with whole cycles in half a second: it loops for as long as the horn is held.
        Mix m(0.5f);
        // Zero attack and release hold the level flat up to both ends; a fade would be heard as a
        // dip at each repeat.
        m.tone(0, 0.5f, 400, 1, Wave::Square, {0, 0});
        m.tone(0, 0.5f, 500, 0.8f, Wave::Square, {0, 0});
        return m.clip(0.5f);
    }
    if (name == "engine") {
        // 50 Hz and its harmonics with a 25 Hz beat: whole cycles in one second, so it loops.
        Mix m(1);
        m.drone(50, 10, 25, 0.25f);
        return m.clip(0.6f);
    }
    if (name == "crash") {
        Mix m(0.9f);
        m.noise(0, 0.9f, 1, {0.001f, 0.1f, 0.18f}, 0.35f);
        m.tone(0, 0.6f, 90, 0.8f, Wave::Sine, {0.002f, 0.1f, 0.25f}, 40);
        m.tone(0, 0.5f, 2900, 0.1f, Wave::Sine, {0.001f, 0.05f, 0.1f});
        return m.clip(0.8f);
    }
    if (name == "jingle_win") {
        Mix m(1.2f);
        const int notes[] = {72, 76, 79};
        for (int i = 0; i < 3; ++i) {
            float t = 0.13f * static_cast<float>(i);
            m.tone(t, 0.13f, midi(notes[i]), 0.5f, Wave::Triangle, {0.005f, 0.02f});
            m.tone(t, 0.13f, midi(notes[i] + 12), 0.15f, Wave::Sine, {0.005f, 0.02f});
        }
        // Enters at 0.39 s, when the three notes of 0.13 s are over, and ends at 1.19 s, just
        // inside the buffer.
        m.tone(0.39f, 0.8f, midi(84), 0.5f, Wave::Triangle, {0.005f, 0.2f, 0.5f});
        for (int n : notes) m.tone(0.39f, 0.8f, midi(n), 0.15f, Wave::Sine, {0.01f, 0.3f});
        return m.clip(0.6f);
    }
    if (name == "jingle_lose") {
        Mix m(1.9f);
        const int notes[] = {67, 66, 65};
        for (int i = 0; i < 3; ++i)
            m.tone(0.3f * static_cast<float>(i), 0.28f, midi(notes[i]), 0.5f, Wave::Square, {0.01f, 0.05f});
        // The 0 means no glide and is passed only to reach the vibrato, which bends the pitch by
        // 1.5% either way.
        m.tone(0.9f, 1.0f, midi(64), 0.5f, Wave::Square, {0.01f, 0.4f}, 0, 0.015f);
        return m.clip(0.55f);
    }
    if (name == "swish") {
        // A short rising breath of noise for a swerve.
        Mix m(0.16f);
        m.noise(0, 0.16f, 0.5f, {0.03f, 0.06f}, 0.25f, true);
        m.tone(0, 0.16f, 500, 0.2f, Wave::Sine, {0.01f, 0.06f}, 900);
        return m.clip(0.45f);
    }
    if (name == "levelup") {
        Mix m(0.5f);
        const int notes[] = {72, 76, 79, 84};
        for (int i = 0; i < 4; ++i)
            m.tone(0.08f * static_cast<float>(i), 0.2f, midi(notes[i]), 0.5f, Wave::Square, {0.003f, 0.05f, 0.1f});
        return m.clip(0.5f);
    }
    if (name == "music_zigzag") return music_zigzag();
    if (name == "music_menu") return music_menu();
    if (name == "music_drive") return music_drive();
    return nullptr;
}

// A sound needs both an entry here and a branch in make(): without the entry synthesise_clip()
// refuses the name, and without the branch it returns null. The count has to grow with the list.
constexpr std::array<std::string_view, 15> kNames{"click", "tick", "beep", "coin", "chime", "horn", "engine",
                                                  "crash", "jingle_win", "jingle_lose", "music_menu", "music_drive",
                                                  "swish", "levelup", "music_zigzag"};

}  // namespace

std::span<const std::string_view> synth_clip_names() { return kNames; }

std::shared_ptr<AudioClip> synthesise_clip(std::string_view name) {
    if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) return nullptr;
    auto clip = make(name);
    if (clip) clip->name = "synth/" + std::string(name);
    return clip;
}

}  // namespace platform
