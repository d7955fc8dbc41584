#pragma once
// The engine: the active scene and the persistent set, the frame loop, time, random numbers,
// timed sequences, repeated calls, look-ups, template copies, removal and scene loading.
#include "platform/core/component.hpp"
#include "platform/core/module.hpp"
#include "platform/core/random.hpp"
#include "platform/core/scene.hpp"
#include "platform/core/time.hpp"

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace platform {

class SceneLoader;

// An error in data from outside: the file, the place in it (a JSON pointer or a line) and
// what is wrong.
struct DataError {
    std::string file;
    std::string place;
    std::string problem;
    std::string message() const;
};

// The component name of bound calls aimed at the object itself: {"component": "SceneObject",
// "op": "set_active", "arg": true} switches the target object on.
inline constexpr const char* kObjectCallTarget = "SceneObject";

// The drawable size of the window (or of the headless screen).
struct Screen {
    int width = 1280;
    int height = 720;
    float dpi_scale = 1;
};

// Progress of a scene load started with load_scene_async or preload_scene, updated on the main
// thread at the end of each frame.
struct AsyncLoad {
    // 0..1, never going back: up to 0.9 with the bytes of the scene file and its new templates
    // parsed on the worker, 0.9 once all are parsed, 1 when the scene is live.
    float progress = 0;
    bool done = false;
    std::optional<DataError> error;
};

struct PreparedScene;
struct SceneJob;

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of this process (there is at most one at a time).
    static Engine& current();
    static bool exists();

    // Content: scene files, templates and resources live under this folder.
    void set_content_dir(std::filesystem::path dir) { content_dir_ = std::move(dir); }
    const std::filesystem::path& content_dir() const { return content_dir_; }

    // Time and random numbers
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    float delta_time() const { return time_.delta_time(); }
    void set_time_scale(float scale);
    float time_scale() const { return time_.time_scale; }
    Random& random() { return random_; }
    Screen& screen() { return screen_; }

    // Objects
    SceneObject& create_object(std::string name, SceneObject* parent = nullptr);
    // Deep copy of `original` and its tree with every registered field; references inside the
    // copied tree point to the copies, others stay. The copy is placed under `parent` (or as a
    // root of the active scene) keeping its local pose.
    SceneObject& instantiate(const SceneObject& original, SceneObject* parent = nullptr);
    SceneObject& instantiate(const SceneObject& original, const Vec3& position, const Quat& rotation,
                             SceneObject* parent = nullptr);
    // Removal takes effect at the end of the frame (of the next one, between frames); until then
    // look-ups skip the object.
    void destroy(SceneObject& object);
    void destroy(Component& component);
    // Moves the object's whole tree (from its topmost parent) to the persistent set.
    void dont_destroy_on_load(SceneObject& object);
    Scene& active_scene() { return *active_; }
    Scene& persistent_scene() { return persistent_; }

    // Look-ups over objects active in the hierarchy, active scene first, in hierarchy order.
    SceneObject* find_with_tag(std::string_view tag) const;
    std::vector<SceneObject*> find_all_with_tag(std::string_view tag) const;
    SceneObject* find(std::string_view name_or_path) const;  // "Name" or "Root/Child/Leaf"
    template <class T> T* find_component(bool include_inactive = false) const;
    template <class T> std::vector<T*> find_components(bool include_inactive = false) const;
    // Calls `op` on every component that has it on the first active object tagged `tag`.
    bool send_message_to_tag(std::string_view tag, std::string_view op, const Value& arg = {});
    // Runs a bound operation list in order.
    void run_calls(const CallList& calls);
    bool run_call(const BoundCall& call);
    // Every object of both scenes, in hierarchy order, visiting inactive ones too.
    template <class F> void for_each_object(F&& f) const;

    // Frame loop: one frame of `real_dt` seconds of real time.
    void step_frame(float real_dt);
    void run_frames(int count, float real_dt) {
        for (int i = 0; i < count && !quit_requested_; ++i) step_frame(real_dt);
    }
    int physics_steps_last_frame() const { return physics_steps_last_frame_; }
    bool in_frame() const { return in_frame_; }
    void request_quit() { quit_requested_ = true; }
    bool quit_requested() const { return quit_requested_; }

    // Modules
    template <class T, class... Args> T& add_module(Args&&... args);
    template <class T> T* module() const;
    // Passes a window event (an SDL_Event) to every module's handle_event, in order.
    void dispatch_event(const void* sdl_event) {
        for (auto& m : modules_) m->handle_event(sdl_event);
    }

    // Scene table and loading. A load requested during a frame takes place at its end.
    void set_scene_table(std::vector<SceneEntry> table) { scene_table_ = std::move(table); }
    // Reads content/scenes.json; returns the error, if any.
    std::optional<DataError> load_scene_table();
    const std::vector<SceneEntry>& scene_table() const { return scene_table_; }
    const SceneEntry* scene_entry(std::string_view name_or_index) const;
    void load_scene(int build_index);
    void load_scene(std::string_view name);
    std::shared_ptr<AsyncLoad> load_scene_async(int build_index);
    std::shared_ptr<AsyncLoad> load_scene_async(std::string_view name);
    // Reads and parses a scene's file, and the templates it names that are not loaded yet, on a
    // worker thread while the current scene runs on (behind a loading panel's fixed wait). A later
    // load_scene or load_scene_async of the same scene uses the parsed files and only builds the
    // objects; a plain load waits for the worker if it has not finished. The progress is the
    // load's, up to 1 once that load has made the scene live. One preload at a time: another
    // one, or a load of a different scene, drops it.
    std::shared_ptr<AsyncLoad> preload_scene(int build_index);
    // With this set, a background load finishes at the end of the frame that asked for it,
    // waiting for the worker: runs at a fixed frame time (scenarios, benchmarks) then change
    // scene at the same frame however busy the machine is.
    void set_wait_for_loads(bool wait) { wait_for_loads_ = wait; }
    bool waits_for_loads() const { return wait_for_loads_; }
    // Loads a scene file right now (outside the frame loop), replacing the active scene.
    std::optional<DataError> load_scene_now(const SceneEntry& entry);
    std::optional<DataError> load_scene_file_now(const std::filesystem::path& file, std::string name,
                                                 int build_index = -1);
    // Builds the objects of a scene description (JSON text) into the active scene.
    std::optional<DataError> add_scene_text(const std::string& text, const std::string& file_label);
    const std::optional<DataError>& last_load_error() const { return last_load_error_; }

    // Templates and resources by path ("Spawn/Spawn"): the template's tree, kept out of any
    // scene; copy it with instantiate. nullptr (and `error`) when it cannot be loaded.
    SceneObject* load_template(std::string_view path, DataError* error = nullptr);

    // Sequences and repeated calls (used through Component).
    SequenceHandle start_sequence(Component& owner, std::string name, Sequence sequence);
    void stop_sequences(Component& owner, std::string_view name, bool all);
    void stop_sequence(SequenceHandle handle);
    bool is_sequence_running(const Component& owner, std::string_view name) const;
    std::size_t running_sequence_count() const { return live_sequences_; }
    // Sequence records and coroutine frames taken from the heap so far; once the number of
    // sequences alive at a time stops growing, this stays put (records and frames are reused).
    std::uint64_t sequence_heap_blocks() const { return sequence_slots_.size() + frame_pool_.fresh_blocks(); }
    void add_invoke(Component& owner, std::string op, float delay, float period);
    void cancel_invokes(const Component& owner, std::string_view op, bool all);
    bool has_invoke(const Component& owner, std::string_view op, bool all) const;

    // Called by SceneObject and Component; not for game code.
    void object_activation_changed(SceneObject& object);
    void component_enabled_changed(Component& component);
    void component_added(Component& component);

private:
    friend class SceneLoader;
    friend struct detail::SequenceRecord;
    struct CallbackList {
        std::vector<Component*> items;
        std::vector<Component*> pending;
        bool iterating = false;
        void add(Component* c);
        void merge_pending();
    };
    struct InvokeRecord {
        std::shared_ptr<detail::Life> owner;
        std::string op;
        double next = 0;
        double period = -1;  // < 0: once
        bool cancelled = false;
    };
    struct PendingLoad {
        SceneEntry entry;
        std::shared_ptr<AsyncLoad> progress;
        std::shared_ptr<SceneJob> job;  // the files read and parsed on a worker, when there is one
        bool wait = false;              // a plain load: finish at the end of this frame, waiting for the job
    };

    void activate(SceneObject& object);
    void deactivate(SceneObject& object);
    void create_component(Component& c);
    void notify_enable(Component& c);
    void notify_disable(Component& c);
    void run_pending_starts();
    template <class F> void run_list(CallbackList& list, F&& call);
    void run_physics();
    void resume_sequences(WaitKind phase);
    void fire_invokes();
    void process_removals();
    void remove_now(SceneObject& object);
    void remove_component_now(Component& component);
    void bury_the_dead();
    void unload_active_scene();
    void process_scene_load();
    void stop_sequences_of_object(SceneObject& object);
    detail::SequenceRecord* acquire_sequence_record();
    void run_sequence(detail::SequenceRecord& r);
    void settle_sequence(detail::SequenceRecord& r);
    void stop_record(detail::SequenceRecord& r);
    void end_sequence(detail::SequenceRecord& r);
    struct WaitEntry;
    bool sequence_ready(const WaitEntry& e, WaitKind phase) const;
    SceneObject& instantiate_at(const SceneObject& original, SceneObject* parent, const Vec3* position,
                                const Quat* rotation);
    // A copy of `original` and its tree with every field, built off-scene in the staging set
    // under `parent`; references into the copied tree are pointed at the copies.
    SceneObject& copy_with_references(const SceneObject& original, SceneObject* parent);
    SceneObject& copy_tree(const SceneObject& original, SceneObject* parent,
                           std::map<const SceneObject*, SceneObject*>& objects,
                           std::map<const Component*, Component*>& components);
    Scene& scene_for_new_object(SceneObject* parent);
    void attach_root(SceneObject& object, Scene& scene);

    std::filesystem::path content_dir_;
    Time time_;
    Random random_;
    Screen screen_;
    std::unique_ptr<Scene> active_;
    Scene persistent_{"DontDestroyOnLoad", -1};
    Scene templates_{"Templates", -1};
    std::map<std::string, SceneObject*, std::less<>> template_cache_;
    std::vector<std::string> templates_loading_;  // for cycle detection
    std::vector<SceneEntry> scene_table_;
    std::optional<PendingLoad> pending_load_;
    std::optional<PendingLoad> preload_;
    bool wait_for_loads_ = false;
    // Template files parsed by the worker of the scene being built, taken by load_template.
    std::shared_ptr<PreparedScene> prepared_;
    std::shared_ptr<SceneJob> start_scene_job(const SceneEntry& entry);
    void update_preload_progress();
    std::optional<DataError> build_prepared_scene(const SceneEntry& entry, SceneJob& job);
    std::optional<DataError> last_load_error_;
    std::vector<std::unique_ptr<EngineModule>> modules_;
    std::map<std::type_index, EngineModule*> module_by_type_;

    CallbackList frame_list_, late_list_, physics_list_, gui_list_;
    std::vector<Component*> pending_starts_;
    // Every sequence record ever made, by slot; a record goes back to the free list when its
    // sequence ends and is reused with a new id. A waiting list names records with the id they
    // had when they began to wait, so an entry for an ended or reused record is skipped.
    std::vector<std::unique_ptr<detail::SequenceRecord>> sequence_slots_;
    std::vector<detail::SequenceRecord*> free_sequence_records_;
    // What a pass needs to see whether a wait is over, copied from the record when the wait
    // began, so the pass reads one compact list and touches only the records that resume.
    struct WaitEntry {
        detail::SequenceRecord* record;
        std::uint64_t id;
        double until_time;
        std::int64_t wait_frame;
        WaitKind kind;
    };
    struct WaitingList {
        std::vector<WaitEntry> waiting;
        std::vector<WaitEntry> resuming;  // storage for the next pass, swapped with waiting
        std::size_t stale = 0;  // about how many entries belong to sequences stopped while waiting
    };
    WaitingList waiting_frame_, waiting_end_of_frame_, waiting_physics_;
    WaitingList& waiting_list(WaitKind kind);
    std::size_t live_sequences_ = 0;
    std::uint64_t next_sequence_serial_ = 1;
    detail::FramePool frame_pool_;
    std::vector<InvokeRecord> invokes_;
    std::vector<Ref<SceneObject>> removals_;
    std::vector<ComponentHandle> component_removals_;
    // Removed and called back, kept in memory until the callback lists have dropped them.
    std::vector<std::unique_ptr<SceneObject>> dead_objects_;
    std::vector<std::unique_ptr<Component>> dead_components_;
    std::uint64_t next_component_order_ = 1;
    double physics_accumulator_ = 0;
    int physics_steps_last_frame_ = 0;
    bool quit_requested_ = false;
    bool in_frame_ = false;

public:
    // The list used to deliver on_gui, for the UI module's immediate-mode pass.
    void for_each_gui_component(const std::function<void(Component&)>& f);
};

namespace detail {
struct SequenceRecord {
    std::uint64_t id = 0;
    Component* owner = nullptr;
    std::shared_ptr<Life> owner_life;
    std::string name;
    Sequence::Handle root;
    std::coroutine_handle<> current;  // innermost suspended coroutine
    WaitKind kind = WaitKind::None;
    double until_time = 0;
    std::int64_t wait_frame = 0;     // frame in which the wait began
    std::function<bool()> until;
    SequenceRecord* owner_prev = nullptr;  // the owner's other live sequences
    SequenceRecord* owner_next = nullptr;
    std::uint32_t slot = 0;  // index in the engine's records
    bool live = false;       // started and not yet ended
    bool running = false;
    bool cancelled = false;
};
}  // namespace detail

template <class T>
T* Engine::find_component(bool include_inactive) const {
    T* found = nullptr;
    for_each_object([&](SceneObject& o) {
        if (found || (!include_inactive && !o.active_in_hierarchy())) return;
        found = o.get_component<T>();
    });
    return found;
}

template <class T>
std::vector<T*> Engine::find_components(bool include_inactive) const {
    std::vector<T*> out;
    for_each_object([&](SceneObject& o) {
        if (!include_inactive && !o.active_in_hierarchy()) return;
        for (auto* c : o.get_components<T>()) out.push_back(c);
    });
    return out;
}

namespace detail {
template <class F>
void visit_tree(SceneObject& o, F& f) {
    f(o);
    for (std::size_t i = 0; i < o.child_count(); ++i) visit_tree(*o.child(i), f);
}
}  // namespace detail

template <class F>
void Engine::for_each_object(F&& f) const {
    for (auto* r : active_->roots()) detail::visit_tree(*r, f);
    for (auto* r : persistent_.roots()) detail::visit_tree(*r, f);
}

template <class T, class... Args>
T& Engine::add_module(Args&&... args) {
    auto m = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *m;
    module_by_type_[typeid(T)] = m.get();
    modules_.push_back(std::move(m));
    return ref;
}

template <class T>
T* Engine::module() const {
    if constexpr (std::is_base_of_v<EngineModule, T>) {
        auto it = module_by_type_.find(typeid(T));
        if (it != module_by_type_.end()) return static_cast<T*>(it->second);
    }
    // A module is also found by an interface it implements (Input, OverlaySink).
    for (const auto& m : modules_)
        if (auto p = dynamic_cast<T*>(m.get())) return p;
    return nullptr;
}

// Shorthand for game code: the running engine.
inline Engine& engine() { return Engine::current(); }

}  // namespace platform
