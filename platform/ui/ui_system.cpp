#include "platform/ui/ui_system.hpp"

#include "platform/input/input.hpp"
#include "platform/ui/gui_context.hpp"
#include "platform/ui/ui_renderer.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr float kPi = 3.14159265f;

float wrap_degrees(float a) {
    while (a > 180) a -= 360;
    while (a <= -180) a += 360;
    return a;
}

bool inside(Vec2 p, Vec2 mn, Vec2 mx) { return p.x >= mn.x && p.x <= mx.x && p.y >= mn.y && p.y <= mx.y; }

bool interactable(const Component& c) {
    if (auto* b = dynamic_cast<const Button*>(&c)) return b->interactable;
    if (auto* s = dynamic_cast<const Slider*>(&c)) return s->interactable;
    if (auto* d = dynamic_cast<const DragArea*>(&c)) return d->interactable;
    return false;
}

template <class T>
T* enabled_component(const SceneObject& o) {
    // The usual case, one component of the kind, without building a list.
    T* first = o.get_component<T>();
    if (!first || first->enabled()) return first;
    for (auto* c : o.get_components<T>())
        if (c->enabled()) return c;
    return nullptr;
}

}  // namespace

UiSystem::UiSystem() : renderer_(std::make_unique<UiRenderer>()), gui_(std::make_unique<gui::Context>()) {}

UiSystem::~UiSystem() {
    if (gui::current() == gui_.get()) gui::set_current(nullptr);
}

OverlaySink* UiSystem::overlay() const {
    if (overlay_override_) return overlay_override_;
    return Engine::exists() ? Engine::current().module<OverlaySink>() : nullptr;
}

void UiSystem::add_canvas(Canvas& canvas) {
    for (const auto& c : canvases_)
        if (c.get() == &canvas) return;
    canvases_.emplace_back(&canvas);
}

void UiSystem::remove_canvas(Canvas& canvas) {
    std::erase_if(canvases_, [&](const Ref<Canvas>& c) { return !c || c.get() == &canvas; });
}

void UiSystem::scene_loaded() {
    // A new screen starts without a focus: its arrows may drive, and Tab shows it on the first button.
    focus_shown_ = false;
    focus_ = {};
    // Canvases switched on before this module existed register late.
    for (Canvas* c : Engine::current().find_components<Canvas>())
        if (c->enabled()) add_canvas(*c);
    scanned_ = true;
}

// Layout

void UiSystem::layout() {
    elements_.clear();
    element_index_.clear();
    ordered_canvases_.clear();
    if (!Engine::exists()) return;
    Engine& engine = Engine::current();
    if (!scanned_) scene_loaded();
    std::erase_if(canvases_, [](const Ref<Canvas>& c) { return !c; });
    for (const auto& ref : canvases_) {
        Canvas* c = ref.get();
        if (!c->is_active_and_enabled()) continue;
        // A canvas under another canvas is part of that one's tree.
        SceneObject* parent = c->object().parent();
        if (parent && parent->get_component_in_parent<Canvas>()) continue;
        ordered_canvases_.push_back(c);
    }
    // Camera canvases belong to the 3D view and draw under the overlays.
    std::stable_sort(ordered_canvases_.begin(), ordered_canvases_.end(), [](const Canvas* a, const Canvas* b) {
        int la = a->render_mode == CanvasMode::ScreenSpaceOverlay, lb = b->render_mode == CanvasMode::ScreenSpaceOverlay;
        if (la != lb) return la < lb;
        return a->sort_order < b->sort_order;
    });

    const Screen& screen = engine.screen();
    Vec2 window{static_cast<float>(std::max(1, screen.width)), static_cast<float>(std::max(1, screen.height))};
    for (std::size_t ci = 0; ci < ordered_canvases_.size(); ++ci) {
        Canvas* canvas = ordered_canvases_[ci];
        float s = canvas->scale_factor(window);
        Vec2 size = window / s;
        // Canvas units, origin bottom left and y up, to window pixels with y down.
        Affine2 to_screen{{s, 0}, {0, -s}, {0, window.y}};
        Element root;
        root.object = &canvas->object();
        root.canvas = static_cast<int>(ci);
        root.to_screen = to_screen;
        root.rect_max = size;
        root.image = enabled_component<UiImage>(canvas->object());
        root.text = enabled_component<Text>(canvas->object());
        root.raycast = (root.image && root.image->raycast_target) || (root.text && root.text->raycast_target);
        int index = static_cast<int>(elements_.size());
        element_index_[root.object] = index;
        elements_.push_back(root);
        for (SceneObject* child : canvas->object().children())
            layout_object(*child, index, static_cast<int>(ci), to_screen, {0, 0}, size);
    }
}

void UiSystem::layout_object(SceneObject& object, int parent, int canvas_index, const Affine2& parent_to_screen,
                             Vec2 parent_min, Vec2 parent_max) {
    if (!object.active_self()) return;
    Vec2 span = parent_max - parent_min;
    Vec2 size, pivot, pivot_position;
    if (const UiRect* r = object.get_component<UiRect>()) {
        Vec2 amin = parent_min + span * r->anchor_min, amax = parent_min + span * r->anchor_max;
        size = (amax - amin) + r->size_delta;
        pivot = r->pivot;
        pivot_position = amin + (amax - amin) * r->pivot + r->anchored_position;
    } else {
        size = span;
        pivot = {0.5f, 0.5f};
        pivot_position = (parent_min + parent_max) * 0.5f;
    }
    // Only the turn about z and the x, y scale act on a flat element.
    Vec3 x_dir = object.local_rotation() * Vec3(1, 0, 0);
    float turn = std::atan2(x_dir.y, x_dir.x);
    Vec2 scale{object.local_scale().x, object.local_scale().y};
    Affine2 local{Vec2(std::cos(turn), std::sin(turn)) * scale.x, Vec2(-std::sin(turn), std::cos(turn)) * scale.y,
                  pivot_position};
    Affine2 to_screen = parent_to_screen.then(local);
    // Scaled to 0: hidden, with everything under it.
    if (!to_screen.invertible()) return;

    Element e;
    e.object = &object;
    e.parent = parent;
    e.canvas = canvas_index;
    e.to_screen = to_screen;
    e.rect_min = -pivot * size;
    e.rect_max = (Vec2(1, 1) - pivot) * size;
    e.image = enabled_component<UiImage>(object);
    e.text = enabled_component<Text>(object);
    e.raycast = (e.image && e.image->raycast_target) || (e.text && e.text->raycast_target);
    if (Component* c = enabled_component<Button>(object)) e.receiver = c;
    else if (Component* s = enabled_component<Slider>(object)) e.receiver = s;
    else if (Component* d = enabled_component<DragArea>(object)) e.receiver = d;
    int index = static_cast<int>(elements_.size());
    element_index_[&object] = index;
    elements_.push_back(e);
    for (SceneObject* child : object.children())
        layout_object(*child, index, canvas_index, to_screen, e.rect_min, e.rect_max);
}

int UiSystem::find_element(const SceneObject* object) const {
    auto it = element_index_.find(object);
    return it == element_index_.end() ? -1 : it->second;
}

std::optional<ScreenRect> UiSystem::screen_rect(const SceneObject& element) {
    layout();
    int i = find_element(&element);
    if (i < 0) return std::nullopt;
    const Element& e = elements_[static_cast<std::size_t>(i)];
    ScreenRect r;
    r.corners = {e.to_screen.apply(e.rect_min), e.to_screen.apply({e.rect_max.x, e.rect_min.y}),
                 e.to_screen.apply(e.rect_max), e.to_screen.apply({e.rect_min.x, e.rect_max.y})};
    r.center = e.to_screen.apply((e.rect_min + e.rect_max) * 0.5f);
    r.size = (e.rect_max - e.rect_min) * Vec2(glm::length(e.to_screen.x_axis), glm::length(e.to_screen.y_axis));
    return r;
}

// Hit testing

int UiSystem::hit_element(Vec2 point) const {
    // Elements are in drawing order, so the last one under the point is on top.
    for (std::size_t k = elements_.size(); k-- > 0;) {
        const Element& e = elements_[k];
        if (!e.raycast && !e.receiver) continue;
        if (inside(e.to_screen.inverse_apply(point), e.rect_min, e.rect_max)) return static_cast<int>(k);
    }
    return -1;
}

Component* UiSystem::receiver_for(int element) const {
    // A press on a button's label or picture belongs to the button.
    for (int i = element; i >= 0; i = elements_[static_cast<std::size_t>(i)].parent)
        if (Component* r = elements_[static_cast<std::size_t>(i)].receiver) return r;
    return nullptr;
}

Component* UiSystem::hit_test(Vec2 window_point) {
    layout();
    int i = hit_element(window_point);
    if (i < 0) return nullptr;
    Component* r = receiver_for(i);
    return r && interactable(*r) ? r : nullptr;
}

// Pointer and touches

void UiSystem::begin_frame() {
    layout();
    for (auto& e : elements_)
        if (auto* d = dynamic_cast<DragArea*>(e.receiver)) d->delta_ = {0, 0};
    process_touches();
    process_focus();
    float dt = Engine::current().time().unscaled_delta;
    update_controls(dt);
}

void UiSystem::process_touches() {
    Input* input = Engine::current().module<Input>();
    static const std::vector<Touch> kNone;
    const std::vector<Touch>& touches = input ? input->touches() : kNone;
    for (const Touch& t : touches) {
        auto cap = captures_.find(t.finger);
        if (t.phase == TouchPhase::Began) {
            if (cap != captures_.end()) {
                // The finger's last press never saw its end; let it go first.
                if (Component* old = cap->second.target.get()) pointer_up(*old, t.finger, t.position, -1);
                captures_.erase(cap);
            }
            int hit = hit_element(t.position);
            Component* r = hit >= 0 ? receiver_for(hit) : nullptr;
            if (!r || !interactable(*r)) continue;
            captures_[t.finger] = {ComponentHandle{r->life()}, t.position};
            pointer_down(*r, t.finger, t.position, find_element(&r->object()));
            continue;
        }
        if (cap == captures_.end()) continue;
        Component* target = cap->second.target.get();
        int element = target ? find_element(&target->object()) : -1;
        if (!target || element < 0 || !interactable(*target) || !target->is_active_and_enabled()) {
            // Hidden, scaled to 0, switched off or removed while pressed: the press ends here.
            if (target) pointer_up(*target, t.finger, t.position, -1);
            captures_.erase(cap);
            continue;
        }
        if (t.phase == TouchPhase::Ended) {
            pointer_up(*target, t.finger, t.position, element);
            captures_.erase(cap);
        } else {
            pointer_move(*target, t.finger, t.position, element);
            cap->second.last_point = t.position;
        }
    }
    // Captures whose finger is gone without an end (the input module was replaced).
    for (auto it = captures_.begin(); it != captures_.end();) {
        bool present = std::any_of(touches.begin(), touches.end(), [&](const Touch& t) { return t.finger == it->first; });
        if (present) {
            ++it;
            continue;
        }
        if (Component* target = it->second.target.get()) pointer_up(*target, it->first, it->second.last_point, -1);
        it = captures_.erase(it);
    }
}

void UiSystem::pointer_down(Component& target, int finger, Vec2 point, int element) {
    if (auto* b = dynamic_cast<Button*>(&target)) {
        b->finger_down();
    } else if (auto* s = dynamic_cast<Slider*>(&target)) {
        pointer_move(*s, finger, point, element);
    } else if (auto* d = dynamic_cast<DragArea*>(&target)) {
        const Element& e = elements_[static_cast<std::size_t>(element)];
        Vec2 center = e.to_screen.apply((e.rect_min + e.rect_max) * 0.5f);
        d->finger_ = finger;
        // Screen-space angle (y flipped to point up), unaffected by the wheel's own turn.
        d->last_pointer_angle_ = std::atan2(center.y - point.y, point.x - center.x) * 180 / kPi;
        d->press_point_ = d->last_point_ = point;
        d->offset_ = {0, 0};
    }
}

void UiSystem::pointer_move(Component& target, int, Vec2 point, int element) {
    const Element& e = elements_[static_cast<std::size_t>(element)];
    if (auto* s = dynamic_cast<Slider*>(&target)) {
        Vec2 local = e.to_screen.inverse_apply(point);
        Vec2 span = e.rect_max - e.rect_min;
        bool vertical = s->direction == SliderDirection::BottomToTop || s->direction == SliderDirection::TopToBottom;
        int axis = vertical ? 1 : 0;
        float t = span[axis] > 0 ? (local[axis] - e.rect_min[axis]) / span[axis] : 0;
        if (s->direction == SliderDirection::RightToLeft || s->direction == SliderDirection::TopToBottom) t = 1 - t;
        s->set_normalized_value(std::clamp(t, 0.0f, 1.0f));
    } else if (auto* d = dynamic_cast<DragArea*>(&target)) {
        // Canvas units per window pixel, measured on the parent (the drag area may itself turn).
        const Element& parent = e.parent >= 0 ? elements_[static_cast<std::size_t>(e.parent)] : e;
        float units = 1.0f / std::max(1e-6f, parent.to_screen.pixel_scale());
        Vec2 step = point - d->last_point_;
        d->delta_ += Vec2(step.x, -step.y) * units;
        d->last_point_ = point;
        if (d->mode == DragMode::Rotate) {
            Vec2 center = e.to_screen.apply((e.rect_min + e.rect_max) * 0.5f);
            if (glm::length(point - center) < 2) return;  // at the centre the angle means nothing
            float a = std::atan2(center.y - point.y, point.x - center.x) * 180 / kPi;
            // Counter-clockwise is positive for atan2; the wheel counts clockwise as positive.
            d->angle_ = std::clamp(d->angle_ - wrap_degrees(a - d->last_pointer_angle_), -d->max_angle, d->max_angle);
            d->last_pointer_angle_ = a;
        } else {
            Vec2 off = Vec2(point.x - d->press_point_.x, d->press_point_.y - point.y) * units;
            float len = glm::length(off);
            if (len > d->max_distance && len > 0) off *= d->max_distance / len;
            d->offset_ = off;
        }
    }
}

void UiSystem::pointer_up(Component& target, int, Vec2 point, int element) {
    if (auto* b = dynamic_cast<Button*>(&target)) {
        bool over = false;
        if (element >= 0) {
            const Element& e = elements_[static_cast<std::size_t>(element)];
            over = inside(e.to_screen.inverse_apply(point), e.rect_min, e.rect_max);
        }
        b->finger_up(over);
    } else if (auto* d = dynamic_cast<DragArea*>(&target)) {
        d->finger_ = -1;
    }
}

void UiSystem::update_controls(float dt) {
    for (auto& e : elements_) {
        Component* r = e.receiver;
        if (!r) continue;
        if (auto* b = dynamic_cast<Button*>(r)) {
            if (b->is_held()) Engine::current().run_calls(b->on_hold);
        } else if (auto* s = dynamic_cast<Slider*>(r)) {
            // Code may write the value directly; it is kept in range here.
            s->value = s->limited(s->value);
        } else if (auto* d = dynamic_cast<DragArea*>(r)) {
            if (!d->dragging()) {
                float step = d->return_speed * dt;
                d->angle_ = d->angle_ > 0 ? std::max(0.0f, d->angle_ - step) : std::min(0.0f, d->angle_ + step);
                float len = glm::length(d->offset_);
                d->offset_ = len > step ? d->offset_ * ((len - step) / len) : Vec2(0, 0);
            }
            SceneObject* v = d->visual ? d->visual.get() : (d->mode == DragMode::Rotate ? &d->object() : nullptr);
            if (!v) continue;
            if (d->mode == DragMode::Rotate) {
                v->set_local_rotation(quat_angle_axis(-d->angle_, kForward));
            } else if (auto* rect = v->get_component<UiRect>()) {
                if (!d->rest_known_) {
                    d->rest_anchored_ = rect->anchored_position;
                    d->rest_known_ = true;
                }
                rect->anchored_position = d->rest_anchored_ + d->offset_;
            }
        }
    }
}

// Keyboard and gamepad focus

namespace {

Vec2 element_center(const Affine2& to_screen, Vec2 mn, Vec2 mx) { return to_screen.apply((mn + mx) * 0.5f); }

// The stick's direction as one of four (window pixels, y down), or none near the middle.
Vec2 stick_direction(Vec2 v, Vec2 last) {
    float ax = std::fabs(v.x), ay = std::fabs(v.y);
    if (std::max(ax, ay) < 0.5f) return std::max(ax, ay) < 0.3f ? Vec2(0, 0) : last;
    return ax >= ay ? Vec2(v.x > 0 ? 1.f : -1.f, 0) : Vec2(0, v.y > 0 ? 1.f : -1.f);
}

}  // namespace

Component* UiSystem::focused() const { return focus_.get(); }

namespace {

// A control the focus can rest on: a pressable button or a slider that takes changes.
bool focusable(const Component* receiver) {
    if (auto* b = dynamic_cast<const Button*>(receiver)) return b->interactable && b->is_active_and_enabled();
    if (auto* s = dynamic_cast<const Slider*>(receiver)) return s->interactable && s->is_active_and_enabled();
    return false;
}

// The arrows along a focused slider move its value a twentieth of its range (a whole step at
// least, for whole numbers); across it they move the focus. True when the slider took the press.
bool step_slider(Slider& slider, Vec2 direction) {
    bool horizontal = slider.direction == SliderDirection::LeftToRight || slider.direction == SliderDirection::RightToLeft;
    float along = horizontal ? direction.x : -direction.y;  // window y is down
    if (along == 0) return false;
    if (slider.direction == SliderDirection::RightToLeft || slider.direction == SliderDirection::TopToBottom) along = -along;
    float step = (slider.max_value - slider.min_value) / 20;
    if (slider.whole_numbers) step = std::max(1.0f, std::round(step));
    slider.set_value(slider.value + (along > 0 ? step : -step));
    return true;
}

}  // namespace

bool UiSystem::covered(int element) const {
    // Reachable when a press at its centre or at a point of each quarter would land on it.
    const Element& e = elements_[static_cast<std::size_t>(element)];
    Vec2 span = e.rect_max - e.rect_min;
    static constexpr std::array<Vec2, 5> kSamples{{{0.5f, 0.5f}, {0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}}};
    for (Vec2 f : kSamples) {
        int hit = hit_element(e.to_screen.apply(e.rect_min + span * f));
        if (hit >= 0 && receiver_for(hit) == e.receiver) return false;
    }
    return true;
}

std::vector<int> UiSystem::focusable_elements() const {
    std::vector<int> out;
    for (std::size_t k = 0; k < elements_.size(); ++k) {
        const Element& e = elements_[k];
        if (!focusable(e.receiver)) continue;
        const Canvas* canvas = e.object->get_component_in_parent<Canvas>();
        if (!canvas || !canvas->keyboard_focus) continue;
        if (covered(static_cast<int>(k))) continue;
        out.push_back(static_cast<int>(k));
    }
    // Reading order: rows from the top, a row holding the buttons whose centres lie within
    // half the height of its first button, each row from the left.
    auto center = [&](int i) {
        const Element& e = elements_[static_cast<std::size_t>(i)];
        return element_center(e.to_screen, e.rect_min, e.rect_max);
    };
    std::stable_sort(out.begin(), out.end(), [&](int a, int b) { return center(a).y < center(b).y; });
    for (std::size_t row = 0; row < out.size();) {
        const Element& first = elements_[static_cast<std::size_t>(out[row])];
        float height = (first.rect_max.y - first.rect_min.y) * glm::length(first.to_screen.y_axis);
        float limit = center(out[row]).y + std::max(1.0f, 0.5f * height);
        std::size_t end = row + 1;
        while (end < out.size() && center(out[end]).y <= limit) ++end;
        std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(row), out.begin() + static_cast<std::ptrdiff_t>(end),
                         [&](int a, int b) { return center(a).x < center(b).x; });
        row = end;
    }
    return out;
}

std::vector<Component*> UiSystem::focus_order() {
    layout();
    std::vector<Component*> out;
    for (int i : focusable_elements()) out.push_back(elements_[static_cast<std::size_t>(i)].receiver);
    return out;
}

void UiSystem::set_focus(int element) {
    if (element < 0) {
        focus_ = {};
        return;
    }
    const Element& e = elements_[static_cast<std::size_t>(element)];
    focus_ = ComponentHandle{e.receiver->life()};
    focus_center_ = element_center(e.to_screen, e.rect_min, e.rect_max);
}

void UiSystem::select(Component& control) {
    if (!dynamic_cast<Button*>(&control) && !dynamic_cast<Slider*>(&control)) return;
    focus_ = ComponentHandle{control.life()};
}

void UiSystem::move_focus(Vec2 direction) {
    // The nearest button that way, preferring those within 45 degrees of it; distance across
    // the direction counts double, so a button straight ahead wins over one as far off to the side.
    int best = -1;
    bool best_in_cone = false;
    float best_score = 0;
    int current = focused() ? find_element(&focused()->object()) : -1;
    // A button that way starts beyond the middle of the focused one's edge: buttons of the
    // same row, a little higher or lower, are not above or below it.
    float reach = 1;
    if (current >= 0) {
        const Element& c = elements_[static_cast<std::size_t>(current)];
        Vec2 size = (c.rect_max - c.rect_min) * Vec2(glm::length(c.to_screen.x_axis), glm::length(c.to_screen.y_axis));
        reach = std::max(reach, 0.5f * std::fabs(glm::dot(size, direction)));
    }
    for (int i : focusable_elements()) {
        if (i == current) continue;
        const Element& e = elements_[static_cast<std::size_t>(i)];
        Vec2 d = element_center(e.to_screen, e.rect_min, e.rect_max) - focus_center_;
        float along = glm::dot(d, direction);
        float across = std::fabs(d.x * direction.y - d.y * direction.x);
        if (along < reach) continue;
        bool in_cone = across <= along;
        float score = along + 2 * across;
        if (best < 0 || (in_cone && !best_in_cone) || (in_cone == best_in_cone && score < best_score)) {
            best = i;
            best_in_cone = in_cone;
            best_score = score;
        }
    }
    if (best >= 0) set_focus(best);
}

void UiSystem::press_focused() {
    // The same bound calls as a tap: down, up, then click.
    auto* b = dynamic_cast<Button*>(focused());
    if (!b || !b->can_press()) return;
    b->finger_down();
    b->finger_up(true);
}

void UiSystem::process_focus() {
    Input* input = Engine::current().module<Input>();
    if (!input) return;
    for (const Touch& t : input->touches())
        if (t.phase == TouchPhase::Began) focus_shown_ = false;

    bool tab = input->key_down(Key::Tab);
    bool back = tab && (input->key(Key::LeftShift) || input->key(Key::RightShift));
    Vec2 direction{0, 0};
    bool from_pad = false;
    // Window pixels, y down: up is (0, -1).
    const std::array<std::pair<Key, Vec2>, 4> arrows{{{Key::UpArrow, {0, -1}}, {Key::DownArrow, {0, 1}},
                                                      {Key::LeftArrow, {-1, 0}}, {Key::RightArrow, {1, 0}}}};
    for (const auto& [key, d] : arrows)
        if (input->key_down(key)) direction = d;
    const std::array<std::pair<const char*, Vec2>, 4> dpad{{{"Navigate Up", {0, -1}}, {"Navigate Down", {0, 1}},
                                                            {"Navigate Left", {-1, 0}}, {"Navigate Right", {1, 0}}}};
    for (const auto& [name, d] : dpad) {
        if (!input->button_down(name)) continue;
        direction = d;
        from_pad = true;
    }
    // The stick moves once each time it is pushed over, not every frame it is held there.
    Vec2 stick = stick_direction({input->axis_raw("Navigate X"), -input->axis_raw("Navigate Y")}, stick_);
    if (stick != stick_ && stick != Vec2(0, 0)) {
        direction = stick;
        from_pad = true;
    }
    stick_ = stick;

    if (!focus_shown_ && !tab && !from_pad) return;
    std::vector<int> order = focusable_elements();
    int current = -1;
    if (Component* b = focused()) {
        int e = find_element(&b->object());
        if (std::find(order.begin(), order.end(), e) != order.end()) current = e;
    }
    if (current < 0 && focus_shown_ && !order.empty()) {
        // The focused button went away: the nearest one left takes the focus.
        auto distance = [&](int i) {
            const Element& e = elements_[static_cast<std::size_t>(i)];
            return glm::length(element_center(e.to_screen, e.rect_min, e.rect_max) - focus_center_);
        };
        current = *std::min_element(order.begin(), order.end(), [&](int a, int b) { return distance(a) < distance(b); });
    }
    if (!focus_shown_) {
        // The first Tab or gamepad move shows the focus where it was, or on the first button.
        focus_shown_ = true;
        set_focus(current >= 0 ? current : order.empty() ? -1 : back ? order.back() : order.front());
        return;
    }
    set_focus(current);
    if (current < 0) return;
    if (tab) {
        auto at = std::find(order.begin(), order.end(), current) - order.begin();
        auto n = static_cast<std::ptrdiff_t>(order.size());
        set_focus(order[static_cast<std::size_t>((at + (back ? n - 1 : 1)) % n)]);
    } else if (direction != Vec2(0, 0)) {
        auto* slider = dynamic_cast<Slider*>(focused());
        if (!slider || !step_slider(*slider, direction)) move_focus(direction);
    } else if (input->button_down("Submit")) {
        input->consume_button("Submit");
        press_focused();
    }
}

// Drawing

void UiSystem::set_text_scale(float scale) { text_scale_ = std::isfinite(scale) ? std::clamp(scale, 0.5f, 2.0f) : 1.0f; }

void UiSystem::render() {
    layout();
    // Looks follow the state after the frame's updates: tints by button state, slider fills.
    bool moved = false;
    for (auto& e : elements_) {
        if (auto* b = dynamic_cast<Button*>(e.receiver)) {
            UiImage* target = b->target_graphic ? b->target_graphic.get() : e.image;
            if (target)
                target->tint = !b->interactable ? b->disabled_color : b->is_held() ? b->pressed_color : b->normal_color;
        } else if (auto* s = dynamic_cast<Slider*>(e.receiver)) {
            s->value = s->limited(s->value);
            s->show_value();
            moved = true;
        }
    }
    // Slider fills and handles may have moved their rects.
    if (moved) layout();

    Input* input = Engine::current().module<Input>();
    static const std::vector<Touch> kNone;
    gui_->begin(input ? input->touches() : kNone);
    gui::set_current(gui_.get());
    Engine::current().for_each_gui_component([](Component& c) { c.on_gui(); });
    gui::set_current(nullptr);
    gui_->end();

    draw();
}

void UiSystem::draw() {
    stats_ = {};
    stats_.canvases = static_cast<int>(ordered_canvases_.size());
    stats_.elements = static_cast<int>(elements_.size());
    OverlaySink* sink = overlay();
    if (!sink) return;
    auto emit = [&] {
        renderer_->begin(sink);
        for (const Element& e : elements_) {
            if (e.image) renderer_->image(e.to_screen, e.rect_min, e.rect_max, *e.image);
            if (e.text && !e.text->text.empty()) {
                const Text& t = *e.text;
                TextStyle st{t.font_size * text_scale_, t.color, t.alignment, t.wrap, t.bold, t.line_spacing, t.effect,
                             t.effect_color, t.effect_distance, text_scale_ > 1 ? t.font_size : 0};
                renderer_->text(e.to_screen, e.rect_min, e.rect_max, t.text, st);
            }
        }
        const gui::Style& gs = gui::style();
        for (const auto& c : gui_->commands) {
            // Window pixels with y down, as a local space with y up from the rect's bottom.
            Affine2 m{{1, 0}, {0, -1}, {c.rect.x, c.rect.y + c.rect.height}};
            Vec2 size{c.rect.width, c.rect.height};
            if (c.kind != gui::Command::Kind::Label)
                renderer_->sprite(m, {0, 0}, size, "rounded",
                                  c.kind == gui::Command::Kind::Box ? gs.box : c.pressed ? gs.button_pressed : gs.button);
            if (!c.text.empty()) {
                TextStyle st;
                st.font_size = gs.font_size;
                st.color = gs.text;
                st.alignment = c.kind == gui::Command::Kind::Label ? TextAlign::MiddleLeft : TextAlign::MiddleCenter;
                renderer_->text(m, {0, 0}, size, c.text, st);
            }
        }
    };
    emit();
    draw_focus();
    if (renderer_->atlas_overflowed()) {
        // Too many sizes or characters at once: start the atlas afresh with just this frame's.
        renderer_->clear_atlas();
        emit();
        draw_focus();
    }
    renderer_->submit(stats_);
}

void UiSystem::draw_focus() {
    if (!focus_shown()) return;
    int i = find_element(&focused()->object());
    if (i < 0) return;
    const Element& e = elements_[static_cast<std::size_t>(i)];
    // A bright ring between two dark edges, outside the button, so it reads on light and dark screens.
    Vec2 per_pixel{1 / std::max(1e-6f, glm::length(e.to_screen.x_axis)), 1 / std::max(1e-6f, glm::length(e.to_screen.y_axis))};
    auto ring = [&](float inner, float outer, Color color) {
        Vec2 a = e.rect_min - per_pixel * outer, b = e.rect_max + per_pixel * outer;
        Vec2 c = e.rect_min - per_pixel * inner, d = e.rect_max + per_pixel * inner;
        renderer_->sprite(e.to_screen, {a.x, a.y}, {b.x, c.y}, "white", color);
        renderer_->sprite(e.to_screen, {a.x, d.y}, {b.x, b.y}, "white", color);
        renderer_->sprite(e.to_screen, {a.x, c.y}, {c.x, d.y}, "white", color);
        renderer_->sprite(e.to_screen, {d.x, c.y}, {b.x, d.y}, "white", color);
    };
    ring(0, 8, {0.05f, 0.05f, 0.1f, 0.85f});
    ring(2, 6, {1.0f, 0.86f, 0.2f, 1});
}

void UiSystem::end_frame() {
    // Removals have just run; the element list would point at removed objects.
    elements_.clear();
    element_index_.clear();
    ordered_canvases_.clear();
}

}  // namespace platform
