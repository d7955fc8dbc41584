#include "platform/core/engine.hpp"

#include "platform/core/log.hpp"

#include <algorithm>
#include <cassert>
#include <exception>
#include <new>
#include <thread>

namespace platform {

namespace {
Engine* g_engine = nullptr;
detail::SequenceRecord* g_current_sequence = nullptr;
// The engine's pool of coroutine frames and the thread that may use it.
detail::FramePool* g_frame_pool = nullptr;
std::thread::id g_engine_thread;

// Handles keep the record slot in their low bits, so stopping by handle is one look-up.
constexpr int kSlotBits = 24;
constexpr std::uint64_t kSlotMask = (std::uint64_t{1} << kSlotBits) - 1;

bool runs_before(const Component* a, const Component* b) {
    if (a->type().priority != b->type().priority) return a->type().priority < b->type().priority;
    return false;
}
}  // namespace

std::string DataError::message() const {
    std::string m = file;
    if (!place.empty()) m += ": " + place;
    return m + ": " + problem;
}

// Sequences

namespace detail {
SequenceRecord* current_sequence() { return g_current_sequence; }

FramePool::~FramePool() {
    for (FreeBlock*& head : free_)
        while (head) ::operator delete(std::exchange(head, head->next));
}

void* FramePool::allocate_unpooled(std::size_t size) {
    std::size_t c = class_of(size);
    return ::operator new(c < kClasses ? (c + 1) * kGranule : size);
}

void* FramePool::allocate(std::size_t size) {
    std::size_t c = class_of(size);
    if (c < kClasses && free_[c]) return std::exchange(free_[c], free_[c]->next);
    ++fresh_blocks_;
    return allocate_unpooled(size);
}

void FramePool::release(void* block, std::size_t size) noexcept {
    std::size_t c = class_of(size);
    if (c >= kClasses) {
        ::operator delete(block);
        return;
    }
    free_[c] = ::new (block) FreeBlock{free_[c]};
}

void* allocate_frame(std::size_t size) {
    if (g_frame_pool && std::this_thread::get_id() == g_engine_thread) return g_frame_pool->allocate(size);
    return FramePool::allocate_unpooled(size);
}

// Every block, pooled or not, is a plain heap block of its class size, so either path may free it.
void release_frame(void* block, std::size_t size) noexcept {
    if (g_frame_pool && std::this_thread::get_id() == g_engine_thread) g_frame_pool->release(block, size);
    else ::operator delete(block);
}
}  // namespace detail

void Sequence::promise_type::unhandled_exception() {
    auto* rec = detail::current_sequence();
    std::string name = rec && !rec->name.empty() ? rec->name : "(unnamed)";
    try {
        throw;
    } catch (const std::exception& e) {
        log_error("sequence {} failed: {}", name, e.what());
    } catch (...) {
        log_error("sequence {} failed", name);
    }
    if (rec) rec->cancelled = true;
}

void WaitAwaiter::await_suspend(std::coroutine_handle<> h) {
    auto* rec = detail::current_sequence();
    assert(rec && "waits are only valid inside a sequence started by a component");
    if (!rec) return;
    const Engine& engine = Engine::current();
    const Time& t = engine.time();
    rec->current = h;
    rec->kind = kind;
    // A wait begun between frames (at set-up) counts as begun in the frame before the next one.
    rec->wait_frame = engine.in_frame() ? t.frame_count : t.frame_count - 1;
    rec->until = std::move(until);
    if (kind == WaitKind::Seconds) rec->until_time = t.time + amount;
    else if (kind == WaitKind::Realtime) rec->until_time = t.realtime + amount;
    else if (kind == WaitKind::PhysicsStep) rec->until_time = t.fixed_time;
}

// Engine

Engine::Engine() : active_(std::make_unique<Scene>("", -1)) {
    assert(!g_engine && "one engine at a time");
    g_engine = this;
    g_frame_pool = &frame_pool_;
    g_engine_thread = std::this_thread::get_id();
}

Engine::~Engine() {
    // Everything is removed with its callbacks, so components can leave the servers (which
    // may keep lists of them) clean; modules go last.
    in_frame_ = true;
    for (Scene* s : {active_.get(), &persistent_, &templates_}) {
        std::vector<SceneObject*> roots = s->roots();
        for (auto* r : roots) destroy(*r);
        for (auto& o : s->owned_)
            if (!o->parent_ && !o->removed_) destroy(*o);
    }
    process_removals();
    for (auto& rec : sequence_slots_)
        if (rec->root) std::exchange(rec->root, {}).destroy();
    sequence_slots_.clear();
    active_.reset();
    persistent_.owned_.clear();
    templates_.owned_.clear();
    modules_.clear();
    // Frames freed from here on (sequences held outside the engine) go back to the heap.
    if (g_frame_pool == &frame_pool_) g_frame_pool = nullptr;
    if (g_engine == this) g_engine = nullptr;
}

Engine& Engine::current() {
    assert(g_engine);
    return *g_engine;
}

bool Engine::exists() { return g_engine != nullptr; }

void Engine::set_time_scale(float scale) { time_.time_scale = std::max(0.0f, scale); }

// Callback lists

void Engine::CallbackList::add(Component* c) {
    if (iterating) {
        pending.push_back(c);
        return;
    }
    // Sorted by priority, then by order of creation (stable: append after equals).
    auto it = std::upper_bound(items.begin(), items.end(), c, runs_before);
    items.insert(it, c);
}

void Engine::CallbackList::merge_pending() {
    if (pending.empty()) return;
    auto batch = std::move(pending);
    pending.clear();
    for (auto* c : batch) add(c);
}

template <class F>
void Engine::run_list(CallbackList& list, F&& call) {
    bool outer = !list.iterating;
    list.iterating = true;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        Component* c = list.items[i];
        // Flags on the component itself: the loop touches one cache line per component.
        if (!c || c->removed_ || !c->started_ || !c->enabled_ || !c->object_active_) continue;
        call(*c);
    }
    if (outer) {
        list.iterating = false;
        list.merge_pending();
    }
}

void Engine::for_each_gui_component(const std::function<void(Component&)>& f) { run_list(gui_list_, f); }

// Objects

Scene& Engine::scene_for_new_object(SceneObject* parent) {
    if (parent && parent->scene_) return *parent->scene_;
    return *active_;
}

void Engine::attach_root(SceneObject& object, Scene& scene) { scene.add_root(&object); }

SceneObject& Engine::create_object(std::string name, SceneObject* parent) {
    auto obj = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& ref = *obj;
    Scene& scene = scene_for_new_object(parent);
    scene.own(std::move(obj));
    if (parent) {
        ref.parent_ = parent;
        parent->children_.push_back(&ref);
    } else {
        scene.add_root(&ref);
    }
    ref.mark_transform_dirty();
    if (&scene != &templates_) object_activation_changed(ref);
    return ref;
}

void Engine::component_added(Component& c) {
    c.order_ = next_component_order_++;
    SceneObject& o = *c.object_;
    c.object_active_ = o.active_in_hierarchy_;
    if (o.scene_ == &templates_ || !o.active_in_hierarchy_) return;
    create_component(c);
    if (c.enabled_ && o.active_in_hierarchy_) notify_enable(c);
}

void Engine::create_component(Component& c) {
    if (c.created_ || c.removed_) return;
    c.created_ = true;
    const TypeInfo& t = c.type();
    if (t.has_frame) frame_list_.add(&c);
    if (t.has_late_frame) late_list_.add(&c);
    if (t.has_physics_step) physics_list_.add(&c);
    if (t.has_gui) gui_list_.add(&c);
    c.start_pending_ = true;
    pending_starts_.push_back(&c);
    c.on_create();
}

void Engine::notify_enable(Component& c) {
    if (c.enable_notified_) return;
    c.enable_notified_ = true;
    c.on_enable();
}

void Engine::notify_disable(Component& c) {
    if (!c.enable_notified_) return;
    c.enable_notified_ = false;
    c.on_disable();
}

void Engine::object_activation_changed(SceneObject& object) {
    bool parent_active = object.parent_ ? object.parent_->active_in_hierarchy_ : object.scene_ != &templates_;
    bool now = object.active_self_ && parent_active && object.scene_ != &templates_;
    if (now == object.active_in_hierarchy_) return;
    if (now) activate(object);
    else deactivate(object);
}

void Engine::activate(SceneObject& o) {
    if (o.active_in_hierarchy_ || !o.active_self_) return;
    if (o.parent_ && !o.parent_->active_in_hierarchy_) return;
    o.active_in_hierarchy_ = true;
    for (auto& c : o.components_) c->object_active_ = true;
    // Index loops: callbacks may add components or children.
    for (std::size_t i = 0; i < o.components_.size() && o.active_in_hierarchy_; ++i) {
        Component& c = *o.components_[i];
        c.object_active_ = true;
        if (c.removed_) continue;
        if (!c.created_) create_component(c);
        if (c.enabled_ && o.active_in_hierarchy_) notify_enable(c);
    }
    for (std::size_t i = 0; i < o.children_.size() && o.active_in_hierarchy_; ++i) activate(*o.children_[i]);
}

void Engine::deactivate(SceneObject& o) {
    if (!o.active_in_hierarchy_) return;
    o.active_in_hierarchy_ = false;
    for (auto& c : o.components_) c->object_active_ = false;
    for (std::size_t i = 0; i < o.components_.size(); ++i) {
        Component& c = *o.components_[i];
        notify_disable(c);
    }
    stop_sequences_of_object(o);
    for (std::size_t i = 0; i < o.children_.size(); ++i) deactivate(*o.children_[i]);
}

void Engine::component_enabled_changed(Component& c) {
    if (c.removed_ || !c.object_->active_in_hierarchy_) return;
    if (!c.created_) create_component(c);
    if (c.enabled_) {
        notify_enable(c);
        if (c.start_pending_ &&
            std::find(pending_starts_.begin(), pending_starts_.end(), &c) == pending_starts_.end())
            pending_starts_.push_back(&c);
    } else {
        notify_disable(c);
    }
}

void Engine::destroy(SceneObject& object) {
    if (object.removed_) return;
    std::vector<SceneObject*> stack{&object};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        o->removed_ = true;
        for (auto* c : o->children_) stack.push_back(c);
    }
    // Always deferred, also between frames: the caller (often a callback of the object itself)
    // may still be using it. The end of the next frame removes it.
    removals_.push_back(object.ref());
}

void Engine::destroy(Component& component) {
    if (component.removed_) return;
    component_removals_.push_back(ComponentHandle{component.life_});
}

void Engine::dont_destroy_on_load(SceneObject& object) {
    SceneObject& root = *object.root();
    Scene* from = root.scene_;
    if (!from || from == &persistent_ || from == &templates_) return;
    from->remove_root(&root);
    std::vector<SceneObject*> stack{&root};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        persistent_.own(from->disown(o));
        for (auto* c : o->children_) stack.push_back(c);
    }
    persistent_.add_root(&root);
}

void Engine::process_removals() {
    // Removal may request more removal (on_destroy destroying others): loop until quiet.
    while (!removals_.empty() || !component_removals_.empty()) {
        auto comps = std::move(component_removals_);
        component_removals_.clear();
        for (auto& h : comps)
            if (Component* c = h.get()) remove_component_now(*c);
        auto objs = std::move(removals_);
        removals_.clear();
        for (auto& r : objs)
            if (SceneObject* o = r.get()) remove_now(*o);
    }
    bury_the_dead();
}

void Engine::bury_the_dead() {
    if (dead_objects_.empty() && dead_components_.empty()) return;
    // One pass over each list drops everything removed; the removed things are still in memory
    // here, so the flags can be read. Removing them one by one would cost a pass each.
    auto gone = [](const Component* c) { return !c || c->removed_; };
    for (CallbackList* list : {&frame_list_, &late_list_, &physics_list_, &gui_list_}) {
        std::erase_if(list->items, gone);
        std::erase_if(list->pending, gone);
    }
    std::erase_if(pending_starts_, gone);
    for (Scene* scene : std::initializer_list<Scene*>{active_.get(), &persistent_, &templates_})
        if (scene) std::erase_if(scene->roots_, [](const SceneObject* o) { return o->removed_ && !o->life_->ptr; });
    dead_components_.clear();
    dead_objects_.clear();
}

void Engine::remove_component_now(Component& c) {
    if (c.removed_) return;
    c.removed_ = true;
    ++c.object_->components_version_;
    notify_disable(c);
    if (c.created_) c.on_destroy();
    stop_sequences(c, {}, true);
    cancel_invokes(c, {}, true);
    c.life_->ptr = nullptr;
    auto& list = c.object_->components_;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == &c) {
            dead_components_.push_back(std::move(*it));  // freed once the callback lists dropped it
            list.erase(it);
            break;
        }
}

void Engine::remove_now(SceneObject& object) {
    object.removed_ = true;
    // Children first, so a parent's on_destroy still sees a consistent tree above it.
    while (!object.children_.empty()) remove_now(*object.children_.back());
    while (!object.components_.empty()) remove_component_now(*object.components_.back());
    if (object.parent_) {
        auto& s = object.parent_->children_;
        if (!s.empty() && s.back() == &object) s.pop_back();
        else s.erase(std::remove(s.begin(), s.end(), &object), s.end());
    }
    // A root leaves its scene's list of roots when the dead are buried.
    object.life_->ptr = nullptr;
    if (object.scene_) dead_objects_.push_back(object.scene_->disown(&object));
}

SceneObject& Engine::copy_tree(const SceneObject& original, SceneObject* parent,
                               std::map<const SceneObject*, SceneObject*>& objects,
                               std::map<const Component*, Component*>& components) {
    auto obj = std::make_unique<SceneObject>(*this, original.name_);
    SceneObject& copy = *obj;
    copy.set_tag(original.tag_);
    copy.layer_ = original.layer_;
    copy.active_self_ = original.active_self_;
    copy.local_position_ = original.local_position_;
    copy.local_rotation_ = original.local_rotation_;
    copy.local_scale_ = original.local_scale_;
    // Built off-scene in the template set so that nothing is created before references are fixed.
    templates_.own(std::move(obj));
    copy.parent_ = parent;
    if (parent) parent->children_.push_back(&copy);
    objects[&original] = &copy;
    for (const auto& c : original.components_) {
        if (c->removed_) continue;
        auto nc = c->type().create();
        nc->type_ = &c->type();
        nc->enabled_ = c->enabled_;
        nc->object_ = &copy;
        nc->order_ = next_component_order_++;
        components[c.get()] = nc.get();
        copy.components_.push_back(std::move(nc));
    }
    for (auto* child : original.children_)
        if (!child->removed_) copy_tree(*child, &copy, objects, components);
    return copy;
}

namespace {
// A field value with references into the copied tree (alone, in lists and in bound calls,
// targets and arguments alike) pointed at the copies; other references stay.
Value remap(const Value& v, const std::map<const SceneObject*, SceneObject*>& objects,
            const std::map<const Component*, Component*>& components) {
    if (auto r = v.as<ObjectRef>()) {
        auto it = objects.find(r->get());
        return it == objects.end() ? v : Value(Ref<SceneObject>(it->second));
    }
    if (auto h = v.as<ComponentHandle>()) {
        auto it = components.find(h->get());
        return it == components.end() ? v : Value(ComponentHandle{it->second->life()});
    }
    if (auto l = v.as<ValueList>()) {
        ValueList out;
        out.reserve(l->size());
        for (const auto& e : *l) out.push_back(remap(e, objects, components));
        return Value(std::move(out));
    }
    if (auto calls = v.as<CallList>()) {
        CallList out = *calls;
        for (auto& call : out) {
            auto it = objects.find(call.target.get());
            if (it != objects.end()) call.target = Ref<SceneObject>(it->second);
            call.argument = remap(call.argument, objects, components);
        }
        return Value(std::move(out));
    }
    return v;
}
}  // namespace

SceneObject& Engine::copy_with_references(const SceneObject& original, SceneObject* parent) {
    std::map<const SceneObject*, SceneObject*> objects;
    std::map<const Component*, Component*> components;
    SceneObject& copy = copy_tree(original, parent, objects, components);
    for (auto& [from, to] : components)
        for (const auto& f : from->type().fields) f.set(*to, remap(f.get(*from), objects, components));
    return copy;
}

SceneObject& Engine::instantiate(const SceneObject& original, SceneObject* parent) {
    return instantiate_at(original, parent, nullptr, nullptr);
}

SceneObject& Engine::instantiate(const SceneObject& original, const Vec3& position, const Quat& rotation,
                                 SceneObject* parent) {
    return instantiate_at(original, parent, &position, &rotation);
}

SceneObject& Engine::instantiate_at(const SceneObject& original, SceneObject* parent, const Vec3* position,
                                    const Quat* rotation) {
    SceneObject& copy = copy_with_references(original, nullptr);

    // Move the finished tree into its scene, place it, then run creation for the active parts.
    Scene& scene = scene_for_new_object(parent);
    std::vector<SceneObject*> stack{&copy};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        scene.own(templates_.disown(o));
        for (auto* c : o->children_) stack.push_back(c);
    }
    if (parent) {
        copy.parent_ = parent;
        parent->children_.push_back(&copy);
    } else {
        templates_.remove_root(&copy);
        scene.add_root(&copy);
    }
    copy.mark_transform_dirty();
    if (position) copy.set_position(*position);
    if (rotation) copy.set_rotation(*rotation);
    object_activation_changed(copy);
    return copy;
}

// Look-ups

void Engine::tag_changed(SceneObject& object, std::string_view from, std::string_view to) {
    if (from != kUntagged)
        if (auto it = tagged_.find(from); it != tagged_.end()) {
            std::erase(it->second, &object);
            if (it->second.empty()) tagged_.erase(it);
        }
    if (to != kUntagged) {
        auto it = tagged_.find(to);
        if (it == tagged_.end()) it = tagged_.emplace(std::string(to), std::vector<SceneObject*>{}).first;
        it->second.push_back(&object);
    }
}

namespace {
// Where an object comes in the walk over the scenes: its scene's rank, then the sibling index of
// each object from its root down to it. An ancestor comes before its descendants.
void walk_position(const SceneObject& o, int scene_rank, std::vector<int>& out) {
    out.clear();
    for (const SceneObject* at = &o; at; at = at->parent()) out.push_back(at->sibling_index());
    out.push_back(scene_rank);
    std::reverse(out.begin(), out.end());
}
}  // namespace

SceneObject* Engine::find_with_tag(std::string_view tag) const {
    if (tag != kUntagged) {
        auto it = tagged_.find(tag);
        if (it == tagged_.end()) return nullptr;
        // Usually one is live; with more, the first in the walk's order wins, as in a walk.
        SceneObject* found = nullptr;
        std::vector<int> best, here;
        for (SceneObject* o : it->second) {
            if (!o->active_in_hierarchy_ || o->removed_) continue;
            const Scene* scene = o->root()->scene_;
            int rank = scene == active_.get() ? 0 : scene == &persistent_ ? 1 : -1;
            if (rank < 0) continue;
            if (!found) {
                found = o;
                continue;
            }
            if (best.empty()) walk_position(*found, found->root()->scene_ == active_.get() ? 0 : 1, best);
            walk_position(*o, rank, here);
            if (here < best) {
                found = o;
                best.swap(here);
            }
        }
        return found;
    }
    SceneObject* found = nullptr;
    for_each_object([&](SceneObject& o) {
        if (!found && o.active_in_hierarchy_ && !o.removed_ && o.tag_ == tag) found = &o;
    });
    return found;
}

std::vector<SceneObject*> Engine::find_all_with_tag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    for_each_object([&](SceneObject& o) {
        if (o.active_in_hierarchy_ && !o.removed_ && o.tag_ == tag) out.push_back(&o);
    });
    return out;
}

SceneObject* Engine::find(std::string_view name_or_path) const {
    if (name_or_path.find('/') != std::string_view::npos) {
        auto slash = name_or_path.find('/');
        std::string_view root_name = name_or_path.substr(0, slash);
        std::string_view rest = name_or_path.substr(slash + 1);
        for (const Scene* s : std::initializer_list<const Scene*>{active_.get(), &persistent_})
            for (auto* r : s->roots())
                if (r->name_ == root_name)
                    if (auto* o = r->find_child(rest); o && o->active_in_hierarchy_) return o;
        return nullptr;
    }
    SceneObject* found = nullptr;
    for_each_object([&](SceneObject& o) {
        if (!found && o.active_in_hierarchy_ && !o.removed_ && o.name_ == name_or_path) found = &o;
    });
    return found;
}

bool Engine::send_message_to_tag(std::string_view tag, std::string_view op, const Value& arg) {
    SceneObject* o = find_with_tag(tag);
    return o && o->send_message(op, arg);
}

bool Engine::run_call(const BoundCall& call) {
    SceneObject* target = call.target.get();
    if (!target) return false;
    // Scenes switch panels on and off without a component of their own.
    if (call.component == kObjectCallTarget && call.operation == "set_active") {
        auto on = call.argument.as<bool>();
        if (on) target->set_active(*on);
        return on != nullptr;
    }
    if (!call.component.empty()) {
        for (std::size_t i = 0; i < target->components_.size(); ++i) {
            Component* c = target->components_[i].get();
            if (!c->removed_ && c->type().name == call.component) return c->call(call.operation, call.argument);
        }
        return false;
    }
    for (std::size_t i = 0; i < target->components_.size(); ++i) {
        Component* c = target->components_[i].get();
        if (!c->removed_ && c->call(call.operation, call.argument)) return true;
    }
    return false;
}

void Engine::run_calls(const CallList& calls) {
    // A copy: an operation may change the list it was called from.
    CallList copy = calls;
    for (const auto& call : copy) run_call(call);
}

// Sequences

Engine::WaitingList& Engine::waiting_list(WaitKind kind) {
    switch (kind) {
        case WaitKind::EndOfFrame: return waiting_end_of_frame_;
        case WaitKind::PhysicsStep: return waiting_physics_;
        default: return waiting_frame_;
    }
}

detail::SequenceRecord* Engine::acquire_sequence_record() {
    detail::SequenceRecord* r = nullptr;
    if (!free_sequence_records_.empty()) {
        r = free_sequence_records_.back();
        free_sequence_records_.pop_back();
    } else {
        if (sequence_slots_.size() > kSlotMask) return nullptr;
        sequence_slots_.push_back(std::make_unique<detail::SequenceRecord>());
        r = sequence_slots_.back().get();
        r->slot = static_cast<std::uint32_t>(sequence_slots_.size() - 1);
    }
    r->id = (next_sequence_serial_++ << kSlotBits) | r->slot;
    return r;
}

SequenceHandle Engine::start_sequence(Component& owner, std::string name, Sequence sequence) {
    if (!sequence.valid()) return {};
    if (!owner.object_->active_in_hierarchy_ || owner.removed_) {
        log_error("sequence {} not started: object {} is inactive", name, owner.object_->path());
        return {};
    }
    detail::SequenceRecord* r = acquire_sequence_record();
    if (!r) {
        log_error("sequence {} not started: too many sequences at once", name);
        return {};
    }
    r->owner = &owner;
    r->owner_life = owner.life_;
    r->name = std::move(name);
    r->root = sequence.release();
    r->current = r->root;
    r->live = true;
    r->cancelled = false;
    ++live_sequences_;
    r->owner_prev = nullptr;
    r->owner_next = std::exchange(owner.sequences_, r);
    if (r->owner_next) r->owner_next->owner_prev = r;
    SequenceHandle handle{r->id};
    // Runs at once up to its first wait.
    run_sequence(*r);
    settle_sequence(*r);
    return handle;
}

void Engine::run_sequence(detail::SequenceRecord& r) {
    detail::SequenceRecord* outer = g_current_sequence;
    g_current_sequence = &r;
    r.running = true;
    r.kind = WaitKind::None;
    r.until = nullptr;
    r.current.resume();
    r.running = false;
    g_current_sequence = outer;
}

// After a run: a finished or stopped sequence ends, one that waits joins the list of its wait.
void Engine::settle_sequence(detail::SequenceRecord& r) {
    if (r.cancelled || r.root.done()) end_sequence(r);
    else waiting_list(r.kind).waiting.push_back({&r, r.id, r.until_time, r.wait_frame, r.kind});
}

// Ends a sequence that is not running and frees its record for the next start.
void Engine::end_sequence(detail::SequenceRecord& r) {
    if (!r.live) return;
    r.live = false;
    if (r.root) std::exchange(r.root, {}).destroy();
    r.current = {};
    r.until = nullptr;
    --live_sequences_;
    if (r.owner_next) r.owner_next->owner_prev = r.owner_prev;
    if (r.owner_prev) r.owner_prev->owner_next = r.owner_next;
    else if (r.owner_life->ptr) r.owner->sequences_ = r.owner_next;
    r.owner_prev = r.owner_next = nullptr;
    r.owner_life.reset();
    free_sequence_records_.push_back(&r);
}

void Engine::stop_record(detail::SequenceRecord& r) {
    if (r.running) {
        r.cancelled = true;  // ended once it suspends
        return;
    }
    WaitingList& list = waiting_list(r.kind);
    end_sequence(r);
    // The entry stays until its wait would be over; long waits stopped often would pile up,
    // so once they are most of the list it is swept.
    if (++list.stale > 64 && list.stale * 2 > list.waiting.size()) {
        std::erase_if(list.waiting, [](const WaitEntry& e) { return e.id != e.record->id || !e.record->live; });
        list.stale = 0;
    }
}

void Engine::stop_sequences(Component& owner, std::string_view name, bool all) {
    for (detail::SequenceRecord* r = owner.sequences_; r;) {
        if (all || r->name == name) {
            if (r->running) {
                r->cancelled = true;  // ended once it suspends
            } else {
                // Ending runs the frame's destructors, which may change the list: start over.
                stop_record(*r);
                r = owner.sequences_;
                continue;
            }
        }
        r = r->owner_next;
    }
}

void Engine::stop_sequence(SequenceHandle handle) {
    std::uint64_t slot = handle.id & kSlotMask;
    if (!handle || slot >= sequence_slots_.size()) return;
    auto& r = *sequence_slots_[slot];
    if (r.live && r.id == handle.id) stop_record(r);
}

bool Engine::is_sequence_running(const Component& owner, std::string_view name) const {
    for (const detail::SequenceRecord* r = owner.sequences_; r; r = r->owner_next)
        if (r->name == name && !r->cancelled) return true;
    return false;
}

void Engine::stop_sequences_of_object(SceneObject& object) {
    for (auto& c : object.components_) stop_sequences(*c, {}, true);
}

bool Engine::sequence_ready(const WaitEntry& r, WaitKind phase) const {
    switch (r.kind) {
        case WaitKind::Seconds:
            return phase == WaitKind::NextFrame && time_.frame_count > r.wait_frame && time_.time >= r.until_time;
        case WaitKind::Realtime:
            return phase == WaitKind::NextFrame && time_.frame_count > r.wait_frame && time_.realtime >= r.until_time;
        case WaitKind::NextFrame: return phase == WaitKind::NextFrame && time_.frame_count > r.wait_frame;
        case WaitKind::Until:
            if (phase != WaitKind::NextFrame || time_.frame_count <= r.wait_frame) return false;
            // An ended sequence's entry counts as ready so that the pass drops it.
            return r.id != r.record->id || !r.record->live || !r.record->until || r.record->until();
        case WaitKind::EndOfFrame: return phase == WaitKind::EndOfFrame;
        case WaitKind::PhysicsStep: return phase == WaitKind::PhysicsStep && time_.fixed_time > r.until_time;
        case WaitKind::None: return r.id != r.record->id || !r.record->live;  // waits for nothing the engine knows
    }
    return false;
}

void Engine::resume_sequences(WaitKind phase) {
    // The pass takes the list as it is now: sequences started or waiting again while resuming
    // join the emptied list and wait for the next pass.
    WaitingList& list = waiting_list(phase);
    std::vector<WaitEntry> batch;
    batch.swap(list.waiting);
    list.waiting.swap(list.resuming);  // the storage of the last pass, empty, takes new waits
    for (const WaitEntry& e : batch) {
        if (!sequence_ready(e, phase)) {
            list.waiting.push_back(e);  // an ended sequence's entry is dropped when its wait is over
            continue;
        }
        detail::SequenceRecord& r = *e.record;
        // Ended since it began to wait (perhaps by an earlier resumption in this pass), and
        // perhaps already reused by another start.
        if (r.id != e.id || !r.live) {
            if (list.stale > 0) --list.stale;
            continue;
        }
        if (!r.owner_life->ptr) {
            end_sequence(r);
            continue;
        }
        run_sequence(r);
        settle_sequence(r);
    }
    batch.clear();
    list.resuming = std::move(batch);
}

// Repeated calls

void Engine::add_invoke(Component& owner, std::string op, float delay, float period) {
    InvokeRecord r;
    r.owner = owner.life_;
    r.op = std::move(op);
    r.next = time_.time + std::max(0.0, static_cast<double>(delay));
    r.period = period;
    invokes_.push_back(std::move(r));
}

void Engine::cancel_invokes(const Component& owner, std::string_view op, bool all) {
    for (auto& r : invokes_)
        if (r.owner == owner.life_ && (all || r.op == op)) r.cancelled = true;
}

bool Engine::has_invoke(const Component& owner, std::string_view op, bool all) const {
    for (const auto& r : invokes_)
        if (!r.cancelled && r.owner == owner.life_ && (all || r.op == op)) return true;
    return false;
}

void Engine::fire_invokes() {
    std::size_t count = invokes_.size();  // calls added while firing wait for the next frame
    for (std::size_t i = 0; i < count; ++i) {
        if (invokes_[i].cancelled || time_.time < invokes_[i].next) continue;
        auto* c = static_cast<Component*>(invokes_[i].owner->ptr);
        if (!c) {
            invokes_[i].cancelled = true;
            continue;
        }
        std::string op = invokes_[i].op;
        if (invokes_[i].period < 0) invokes_[i].cancelled = true;
        else {
            // Catch up one period per frame at most: a long frame does not fire a burst.
            invokes_[i].next += std::max(invokes_[i].period, 1e-6);
            if (invokes_[i].next < time_.time) invokes_[i].next = time_.time;
        }
        if (!c->call(op)) log_error("{} has no operation {} to invoke", c->type().name, op);
    }
    invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(),
                                  [](const InvokeRecord& r) { return r.cancelled || !r.owner->ptr; }),
                   invokes_.end());
}

// Frame loop

void Engine::run_pending_starts() {
    while (!pending_starts_.empty()) {
        auto batch = std::move(pending_starts_);
        pending_starts_.clear();
        std::stable_sort(batch.begin(), batch.end(), runs_before);
        for (auto* c : batch) {
            if (c->removed_ || !c->start_pending_) continue;
            if (!c->enabled_ || !c->object_->active_in_hierarchy_) {
                pending_starts_.push_back(c);  // starts once it is enabled on an active object
                continue;
            }
            c->start_pending_ = false;
            c->started_ = true;
            c->on_start();
        }
        // Components created by those starts start in this pass too, unless they are waiting.
        bool any_ready = false;
        for (auto* c : pending_starts_)
            if (c->enabled_ && c->object_->active_in_hierarchy_ && c->start_pending_) any_ready = true;
        if (!any_ready) break;
    }
}

void Engine::run_physics() {
    physics_steps_last_frame_ = 0;
    physics_accumulator_ += time_.delta;
    // Small epsilon: fixed-step time built from float deltas should not lose a step to rounding.
    while (physics_accumulator_ + 1e-7 >= time_.fixed_delta && time_.fixed_delta > 0) {
        physics_accumulator_ -= time_.fixed_delta;
        time_.in_physics_step = true;
        run_pending_starts();
        run_list(physics_list_, [](Component& c) { c.on_physics_step(); });
        for (auto& m : modules_) m->physics_step(time_.fixed_delta);
        time_.fixed_time += time_.fixed_delta;
        resume_sequences(WaitKind::PhysicsStep);
        time_.in_physics_step = false;
        ++physics_steps_last_frame_;
    }
}

void Engine::step_frame(float real_dt) {
    in_frame_ = true;
    real_dt = std::max(0.0f, real_dt);
    time_.realtime += real_dt;
    time_.unscaled_delta = std::min(real_dt, Time::kMaxFrameTime);
    time_.unscaled_time += time_.unscaled_delta;
    time_.delta = time_.unscaled_delta * time_.time_scale;
    time_.time += time_.delta;
    time_.smooth_delta = time_.frame_count == 0 ? time_.delta : time_.smooth_delta * 0.8f + time_.delta * 0.2f;

    for (auto& m : modules_) m->begin_frame();
    run_pending_starts();
    run_physics();
    run_pending_starts();
    run_list(frame_list_, [](Component& c) { c.on_frame(); });
    fire_invokes();
    resume_sequences(WaitKind::NextFrame);
    run_list(late_list_, [](Component& c) { c.on_late_frame(); });
    for (auto& m : modules_) m->render();
    resume_sequences(WaitKind::EndOfFrame);
    process_removals();
    for (auto& m : modules_) m->end_frame();
    ++time_.frame_count;
    in_frame_ = false;
    process_scene_load();
}

// Scene unloading; loading itself is in scene_file.cpp.

void Engine::unload_active_scene() {
    for (auto& m : modules_) m->scene_unloading();
    // Everything of the old scene goes, with its callbacks, as if removed at once.
    std::vector<SceneObject*> roots = active_->roots();
    in_frame_ = true;
    for (auto* r : roots) destroy(*r);
    in_frame_ = false;
    process_removals();
}

}  // namespace platform
