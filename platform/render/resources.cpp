// Loading of Material and SkyMaterial resources from JSON files under content/materials.
#include "platform/render/material.hpp"
#include "platform/render/resources.hpp"
#include "platform/render/sky.hpp"

#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

namespace platform {

namespace {

using json = nlohmann::json;

// Thrown by the field readers below and caught in read_keys, which turns it into the error text.
// The place is a path into the document such as "/color/2"; it is empty when the document itself
// has the wrong type.
struct BadField {
    std::string place;
    std::string problem;
};

// Integers pass as well as decimals. The range is tested on the double, before narrowing, so a
// value too large for a float is turned down and not converted.
float number(const json& j, const std::string& place, float lo, float hi) {
    if (!j.is_number()) throw BadField{place, "expected a number"};
    double d = j.get<double>();
    if (!std::isfinite(d) || d < lo || d > hi)
        throw BadField{place, fmt::format("number {} outside the accepted range {} to {}", d, lo, hi)};
    return static_cast<float>(d);
}

// Takes two forms. "#ff8000" gives 1, 128/255 = 0.502, 0 and alpha 1, since a missing alpha means
// opaque. The array form lets the colour channels go up to 64, so a colour may be brighter than 1,
// while alpha stays within 0 to 1.
Color color(const json& j, const std::string& place) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        bool ok = (s.size() == 7 || s.size() == 9) && s[0] == '#';
        // Checking every digit first keeps std::stoi below from throwing or stopping short at a
        // bad character. The cast matters because std::isxdigit is undefined for a negative char.
        for (std::size_t i = 1; ok && i < s.size(); ++i) ok = std::isxdigit(static_cast<unsigned char>(s[i])) != 0;
        if (!ok) throw BadField{place, "invalid colour \"" + s + "\" (expected \"#rrggbb\" or \"#rrggbbaa\")"};
        auto hex = [&](std::size_t at) { return static_cast<float>(std::stoi(s.substr(at, 2), nullptr, 16)) / 255.0f; };
        return {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.0f};
    }
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) throw BadField{place, "expected \"#rrggbb\" or [r, g, b, a]"};
    return {number(j[0], place + "/0", 0, 64), number(j[1], place + "/1", 0, 64), number(j[2], place + "/2", 0, 64),
            j.size() == 4 ? number(j[3], place + "/3", 0, 1) : 1.0f};
}

Vec2 vec2(const json& j, const std::string& place) {
    if (!j.is_array() || j.size() != 2) throw BadField{place, "expected [x, y]"};
    return {number(j[0], place + "/0", -1e6f, 1e6f), number(j[1], place + "/1", -1e6f, 1e6f)};
}

bool boolean(const json& j, const std::string& place) {
    if (!j.is_boolean()) throw BadField{place, "expected true or false"};
    return j.get<bool>();
}

std::string string(const json& j, const std::string& place) {
    if (!j.is_string()) throw BadField{place, "expected a string"};
    return j.get<std::string>();
}

// Reads a flat JSON object key by key; an unknown key is an error so that typos are caught.
using KeyReaders = std::map<std::string, std::function<void(const json&, const std::string&)>, std::less<>>;

// Walks the keys of the document and not the readers, so a key left out keeps the field's default.
// The first bad key stops the walk with earlier fields already written, so after a false result
// the caller has to drop the half-filled object.
bool read_keys(const json& doc, const KeyReaders& readers, const std::string& file, std::string& error) {
    try {
        if (!doc.is_object()) throw BadField{"", "expected a JSON object"};
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            auto r = readers.find(it.key());
            if (r == readers.end()) throw BadField{"/" + it.key(), "unknown key"};
            r->second(it.value(), "/" + it.key());
        }
    } catch (const BadField& b) {
        // With a place the text reads like "content/materials/a.json: /color/0: expected a
        // number"; without one the middle part is left out.
        error = file + (b.place.empty() ? "" : ": " + b.place) + ": " + b.problem;
        return false;
    }
    return true;
}

// With no engine running, the folder is looked up relative to the working directory.
std::filesystem::path content_dir() {
    return Engine::exists() ? Engine::current().content_dir() : std::filesystem::path("content");
}

// A weak cache so that one path gives one shared resource while anything holds it.
template <class T>
std::shared_ptr<T> cached(const std::string& key, const std::function<std::shared_ptr<T>()>& make) {
    // These statics exist once per T, so materials and sky materials have separate locks and maps,
    // and the same key can stand in both. The lock is held while make runs: two threads asking for
    // one path cannot load it twice, but make must not ask for another resource of the same T, as
    // the mutex is not recursive.
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<T>> cache;
    std::lock_guard lock(mutex);
    // Looking up a new key leaves an empty entry, which locks to null just like one whose resource
    // has been released; both lead to a load.
    if (auto hit = cache[key].lock()) return hit;
    auto made = make();
    // A failure is not remembered, so the next request reads the file again and can succeed once
    // it has been corrected.
    if (made) cache[key] = made;
    return made;
}

// The path is checked before it is joined to a folder. The cache key is the joined file path and
// not the name asked for, so on systems with "/" as separator "sky_day" and
// "materials/sky_day.json" share one resource. The error is written only on failure.
template <class T>
std::shared_ptr<T> load_json_resource(const std::string& path, std::string& error,
                                      const std::function<KeyReaders(T&)>& readers_for) {
    if (!safe_content_path(path)) {
        error = "invalid resource path \"" + path + "\"";
        return nullptr;
    }
    std::filesystem::path file = resource_file(path, "materials", ".json");
    return cached<T>(file.string(), [&]() -> std::shared_ptr<T> {
        std::ifstream in(file);
        if (!in) {
            error = file.string() + ": no such file";
            return nullptr;
        }
        // With exceptions turned off, malformed text comes back as a discarded value, which the
        // next test catches.
        json doc = json::parse(in, nullptr, false);
        if (doc.is_discarded()) {
            error = file.string() + ": invalid JSON";
            return nullptr;
        }
        // Starts from the defaults of T. The readers refer to this object and are gone when
        // read_keys returns; on failure the object goes too, and the cache never sees it.
        auto value = std::make_shared<T>();
        if (!read_keys(doc, readers_for(*value), file.string(), error)) return nullptr;
        return value;
    });
}

// The readers write straight into m, so m must outlive the returned map. The texture is stored as
// a name only; whether such a texture exists is not checked here.
KeyReaders material_readers(Material& m) {
    return {
        {"color", [&](const json& j, const std::string& p) { m.color = color(j, p); }},
        {"texture", [&](const json& j, const std::string& p) { m.texture = string(j, p); }},
        {"texture_offset", [&](const json& j, const std::string& p) { m.texture_offset = vec2(j, p); }},
        {"texture_scale", [&](const json& j, const std::string& p) { m.texture_scale = vec2(j, p); }},
        {"transparent", [&](const json& j, const std::string& p) { m.transparent = boolean(j, p); }},
        {"emissive", [&](const json& j, const std::string& p) { m.emissive = color(j, p); }},
        {"emissive_intensity", [&](const json& j, const std::string& p) { m.emissive_intensity = number(j, p, 0, 8); }},
    };
}

KeyReaders sky_readers(SkyMaterial& s) {
    // Each helper makes a reader bound to one field of s. The limits in num are captured by value
    // because its parameters are gone by the time the reader runs.
    auto col = [](Color& c) { return [&c](const json& j, const std::string& p) { c = color(j, p); }; };
    auto num = [](float& f, float lo, float hi) {
        return [&f, lo, hi](const json& j, const std::string& p) { f = number(j, p, lo, hi); };
    };
    // Fields are checked one at a time and not against each other: a fog_end at or below fog_start
    // is accepted, and means no fog.
    return {
        {"zenith", col(s.zenith)},
        {"horizon", col(s.horizon)},
        {"ground", col(s.ground)},
        {"gradient", num(s.gradient, 0.05f, 8)},
        {"sun_elevation", num(s.sun_elevation, -90, 90)},
        {"sun_azimuth", num(s.sun_azimuth, -360, 360)},
        {"sun_color", col(s.sun_color)},
        {"sun_intensity", num(s.sun_intensity, 0, 8)},
        {"sun_size", num(s.sun_size, 0, 20)},
        {"moon", [&](const json& j, const std::string& p) { s.moon = boolean(j, p); }},
        {"shadow_strength", num(s.shadow_strength, 0, 1)},
        {"stars", num(s.stars, 0, 1)},
        {"ambient_sky", col(s.ambient_sky)},
        {"ambient_ground", col(s.ambient_ground)},
        {"fog_color", col(s.fog_color)},
        {"fog_start", num(s.fog_start, 0, 1e6f)},
        {"fog_end", num(s.fog_end, 0, 1e6f)},
    };
}

}  // namespace

// The list of allowed characters also shuts out backslashes and colons, so Windows separators and
// drive letters do not get through.
bool safe_content_path(std::string_view p) {
    if (p.empty() || p.front() == '/' || p.size() > 200) return false;
    for (char c : p)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '.' || c == ' '))
            return false;
    // Each part between slashes is tested on its own. "a//b" and "a/" fail on an empty part and
    // "a/../b" on "..", while "a..b" passes because only a whole part counts.
    std::size_t start = 0;
    while (true) {
        auto end = p.find('/', start);
        std::string_view part = p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// Does no checking of its own, so callers run safe_content_path first. A path that is nothing but
// the extension does not count as having one and gets the folder and a second extension.
std::filesystem::path resource_file(const std::string& path, std::string_view folder, std::string_view extension) {
    // "Node/Trans" names content/<folder>/Node/Trans<extension>; a path with the extension is taken
    // from the content folder as it stands.
    if (path.size() > extension.size() && path.compare(path.size() - extension.size(), extension.size(), extension) == 0)
        return content_dir() / path;
    return content_dir() / folder / (path + std::string(extension));
}

// For elevation 50 and azimuth 30 this gives about (0.32, 0.77, 0.56). The cosine of the elevation
// shortens the horizontal part, which keeps the length at 1.
Vec3 SkyMaterial::sun_direction() const {
    float el = glm::radians(sun_elevation), az = glm::radians(sun_azimuth);
    return {std::sin(az) * std::cos(el), std::sin(el), std::cos(az) * std::cos(el)};
}

// When given, error is overwritten on every call and ends up empty on success, also when the
// material came from the cache.
Asset<Material> load_material(const std::string& path, std::string* error) {
    std::string err;
    auto m = load_json_resource<Material>(path, err, material_readers);
    if (error) *error = err;
    return m ? Asset<Material>(path, m) : Asset<Material>();
}

Asset<SkyMaterial> load_sky_material(const std::string& path, std::string* error) {
    std::string err;
    auto s = load_json_resource<SkyMaterial>(path, err, sky_readers);
    if (error) *error = err;
    return s ? Asset<SkyMaterial>(path, s) : Asset<SkyMaterial>();
}

// The registry holds loaders for different types behind one signature, hence the cast to a void
// pointer. A shared_ptr keeps its original deleter through the cast, so each resource is still
// destroyed as its own type.
void register_render_resource_loaders() {
    auto& r = Registry::instance();
    r.add_asset_loader(typeid(Material), "material", [](const std::string& path, std::string& error) {
        return std::static_pointer_cast<void>(load_material(path, &error).shared());
    });
    r.add_asset_loader(typeid(SkyMaterial), "sky material", [](const std::string& path, std::string& error) {
        return std::static_pointer_cast<void>(load_sky_material(path, &error).shared());
    });
}

}  // namespace platform
