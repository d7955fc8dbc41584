#pragma once
// Engine modules are the servers below the scene layer (physics, rendering, UI, audio).
// The engine calls them at fixed points of each frame, in the order they were added.
namespace platform {

class SceneObject;

class EngineModule {
public:
    virtual ~EngineModule() = default;
    // The world step of the physics module, after the components' physics callbacks.
    virtual void physics_step(float /*dt*/) {}
    // Start of a frame, before any callback: poll devices, refresh input state.
    virtual void begin_frame() {}
    // After the after-frame callbacks: draw, or evaluate visibility headless.
    virtual void render() {}
    // End of the frame, after end-of-frame sequences and removals.
    virtual void end_frame() {}
    // The active scene is about to be unloaded (its objects are still there).
    virtual void scene_unloading() {}
    // A new scene finished loading and its objects were created.
    virtual void scene_loaded() {}
    // A window event (an SDL_Event) passed on by the windowed frame loop.
    virtual void handle_event(const void* /*sdl_event*/) {}
};

}  // namespace platform
