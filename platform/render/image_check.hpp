#pragma once
// Checks an image file by its content before anything decodes it: a file named .png must hold
// PNG data, and its header must declare a size a texture may have. A decoder trusts the declared
// size and allocates for it, so a few bytes could otherwise ask for gigabytes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace platform {

// The largest width and height of a texture or sprite read from a file, in pixels.
inline constexpr int kMaxImageSide = 8192;

// True when `file` starts with the PNG signature and an image header of at most
// kMaxImageSide x kMaxImageSide pixels; otherwise false and `error` (naming the file).
inline bool check_png_file(const std::filesystem::path& file, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = file.string() + ": " + why;
        return false;
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot be read");
    std::array<unsigned char, 24> head{};
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (in.gcount() < 8 || !std::equal(kSignature, kSignature + 8, head.begin()))
        return fail("not a PNG image (its content does not start with the PNG signature)");
    if (in.gcount() < 24 || head[12] != 'I' || head[13] != 'H' || head[14] != 'D' || head[15] != 'R')
        return fail("not a PNG image (no image header after the signature)");
    auto be32 = [&](std::size_t at) {
        return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 |
               std::uint32_t{head[at + 3]};
    };
    std::uint32_t width = be32(16), height = be32(20);
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
        return fail(std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the " +
                    std::to_string(kMaxImageSide) + " x " + std::to_string(kMaxImageSide) + " an image may have");
    return true;
}

}  // namespace platform
