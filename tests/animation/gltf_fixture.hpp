#pragma once
// A small skinned figure written as a glTF text file with its buffer embedded: hips and a left
// leg (thigh, shin, foot) with the humanoid bone names, one triangle per bone, and clips:
// "idle" (a still loop), "walk" (a 1 s loop whose hips travel 1 m forward), "jump" (a 0.5 s
// one-shot raising the hips). Tests change the JSON to make broken files.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fixture {

using json = nlohmann::json;

inline std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = bytes[i] << 16;
        if (i + 1 < bytes.size()) n |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += a[(n >> 18) & 63];
        out += a[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? a[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? a[n & 63] : '=';
    }
    return out;
}

class Gltf {
public:
    json doc;
    std::vector<std::uint8_t> bin;

    // An accessor of floats: `width` components per element (1 scalar, 3 vec3, 4 vec4, 16 mat4).
    int floats(const std::vector<float>& v, int width) {
        static const char* types[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
        std::size_t offset = bin.size();
        bin.resize(offset + v.size() * 4);
        std::memcpy(bin.data() + offset, v.data(), v.size() * 4);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", v.size() * 4}});
        doc["accessors"].push_back({{"bufferView", doc["bufferViews"].size() - 1},
                                    {"componentType", 5126},
                                    {"count", v.size() / width},
                                    {"type", width == 16 ? "MAT4" : types[width]}});
        return static_cast<int>(doc["accessors"].size() - 1);
    }
    int shorts(const std::vector<std::uint16_t>& v, int width) {
        static const char* types[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
        std::size_t offset = bin.size();
        bin.resize(offset + v.size() * 2 + (v.size() % 2) * 2);
        std::memcpy(bin.data() + offset, v.data(), v.size() * 2);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", v.size() * 2}});
        doc["accessors"].push_back({{"bufferView", doc["bufferViews"].size() - 1},
                                    {"componentType", 5123},
                                    {"count", v.size() / width},
                                    {"type", types[width]}});
        return static_cast<int>(doc["accessors"].size() - 1);
    }

    std::string text() const {
        json d = doc;
        d["buffers"] = json::array({{{"byteLength", bin.size()},
                                      {"uri", "data:application/octet-stream;base64," + base64(bin)}}});
        return d.dump();
    }
    void write(const std::filesystem::path& file) const { std::ofstream(file) << text(); }
};

// A file of this process's own in the temporary folder: ctest runs the cases of one suite in
// parallel processes, and two of them writing one file would read each other's half-written copy.
inline std::filesystem::path temp_file(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("kerbside-animation-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

// Hips at 1 m, thigh 0.45 m, shin 0.45 m, with a slight knee bend so the knee knows which way to go.
inline Gltf figure() {
    Gltf g;
    g.doc = {{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"accessors", json::array()}, {"bufferViews", json::array()}};
    g.doc["nodes"] = json::array({
        {{"name", "Hips"}, {"translation", {0, 1, 0}}, {"children", {1}}},
        {{"name", "LeftUpperLeg"}, {"translation", {0.1, -0.05, 0}}, {"children", {2}}},
        {{"name", "LeftLowerLeg"}, {"translation", {0, -0.45, 0.02}}, {"children", {3}}},
        {{"name", "LeftFoot"}, {"translation", {0, -0.45, -0.02}}},
        {{"name", "Body"}, {"mesh", 0}, {"skin", 0}},
    });
    g.doc["scenes"] = json::array({{{"nodes", {0, 4}}}});
    std::vector<float> pos, wts;
    std::vector<std::uint16_t> jts;
    for (int b = 0; b < 4; ++b) {
        float y = 1.0f - 0.3f * b;
        for (float x : {-0.1f, 0.1f, 0.0f}) {
            pos.insert(pos.end(), {x, y, x == 0.0f ? 0.1f : 0.0f});
            jts.insert(jts.end(), {static_cast<std::uint16_t>(b), 0, 0, 0});
            wts.insert(wts.end(), {2, 0, 0, 0});  // not normalised: the reader scales weights to sum 1
        }
    }
    int p = g.floats(pos, 3), j = g.shorts(jts, 4), w = g.floats(wts, 4);
    g.doc["meshes"] = json::array({{{"primitives", {{{"attributes", {{"POSITION", p}, {"JOINTS_0", j}, {"WEIGHTS_0", w}}},
                                                      {"material", 0}}}}}});
    g.doc["materials"] = json::array({{{"pbrMetallicRoughness", {{"baseColorFactor", {0.2, 0.4, 0.8, 1}}}}}});
    g.doc["skins"] = json::array({{{"joints", {0, 1, 2, 3}}}});

    auto clip = [&](const std::string& name, std::vector<float> times, std::vector<float> hips, bool loop) {
        int in = g.floats(times, 1), out = g.floats(hips, 3);
        json a = {{"name", name},
                  {"samplers", {{{"input", in}, {"output", out}}}},
                  {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}};
        if (!loop) a["extras"] = {{"loop", false}};
        g.doc["animations"].push_back(a);
    };
    clip("idle", {0, 1}, {0, 1, 0, 0, 1, 0}, true);
    clip("walk", {0, 1}, {0, 1, 0, 0, 1, 1}, true);
    clip("jump", {0, 0.5f}, {0, 1, 0, 0, 1.5f, 0}, false);
    return g;
}

}  // namespace fixture
