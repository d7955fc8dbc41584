#pragma once
// Sprites by name: pictures made in code, and PNG files under content/sprites.
#include "platform/render/overlay.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {

struct Sprite {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom
    float border = 0;                // nine-slice border in sprite pixels; 0 stretches the whole picture
    bool plain_white = false;        // drawn with the overlay's built-in white texture
    bool made_in_code = false;
    TextureId texture = 0;           // on the current overlay, once uploaded
    bool uploaded = false;
};

class SpriteLibrary {
public:
    // The sprite, made or loaded on first use; nullptr (and `error`) when there is none.
    Sprite* find(const std::string& name, std::string* error = nullptr);
    // Whether a missing sprite still has to be logged (true once per name).
    bool first_report(const std::string& name) { return reported_.insert(name).second; }
    // Textures belong to one overlay; a new overlay needs them uploaded again.
    void forget_textures();

private:
    std::map<std::string, std::unique_ptr<Sprite>, std::less<>> sprites_;
    std::map<std::string, std::string, std::less<>> failed_;  // name -> why
    std::set<std::string, std::less<>> reported_;
    std::filesystem::path content_dir_;  // where the files were read from
};

// The process's sprites (code sprites are the same for every engine; files are read from the
// running engine's content folder).
SpriteLibrary& sprite_library();

// Whether a sprite name is safe to turn into a path under content/sprites.
bool valid_sprite_name(const std::string& name);

}  // namespace platform
