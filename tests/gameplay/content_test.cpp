/*
 * Loads the game's content and fails on resources that are named but cannot be found. Scenes come
 * from the scene table, templates and materials from the folders under kContent.
 * missing_resources() walks an object tree and adds one line per problem, while error_lines()
 * collects what was logged during loading and the first frames. Both lists are compared with an
 * empty one, so a failure reports the missing names together instead of stopping at the first.
 */
#include "tests/gameplay/fixture.hpp"

#include "platform/render/mesh.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/render/material.hpp"
#include "platform/render/sky.hpp"
#include "platform/render/texture.hpp"
#include "platform/ui/sprites.hpp"
#include "platform/ui/ui.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// True for names that end in "sprite", whatever the case of the letters: "offSprite" counts,
// "spriteSize" does not. The length is tested first because size() - 6 would wrap round for a
// shorter name.
bool names_a_sprite(const std::string& field) {
    std::string lower = field;
    // The character is taken as unsigned because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.size() >= 6 && lower.compare(lower.size() - 6, 6, "sprite") == 0;
}

// What an object and its whole tree name but cannot be had, switched-off objects included
// (their components only look their resources up when they are first switched on): meshes,
// textures and sprites by name, also the sprite names that components keep to swap in later.
void missing_resources(const platform::SceneObject& o, std::vector<std::string>& missing) {
    for (const auto& c : o.components()) {
        std::string error;
        if (auto* r = dynamic_cast<const platform::MeshRenderer*>(c.get())) {
            if (!platform::find_mesh(r->mesh, &error)) missing.push_back(o.path() + ": mesh: " + error);
            // An empty texture name means that there is no texture and is passed over. The mesh
            // above gets no such exception.
            if (!r->texture.empty() && !platform::texture_exists(r->texture, &error))
                missing.push_back(o.path() + ": texture: " + error);
        }
        if (auto* image = dynamic_cast<const platform::UiImage*>(c.get()))
            if (!platform::sprite_library().find(image->sprite, &error))
                missing.push_back(o.path() + ": sprite \"" + image->sprite + "\": " + error);
        for (const platform::FieldInfo& f : c->type().fields) {
            // The choice goes by field name, so a component that keeps a sprite name must end that
            // field's name in "sprite" to be checked here.
            if (f.kind != platform::FieldKind::String || !names_a_sprite(f.name)) continue;
            platform::Value value = f.get(*c);
            // Points into value, which therefore has to stay alive while name is used.
            const std::string* name = value.as<std::string>();
            if (name && !name->empty() && !platform::sprite_library().find(*name, &error))
                missing.push_back(o.path() + ": " + c->type().name + "." + f.name + " \"" + *name + "\": " + error);
        }
    }
    for (const platform::SceneObject* child : o.children()) missing_resources(*child, missing);
}

// Returns the error lines logged since the cursor. Callers take the cursor right before loading,
// so errors from an earlier scene or template are not counted again.
std::vector<std::string> error_lines(platform::LogCursor& since) {
    std::vector<std::string> errors;
    for (const auto& line : platform::log_lines_since(since))
        if (line.level == platform::LogLevel::error) errors.push_back(line.text);
    return errors;
}

const std::filesystem::path kContent = KERBSIDE_SOURCE_CONTENT;

TEST(Content, EverySceneOfTheTableLoadsAndStartsWithEveryResourceItNames) {
    test::GameWorld world;
    // The call returns an error on failure, so false means success. The check for an empty table
    // matters too, as the loop below would pass without trying a scene.
    ASSERT_FALSE(world.engine.load_scene_table());
    ASSERT_FALSE(world.engine.scene_table().empty());
    for (const platform::SceneEntry& entry : world.engine.scene_table()) {
        SCOPED_TRACE("scene " + entry.name + " (" + entry.file + ")");
        auto log = platform::log_cursor_now();
        auto err = world.engine.load_scene_now(entry);
        ASSERT_FALSE(err) << err->message();
        // Loading alone is not enough: the frames let components start up and log what they fail
        // to find.
        world.frames(2);
        EXPECT_EQ(error_lines(log), std::vector<std::string>{});
        std::vector<std::string> missing;
        for (const platform::SceneObject* root : world.engine.active_scene().roots()) missing_resources(*root, missing);
        EXPECT_EQ(missing, std::vector<std::string>{});
    }
}

TEST(Content, EveryTemplateAndMaterialLoadsWithEveryResourceItNames) {
    test::GameWorld world;
    // Counts the templates tried, so that an empty folder fails the test instead of passing with
    // nothing checked.
    int templates = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(kContent / "templates")) {
        if (file.path().extension() != ".json") continue;
        // The load name is the path below the folder, without extension and with forward slashes:
        // templates/cars/car1.json becomes "cars/car1".
        std::string path = file.path().lexically_relative(kContent / "templates").replace_extension().generic_string();
        SCOPED_TRACE("template " + path);
        auto log = platform::log_cursor_now();
        platform::DataError error;
        platform::SceneObject* original = world.engine.load_template(path, &error);
        ASSERT_TRUE(original) << error.message();
        // A copy in the scene runs the components' own look-ups of what they need.
        world.engine.instantiate(*original);
        world.frames(1);
        EXPECT_EQ(error_lines(log), std::vector<std::string>{});
        std::vector<std::string> missing;
        missing_resources(*original, missing);
        EXPECT_EQ(missing, std::vector<std::string>{});
        ++templates;
    }
    EXPECT_GT(templates, 0) << "no templates found under " << kContent;

    for (const auto& file : std::filesystem::recursive_directory_iterator(kContent / "materials")) {
        if (file.path().extension() != ".json") continue;
        std::string path = file.path().lexically_relative(kContent / "materials").replace_extension().generic_string();
        std::string sky_error, material_error;
        // A file may be a sky or an ordinary material, and one loader accepting it is enough. The
        // second loader runs only if the first refuses, and a failure prints both errors, since
        // either may be the one that explains it.
        bool loads = platform::load_sky_material(path, &sky_error) || platform::load_material(path, &material_error);
        EXPECT_TRUE(loads) << "material " << path << ": " << sky_error << "; " << material_error;
    }
}

}  // namespace
