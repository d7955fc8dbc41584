// Resources from outside (material and sky files, meshes, textures named in scenes): loaded
// when good, a clear message naming the file, place and problem when not.
#include "tests/render/render_fixture.hpp"

#include "platform/render/mesh.hpp"
#include "platform/render/texture.hpp"

#include <filesystem>
#include <fstream>

namespace {

// Sets the content folder before a test body runs. The loaders called below take only a name and
// no engine, so they depend on this having been done.
struct ContentTest : ::testing::Test {
    ContentTest() { world.engine.set_content_dir(std::string(KERBSIDE_TEST_DATA) + "/data/content"); }
    test::RenderWorld world;
};

TEST_F(ContentTest, MaterialAndSkyFilesWithErrorsNameFilePlaceAndProblem) {
    struct Case {
        bool sky;
        const char* path;
        // Usually one part says where and the other what is wrong; both are searched for
        // separately, so the wording between them may change.
        const char* expected[2];  // both appear in the message
    };
    const Case cases[] = {
        {false, "missing", {"materials/missing.json", "no such file"}},
        {false, "bad_json", {"bad_json.json", "invalid JSON"}},
        {false, "bad_key", {"/colour", "unknown key"}},
        {false, "bad_colour", {"/color", "invalid colour \"#ff00\""}},
        {false, "bad_range", {"/emissive_intensity", "outside the accepted range"}},
        {false, "../secrets", {"invalid resource path", "../secrets"}},
        {true, "sky_bad", {"/sun_elevation", "outside the accepted range"}},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a message left by an earlier failure cannot satisfy the checks of
        // this one.
        std::string error;
        // Both results are reduced to bool so that the two loaders can share one conditional
        // expression.
        bool loaded = c.sky ? static_cast<bool>(platform::load_sky_material(c.path, &error))
                            : static_cast<bool>(platform::load_material(c.path, &error));
        EXPECT_FALSE(loaded) << c.path;
        for (const char* part : c.expected) EXPECT_NE(error.find(part), std::string::npos) << c.path << ": " << error;
    }
    std::string error;
    // A valid file after the rejected ones shows that the loader does not simply refuse
    // everything.
    auto sky = platform::load_sky_material("sky_dark", &error);
    ASSERT_TRUE(sky) << error;
    EXPECT_TRUE(sky->moon);
    EXPECT_EQ(sky->stars, 1.0f);
}

TEST_F(ContentTest, OnePathGivesOneSharedMaterial) {
    // B also sets a green colour of its own, while the file both objects name is red; the checks
    // below depend on that conflict.
    world.add(R"({ "objects": [
        { "name": "A", "components": [ { "type": "MeshRenderer", "fields": { "material": "good" } } ] },
        { "name": "B", "components": [ { "type": "MeshRenderer", "fields": { "material": "good", "color": "#00ff00" } } ] } ] })");
    auto* a = world.engine.find("A")->get_component<platform::MeshRenderer>();
    auto* b = world.engine.find("B")->get_component<platform::MeshRenderer>();
    ASSERT_TRUE(a->material);
    EXPECT_EQ(a->material.get(), b->material.get());
    EXPECT_EQ(b->effective_material().color, (platform::Color{1, 0, 0, 1})) << "the shared material wins over own fields";
    // Written through A's pointer and read through B, which shows that B holds the same object and
    // no copy made at load time.
    a->material->color = {0, 0, 1, 1};
    EXPECT_EQ(b->effective_material().color, (platform::Color{0, 0, 1, 1})) << "recolouring it recolours both";
    EXPECT_EQ(a->effective_material().texture_scale, (platform::Vec2{2, 3}));

    auto& copy = world.engine.instantiate(*world.engine.find("A"));
    EXPECT_EQ(copy.get_component<platform::MeshRenderer>()->material.get(), a->material.get()) << "copies share it too";
}

TEST_F(ContentTest, SceneFilesNamingBadResourcesFailSoftOrLoudly) {
    // A missing material file is an error of the scene file itself.
    auto err = world.engine.add_scene_text(
        R"({ "objects": [ { "components": [ { "type": "MeshRenderer", "fields": { "material": "missing" } } ] } ] })",
        "street.json");
    // Stops the test when there is no error, since the lines below dereference it.
    ASSERT_TRUE(err);
    EXPECT_NE(err->message().find("street.json"), std::string::npos) << err->message();
    // The object has no name, so the place is given by position: first object, first component,
    // then the field.
    EXPECT_NE(err->message().find("/objects/0/components/0/fields/material"), std::string::npos) << err->message();
    EXPECT_NE(err->message().find("cannot load material"), std::string::npos) << err->message();

    // Unknown meshes and textures are logged with the object's path; the rest of the scene runs.
    auto cursor = platform::log_cursor_now();
    // Three renderers, each with a different bad resource: an unknown primitive, an absent texture
    // and a mesh file with a faulty face. The scene text itself is valid, and the camera gives the
    // frames a view.
    world.add(R"({ "objects": [ { "name": "Street", "children": [
        { "name": "Lamp", "components": [ { "type": "MeshRenderer", "fields": { "mesh": "cone" } } ] },
        { "name": "Sign", "components": [ { "type": "MeshRenderer", "fields": { "texture": "textures/none.png" } } ] },
        { "name": "Arrow", "components": [ { "type": "MeshRenderer", "fields": { "mesh": "meshes/broken.obj" } } ] } ] },
        { "name": "Eye", "position": [0, 0, -5], "components": [ { "type": "Camera" } ] } ] })");
    // Two frames are needed to notice repetition: an error logged on each frame would make six
    // lines instead of three.
    world.engine.run_frames(2, 1.0f / 60);
    std::vector<std::string> errors;
    for (const auto& line : platform::log_lines_since(cursor))
        if (line.level == platform::LogLevel::error) errors.push_back(line.text);
    // Guards the indexing below, which also expects the errors in scene order: Lamp, Sign, Arrow.
    ASSERT_EQ(errors.size(), 3u) << "one line each, not one per frame";
    EXPECT_NE(errors[0].find("Street/Lamp"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("unknown mesh \"cone\""), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("Street/Sign"), std::string::npos) << errors[1];
    EXPECT_NE(errors[1].find("textures/none.png: no such file"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("broken.obj: line 3: face index out of range"), std::string::npos) << errors[2];
    // Without a mesh there is nothing to draw, so Lamp is not visible; Sign lacks only its texture
    // and still is.
    EXPECT_FALSE(world.engine.find("Street/Lamp")->get_component<platform::MeshRenderer>()->is_visible());
    EXPECT_TRUE(world.engine.find("Street/Sign")->get_component<platform::MeshRenderer>()->is_visible());
}

TEST_F(ContentTest, PrimitivesAndMeshFilesHaveTheirDocumentedSizes) {
    struct Case {
        const char* mesh;
        platform::Vec3 size;
    };
    // Sizes are full extents along x, y and z, not half extents or radii. Plane and quad have a
    // zero on their flat axis, which the tolerance check also covers.
    for (auto [mesh, size] : {Case{"box", {1, 1, 1}}, Case{"sphere", {1, 1, 1}}, Case{"cylinder", {1, 2, 1}},
                              Case{"capsule", {1, 2, 1}}, Case{"plane", {10, 0, 10}}, Case{"quad", {1, 1, 0}},
                              Case{"meshes/tri.obj", {1, 1, 0}}}) {
        const platform::MeshData* m = platform::find_mesh(mesh);
        ASSERT_TRUE(m) << mesh;
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(m->bounds.size()[axis], size[axis], 1e-4f) << mesh << " axis " << axis;
        // Every triangle faces outwards: its winding agrees with its vertex normals.
        for (std::size_t i = 0; i + 2 < m->indices.size(); i += 3) {
            const auto& a = m->vertices[m->indices[i]];
            const auto& b = m->vertices[m->indices[i + 1]];
            const auto& c = m->vertices[m->indices[i + 2]];
            // The cross product of two edges points to the side from which the corners run
            // counter-clockwise, and its length is twice the triangle's area.
            platform::Vec3 n = glm::cross(b.position - a.position, c.position - a.position);
            // A collapsed triangle has almost no area and so no usable direction; testing its sign
            // would only measure rounding.
            if (glm::length(n) < 1e-7f) continue;  // the poles of a sphere
            // The sum of the corner normals stands for the face's outward side. For corners
            // (0,0,0), (1,0,0), (0,1,0) with normals along +z, n is (0,0,1) and the product is 3.
            ASSERT_GT(glm::dot(n, a.normal + b.normal + c.normal), 0) << mesh << " triangle " << i / 3;
        }
    }
}

}  // namespace

namespace {

// The car bodies made by the offline tool: every file loads, carries its own normals (unit
// length, as written) and faces outwards; a face that came out inside-out would show as a hole.
TEST(CarModelFiles, LoadWithOutwardFacesAndTheirOwnNormals) {
    test::RenderWorld world;
    // Uses the source content folder rather than the test data, so the models checked are the ones
    // kept with the program.
    world.engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    const std::filesystem::path models = std::filesystem::path(KERBSIDE_SOURCE_CONTENT) / "models";
    int files = 0;
    // Goes into subfolders too, and throws if the folder does not exist, which fails the test.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(models)) {
        if (entry.path().extension() != ".obj") continue;
        ++files;
        // Builds the name as find_mesh expects it: relative to the content folder and with forward
        // slashes on every platform.
        std::string name = "models/" + std::filesystem::relative(entry.path(), models).generic_string();
        std::string error;
        const platform::MeshData* m = platform::find_mesh(name, &error);
        ASSERT_TRUE(m) << error;
        std::ifstream in(entry.path());
        std::size_t faces = 0;
        // The space after the f keeps other lines that begin with that letter out of the count;
        // the comparison adds 1 or 0.
        for (std::string line; std::getline(in, line);) faces += line.starts_with("f ");
        // A four-sided face split in two would give 6 indices for one line, so 100 faces with one
        // such among them yield 303 instead of 300.
        EXPECT_EQ(m->indices.size(), faces * 3) << name << ": every face a triangle";
        for (const auto& v : m->vertices) ASSERT_NEAR(glm::length(v.normal), 1, 2e-3f) << name << ": normal from the file";
        int inward = 0;
        // Written as i + 2 < size because the size is unsigned: size - 2 would wrap round to a
        // huge number for an empty mesh.
        for (std::size_t i = 0; i + 2 < m->indices.size(); i += 3) {
            const auto& a = m->vertices[m->indices[i]];
            const auto& b = m->vertices[m->indices[i + 1]];
            const auto& c = m->vertices[m->indices[i + 2]];
            platform::Vec3 n = glm::cross(b.position - a.position, c.position - a.position);
            if (glm::length(n) < 1e-6f) continue;  // slivers where a wheel well closes
            // Counted rather than asserted, so a failure reports how many triangles of the file
            // are wrong. A face at right angles to its normals, with a product of 0, counts too.
            inward += glm::dot(n, a.normal + b.normal + c.normal) <= 0;
        }
        EXPECT_EQ(inward, 0) << name << ": triangles wound against their normals";
    }
    // Without this the test would pass when the folder holds no .obj files at all.
    EXPECT_GT(files, 0) << "no model files under " << models;
}

}  // namespace
