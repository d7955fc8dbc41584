// Texture files are checked by their content before decoding: a file named .png must hold PNG
// data, and its header must declare at most 8192 x 8192 pixels.
#include "tests/render/render_fixture.hpp"

#include "platform/render/texture.hpp"

#include <stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

std::vector<unsigned char> png_header(std::uint32_t width, std::uint32_t height) {
    std::vector<unsigned char> b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<unsigned char>(v >> shift));
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

// An RLE true-colour TGA header declaring 65032 x 2295 pixels, 65 bytes in all.
std::vector<unsigned char> tga_bomb() {
    std::vector<unsigned char> b{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0xfe, 0xf7, 0x08, 32, 0x28};
    b.resize(65, 0xff);
    return b;
}

TEST(TextureFiles, WrongFormatsAndHugeSizesAreRefusedBeforeDecoding) {
    test::RenderWorld world;
    auto dir = std::filesystem::temp_directory_path() / ("kerbside-textures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "textures");
    world.engine.set_content_dir(dir);
    auto write = [&](const std::string& name, const std::vector<unsigned char>& bytes) {
        std::ofstream(dir / "textures" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("tga.png", tga_bomb());
    write("huge.png", png_header(16000, 16000));
    write("wide.png", png_header(8193, 1));
    write("short.png", {0x89, 'P', 'N'});
    const unsigned char pixel[4] = {10, 20, 30, 255};
    stbi_write_png((dir / "textures" / "good.png").c_str(), 1, 1, 4, pixel, 4);

    struct Case {
        const char* name;
        const char* problem;  // empty: loads
    };
    for (auto [name, problem] : {Case{"textures/tga.png", "not a PNG image"}, Case{"textures/huge.png", "16000 x 16000 pixels"},
                                 Case{"textures/wide.png", "8193 x 1 pixels"}, Case{"textures/short.png", "not a PNG image"},
                                 Case{"textures/good.png", ""}}) {
        std::string error;
        platform::PixelImage img = platform::load_texture_image(name, &error);
        if (*problem) {
            EXPECT_TRUE(img.empty()) << name;
            EXPECT_NE(error.find(name), std::string::npos) << "names the file: " << error;
            EXPECT_NE(error.find(problem), std::string::npos) << error;
        } else {
            ASSERT_EQ(img.width, 1) << name << ": " << error;
            EXPECT_EQ(img.rgba[2], 30);
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
