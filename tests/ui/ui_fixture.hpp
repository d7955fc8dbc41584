/*
 * Gives UI tests a small engine they can step by hand. UiWorld owns the engine and adds the input,
 * UI and overlay modules; a test loads a scene, sets touches and calls frame() to move everything
 * on. Output is collected in two places: FakeOverlay keeps the textures and the triangles of the
 * latest frame, and calls() keeps the text written by Recorder components when bound operations
 * reach them.
 */
#pragma once
// A small UI world for tests: the engine with the input and UI modules, an overlay that
// records what it is asked to draw, and a component that records bound calls.
#include "platform/core/core.hpp"
#include "platform/input/input_system.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/ui_system.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

class FakeOverlay : public platform::EngineModule, public platform::OverlaySink {
public:
    struct Texture {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgba;
    };
    struct Draw {
        platform::TextureId texture = 0;
        std::vector<platform::OverlayVertex> vertices;
    };
    // Grows only, so an id stays valid for the overlay's lifetime. Id 0 is not handed out.
    std::vector<Texture> textures;  // id i + 1
    // Emptied by begin_frame(), so after a step it holds what that step drew.
    std::vector<Draw> draws;        // this frame's

    platform::TextureId create_texture(int w, int h, const std::uint8_t* rgba) override {
        // The pixels are copied, four bytes each. Casting the width first makes the whole product
        // std::size_t, so large sizes do not overflow int.
        textures.push_back({w, h, std::vector<std::uint8_t>(rgba, rgba + static_cast<std::size_t>(w) * h * 4)});
        return static_cast<platform::TextureId>(textures.size());
    }
    void update_texture(platform::TextureId id, int w, int h, const std::uint8_t* rgba) override {
        // Replaces size and pixels together; at() throws for an id that was not created.
        textures.at(id - 1) = {w, h, std::vector<std::uint8_t>(rgba, rgba + static_cast<std::size_t>(w) * h * 4)};
    }
    void draw_triangles(platform::TextureId texture, std::span<const platform::OverlayVertex> v) override {
        // A span does not own its vertices, so they are copied to remain readable after the call.
        draws.push_back({texture, {v.begin(), v.end()}});
    }
    void begin_frame() override { draws.clear(); }

    // Every triangle drawn this frame, in window pixels.
    std::vector<std::array<platform::Vec2, 3>> triangles(std::optional<platform::TextureId> texture = {}) const {
        // Vertices are taken in threes and an incomplete group at the end is dropped: 7 vertices
        // give two triangles. Without a texture argument all draws count.
        std::vector<std::array<platform::Vec2, 3>> out;
        for (const auto& d : draws)
            if (!texture || d.texture == *texture)
                for (std::size_t i = 0; i + 2 < d.vertices.size(); i += 3)
                    out.push_back({d.vertices[i].position, d.vertices[i + 1].position, d.vertices[i + 2].position});
        return out;
    }
};

// One list for the whole test program, even when several source files include this header. It
// outlives each test, so UiWorld clears it on construction.
inline std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

// The target of buttons' bound operations in tests.
class Recorder : public platform::Component {
public:
    void note(std::string what) { calls().push_back(object().name() + ":" + what); }
    void add(int n) { calls().push_back(object().name() + ":add " + std::to_string(n)); }
    void ping() { calls().push_back(object().name() + ":ping"); }
    // These names are what a scene's "op" entries refer to.
    static void reflect(platform::TypeBuilder<Recorder>& t) {
        t.op("note", &Recorder::note).op("add", &Recorder::add).op("ping", &Recorder::ping);
    }
};

struct UiWorld : ::testing::Test {
    UiWorld() {
        platform::register_ui_types();
        // The registry outlives the fixture, and a new UiWorld is built for each test, so the type
        // is registered only the first time.
        if (!platform::Registry::instance().find("Recorder")) platform::register_type<Recorder>("Recorder");
        calls().clear();
        platform::log_set_echo(false);
    }
    // Must stay the first of these members: the references below are initialised from it, in order
    // of declaration.
    platform::Engine engine;
    platform::InputSystem& input = platform::install_input(engine, false);
    platform::UiSystem& ui = engine.add_module<platform::UiSystem>();
    FakeOverlay& overlay = engine.add_module<FakeOverlay>();

    void frame(float dt = 1.0f / 60) { engine.step_frame(dt); }
    // A failed ASSERT leaves only this function, not the calling test.
    void load(const std::string& json) {
        auto err = engine.add_scene_text(json, "test.json");
        ASSERT_FALSE(err) << err->message();
    }
    // By path from a root, inactive objects included.
    platform::SceneObject& object(const std::string& path) {
        // The part before the first slash picks the root and the rest goes to find_child():
        // "UI/Volume/Fill" looks for "Volume/Fill" under "UI". The loop does not stop at a match,
        // so among roots of the same name the last one decides.
        auto slash = path.find('/');
        platform::SceneObject* o = nullptr;
        for (auto* root : engine.active_scene().roots())
            if (root->name() == path.substr(0, slash))
                o = slash == std::string::npos ? root : root->find_child(path.substr(slash + 1));
        if (!o) ADD_FAILURE() << "no object " << path;
        return *o;
    }
    platform::Vec2 center(const std::string& path) {
        auto r = ui.screen_rect(object(path));
        if (!r) ADD_FAILURE() << path << " is not laid out";
        // The fallback point lies outside the window, so a test that goes on after the failure
        // does not touch an element by chance.
        return r ? r->center : platform::Vec2(-1, -1);
    }
    void touch(int finger, platform::Vec2 p, bool down) { input.script_touch(finger, p, down); }
    // Presses and releases at a point over two frames.
    void tap(platform::Vec2 p, int finger = 0) {
        touch(finger, p, true);
        frame();
        touch(finger, p, false);
        frame();
    }
};

}  // namespace test
