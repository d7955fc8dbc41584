/*
 * Turns a clip path into shared 16-bit samples, computed by the synthesiser for "synth/" names and
 * read from a sound file in the content folder otherwise. load_audio_clip() holds one lock
 * throughout, looks in the cache before loading and stores only successes, so repeated requests
 * share one clip and a failed one is tried again.
 */
#include "platform/audio/audio.hpp"

#include <sndfile.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace platform {

namespace {

// Ten minutes of stereo: anything longer is not a game sound.
constexpr sf_count_t kMaxFrames = 44100LL * 60 * 10;

std::shared_ptr<AudioClip> read_sound_file(const std::filesystem::path& file, const std::string& name, std::string& error) {
    // In read mode sf_open expects the format field to be zero beforehand.
    SF_INFO info{};
    SNDFILE* f = sf_open(file.string().c_str(), SFM_READ, &info);
    if (!f) {
        // A failed open leaves no handle; passing null asks libsndfile for the error of that open.
        error = file.string() + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{f};
    if (info.channels < 1 || info.channels > 2) {
        error = file.string() + ": " + std::to_string(info.channels) + " channels (mono or stereo only)";
        return nullptr;
    }
    if (info.samplerate < 8000 || info.samplerate > 192000) {
        error = file.string() + ": sample rate " + std::to_string(info.samplerate) + " Hz is out of range";
        return nullptr;
    }
    // This also bounds the allocation below: 26,460,000 stereo frames take about 106 MB as 16-bit
    // samples.
    if (info.frames <= 0 || info.frames > kMaxFrames) {
        error = file.string() + (info.frames <= 0 ? ": no sound in the file" : ": longer than ten minutes");
        return nullptr;
    }
    auto clip = std::make_shared<AudioClip>();
    clip->name = name;
    clip->channels = info.channels;
    clip->sample_rate = info.samplerate;
    clip->samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    // libsndfile converts any sample format (float, 24-bit, Vorbis) to 16-bit here.
    sf_count_t got = sf_readf_short(f, clip->samples.data(), info.frames);
    if (got <= 0) {
        error = file.string() + ": cannot read the samples (" + sf_strerror(f) + ")";
        return nullptr;
    }
    // The read may yield fewer frames than the header promised; cutting the tail keeps the zeros
    // from resize() from playing as silence.
    clip->samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
    return clip;
}

std::mutex g_mutex;
std::map<std::string, std::shared_ptr<AudioClip>, std::less<>>& cache() {
    static std::map<std::string, std::shared_ptr<AudioClip>, std::less<>> c;
    return c;
}

}  // namespace

std::shared_ptr<AudioClip> load_audio_clip(const std::string& path, std::string* error) {
    auto fail = [&](std::string message) -> std::shared_ptr<AudioClip> {
        if (error) *error = std::move(message);
        return nullptr;
    };
    std::lock_guard lock(g_mutex);  // scene files may be read on a loading thread
    if (path.starts_with("synth/")) {
        if (auto it = cache().find(path); it != cache().end()) return it->second;
        auto clip = synthesise_clip(std::string_view(path).substr(6));
        if (!clip) {
            std::string names;
            for (auto n : synth_clip_names()) names += (names.empty() ? "" : ", ") + std::string(n);
            return fail("no synthesised clip \"" + path.substr(6) + "\" (there are " + names + ")");
        }
        clip->name = path;
        cache()[path] = clip;
        return clip;
    }
    // Any ".." is refused, even inside a file name such as "a..b.wav".
    if (path.empty() || path.front() == '/' || path.find("..") != std::string::npos)
        return fail("not a path under the content folder");
    std::filesystem::path dir = Engine::exists() ? Engine::current().content_dir() : std::filesystem::path("content");
    std::filesystem::path file = dir / path;
    // .wav wins when both files exist. With neither, the bare name is tried as it stands.
    if (!file.has_extension()) {
        for (const char* ext : {".wav", ".ogg"}) {
            std::filesystem::path candidate = file;
            candidate += ext;
            if (std::filesystem::exists(candidate)) {
                file = candidate;
                break;
            }
        }
    }
    // Files are kept by where they were read from: another content folder is another clip.
    std::string key = file.lexically_normal().string();
    // "door" and "door.wav" can meet in one entry here, and the clip keeps the name of the first
    // request. A hit skips the disk, so a file changed since then is not read again.
    if (auto it = cache().find(key); it != cache().end()) return it->second;
    if (!std::filesystem::is_regular_file(file)) return fail(file.string() + ": no such file");
    std::string why;
    auto clip = read_sound_file(file, path, why);
    if (!clip) return fail(why);
    cache()[key] = clip;
    return clip;
}

}  // namespace platform
