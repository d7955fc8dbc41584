/*
 * Runs an animation controller on a skeleton and hands bone matrices to a skinned renderer.
 * resolve() ties controller, model and renderer together once; after that each advance() steps the
 * layers, checks transitions, blends the pose, moves the object by root motion, runs IK and
 * delivers the matrices. If the renderer is culled the pose is left owing, and pose_bones_now()
 * works it out later from the saved parameters. Anything that changes a layer or reads a bone must
 * therefore call settle_pose() first.
 */
#include "platform/animation/animator.hpp"

#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"
#include "platform/physics/physics.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// A capsule the height of a person on one bone.
std::shared_ptr<const SkinnedMeshData> placeholder_mesh() {
    // Built on the first call and shared by every figure that needs it.
    static std::shared_ptr<const SkinnedMeshData> mesh = [] {
        auto m = std::make_shared<SkinnedMeshData>();
        constexpr int kRings = 12, kSides = 12;
        constexpr float kRadius = 0.28f, kHeight = 1.75f;
        // Both loops include their last index, so there are 13 rows of 13 vertices; the last
        // column repeats the first to close the seam.
        for (int r = 0; r <= kRings; ++r) {
            float t = static_cast<float>(r) / kRings;
            float lat = glm::pi<float>() * (t - 0.5f);
            // Rows 0 to 6 form the lower half sphere around y 0.28 and rows 7 to 12 the upper one
            // around 1.47. The quads between rows 6 and 7 stretch into the straight side, and the
            // whole runs from 0 to 1.75.
            float y = r <= kRings / 2 ? kRadius + std::sin(lat) * kRadius : kHeight - kRadius + std::sin(lat) * kRadius;
            for (int s = 0; s <= kSides; ++s) {
                float lon = glm::two_pi<float>() * static_cast<float>(s) / kSides;
                Vec3 n{std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
                m->vertices.push_back({Vec3(n.x * kRadius, y, n.z * kRadius), n, {0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}});
            }
        }
        for (int r = 0; r < kRings; ++r)
            for (int s = 0; s < kSides; ++s) {
                // A row holds 13 vertices, so for r 1 and s 2 the corners are a 15, b 16, c 28 and
                // d 29, split into two triangles along a to d.
                auto a = static_cast<std::uint32_t>(r * (kSides + 1) + s), b = a + 1, c = a + kSides + 1, d = c + 1;
                m->indices.insert(m->indices.end(), {a, b, d, a, d, c});
            }
        m->parts.push_back({0, static_cast<std::uint32_t>(m->indices.size()), Color{0.6f, 0.6f, 0.62f, 1}, Color{0, 0, 0, 1}});
        m->bounds = {Vec3(0, kHeight / 2, 0), Vec3(kRadius, kHeight / 2, kRadius)};
        m->bone_count = 1;
        return m;
    }();
    return mesh;
}

// Looks at the object itself, then depth first through its children, and returns the first
// renderer met or null.
SkinnedMeshRenderer* find_in_tree(SceneObject& o) {
    if (auto* r = o.get_component<SkinnedMeshRenderer>()) return r;
    for (SceneObject* c : o.children())
        if (auto* r = find_in_tree(*c)) return r;
    return nullptr;
}

// Rows of the table below are picked by the value of IkGoal, so a goal added to the enum needs its
// row at the same position.
constexpr int kGoals = static_cast<int>(IkGoal::Count);

// The limb bones of each IK goal: upper, lower, end.
constexpr HumanBone kLimbs[kGoals][3] = {
    {HumanBone::LeftUpperLeg, HumanBone::LeftLowerLeg, HumanBone::LeftFoot},
    {HumanBone::RightUpperLeg, HumanBone::RightLowerLeg, HumanBone::RightFoot},
    {HumanBone::LeftUpperArm, HumanBone::LeftLowerArm, HumanBone::LeftHand},
    {HumanBone::RightUpperArm, HumanBone::RightLowerArm, HumanBone::RightHand},
};

}  // namespace

void Animator::reflect(TypeBuilder<Animator>& t) {
    t.field("controller", &Animator::controller)
        .field("model", &Animator::model)
        .field("apply_root_motion", &Animator::apply_root_motion)
        .field("speed", &Animator::speed)
        .range(-10, 10)
        .field("update_each_frame", &Animator::update_each_frame)
        .field("start_state", &Animator::start_state)
        .field("start_time", &Animator::start_time)
        .range(0, 1000)
        .field("start_parameters", &Animator::start_parameters);
    t.op("set_trigger", &Animator::set_trigger).op("reset_trigger", &Animator::reset_trigger);
}

// Sets everything up on first use and is cheap afterwards. It may run before on_start, because the
// setters call it too.
bool Animator::resolve() {
    if (ready_) return true;
    if (failed_) return false;
    // Assumed failed until the end is reached, so every early return leaves the mark set and a
    // broken setup is reported once, not on every frame. set_model clears it for another try.
    failed_ = true;
    std::string where = object().path();
    if (!controller.get() || !model.get()) {
        // A file that did not load was reported by its loader; only a missing setting is news here.
        bool unset = !model.get() ? model.path().empty() : controller.path().empty();
        if (unset) log_error("Animator on {}: no {} is set", where, !model.get() ? "model" : "controller");
        show_placeholder();
        return false;
    }
    if (model.get()->placeholder) {
        show_placeholder();
        return false;
    }
    controller_ = controller.get();
    model_ = model.get();
    const Skeleton& sk = model_->skeleton;
    // Indexed by layer and then by state, in the controller's own order.
    clips_.assign(controller_->layers.size(), {});
    for (std::size_t li = 0; li < controller_->layers.size(); ++li) {
        const LayerDef& layer = controller_->layers[li];
        for (const StateDef& st : layer.states) {
            StateClips sc;
            std::vector<std::string> names;
            if (!st.clip.empty()) names.push_back(st.clip);
            for (const BlendPoint& p : st.blend) names.push_back(p.clip);
            for (const std::string& n : names) {
                const AnimationClip* c = model_->find_clip(n);
                if (!c) {
                    log_error("Animator on {}: state \"{}\" of {} plays clip \"{}\", which {} lacks", where, st.name,
                              controller_->path, n, model_->path);
                    return false;
                }
                sc.clips.push_back(c);
            }
            clips_[li].push_back(std::move(sc));
        }
    }
    // Every parameter, whatever its type, is one float here, at the same index as in the
    // controller; damp_velocity_ runs parallel to it.
    values_.clear();
    for (const ParameterDef& p : controller_->parameters) values_.push_back(p.default_value);
    damp_velocity_.assign(values_.size(), 0);
    layers_.assign(controller_->layers.size(), {});
    for (std::size_t li = 0; li < layers_.size(); ++li) {
        const LayerDef& def = controller_->layers[li];
        LayerRun& run = layers_[li];
        run.current.state = def.default_state;
        // The base layer always counts in full, and set_layer_weight refuses to change it.
        run.weight = li == 0 ? 1.0f : def.weight;
        // No mask means the layer drives the whole body. With a mask all bones start at 0, and
        // only the named branches are raised to 1 below.
        run.mask.assign(sk.bones.size(), def.mask.empty() ? 1.0f : 0.0f);
        for (const std::string& name : def.mask) {
            int root = sk.find(name);
            if (root < 0) {
                log_error("Animator on {}: layer \"{}\" of {} masks bone \"{}\", which {} lacks", where, def.name,
                          controller_->path, name, model_->path);
                // Other names in the mask still apply. If none of them is found, the mask stays at
                // 0 and the layer moves nothing.
                continue;
            }
            for (int b = 0; b < sk.size(); ++b)
                if (sk.is_under(b, root)) run.mask[b] = 1;
        }
    }
    has_ik_pass_ = false;
    for (const LayerDef& def : controller_->layers) has_ik_pass_ = has_ik_pass_ || def.ik_pass;
    pose_deferred_ = false;
    // Human bones are found by name. One the skeleton lacks keeps a negative index, which the bone
    // queries answer with the object's own position or rotation.
    human_.assign(static_cast<int>(HumanBone::Count), -1);
    for (int h = 0; h < static_cast<int>(HumanBone::Count); ++h)
        human_[h] = sk.find(human_bone_name(static_cast<HumanBone>(h)));
    sk.bind_pose(bind_);
    pose_ = bind_;
    sk.model_matrices(pose_, model_space_);
    skin_.resize(model_space_.size());
    // The inverse bind matrix takes a vertex into its bone's space and the bone's matrix brings it
    // back out posed, so the order of the product matters.
    for (std::size_t i = 0; i < skin_.size(); ++i) skin_[i] = model_space_[i] * sk.bones[i].inverse_bind;
    renderer_ = Ref<SkinnedMeshRenderer>(find_in_tree(object()));
    if (renderer_) {
        if (sk.size() > kMaxSkinBones)
            log_error("Animator on {}: {} has {} bones; a skinned mesh can have {}", where, model_->path, sk.size(), kMaxSkinBones);
        renderer_->set_mesh(model_->render_mesh());
        renderer_->bones = skin_;
    }
    failed_ = false;
    ready_ = true;
    return true;
}

// Turns a name into an index into values_, or -1 if the animator is not ready, the name is unknown
// or the type differs. A trigger may be used as a bool, but a bool cannot be used as a trigger.
int Animator::parameter(const std::string& name, ParameterType type) const {
    if (!ready_) return -1;
    int i = controller_->find_parameter(name);
    bool same = i >= 0 && (controller_->parameters[i].type == type ||
                           (type == ParameterType::Bool && controller_->parameters[i].type == ParameterType::Trigger));
    if (same) return i;
    // Each name is logged once, whatever type was asked for, so a wrong name used every frame does
    // not flood the log.
    if (std::find(warned_.begin(), warned_.end(), name) == warned_.end()) {
        warned_.push_back(name);
        log_info("Animator on {}: {} has no {} parameter \"{}\"", object().path(), controller_->path,
                 type == ParameterType::Float ? "float" : type == ParameterType::Int ? "int"
                 : type == ParameterType::Bool ? "bool" : "trigger", name);
    }
    return -1;
}

// Unlike the getters this logs nothing for an unknown name, and it answers false until the
// animator has been resolved.
bool Animator::has_parameter(const std::string& name) const { return ready_ && controller_->find_parameter(name) >= 0; }

// Resolving first lets a value set before on_start count. A value that is not finite is dropped,
// since it would spread into blend weights and times.
void Animator::set_float(const std::string& name, float value) {
    resolve();
    if (int i = parameter(name, ParameterType::Float); i >= 0 && std::isfinite(value)) values_[i] = value;
}

void Animator::set_float(const std::string& name, float value, float damp_time, float delta_time) {
    resolve();
    int i = parameter(name, ParameterType::Float);
    if (i < 0 || !std::isfinite(value)) return;
    // This also keeps the division by damp_time below away from zero.
    if (damp_time <= 0 || delta_time <= 0) {
        values_[i] = value;
        damp_velocity_[i] = 0;
        return;
    }
    // A critically damped spring: reaches the target smoothly without overshooting it.
    float omega = 2.0f / damp_time;
    float x = omega * delta_time;
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = values_[i] - value;
    float temp = (damp_velocity_[i] + omega * change) * delta_time;
    damp_velocity_[i] = (damp_velocity_[i] - omega * temp) * e;
    float out = value + (change + temp) * e;
    // True when the value started below the target and came out above it, or started at or above
    // it and came out at or below. Either way it has arrived, so it is pinned to the target and
    // the velocity is cleared.
    if ((value - values_[i] > 0) == (out > value)) {
        out = value;
        damp_velocity_[i] = 0;
    }
    values_[i] = out;
}

float Animator::get_float(const std::string& name) const {
    int i = parameter(name, ParameterType::Float);
    return i >= 0 ? values_[i] : 0.0f;
}

// Stored as a float, which holds whole numbers exactly up to 16777216.
void Animator::set_integer(const std::string& name, int value) {
    resolve();
    if (int i = parameter(name, ParameterType::Int); i >= 0) values_[i] = static_cast<float>(value);
}

int Animator::get_integer(const std::string& name) const {
    int i = parameter(name, ParameterType::Int);
    return i >= 0 ? static_cast<int>(values_[i]) : 0;
}

void Animator::set_bool(const std::string& name, bool value) {
    resolve();
    if (int i = parameter(name, ParameterType::Bool); i >= 0) values_[i] = value ? 1.0f : 0.0f;
}

bool Animator::get_bool(const std::string& name) const {
    int i = parameter(name, ParameterType::Bool);
    return i >= 0 && values_[i] != 0;
}

// The trigger stays set across frames until a transition that tests it is taken or reset_trigger
// clears it.
void Animator::set_trigger(const std::string& name) {
    resolve();
    if (int i = parameter(name, ParameterType::Trigger); i >= 0) values_[i] = 1;
}

void Animator::reset_trigger(const std::string& name) {
    resolve();
    if (int i = parameter(name, ParameterType::Trigger); i >= 0) values_[i] = 0;
}

// Jumps to a state at once and drops any transition under way. The time is in lengths of the
// state, so 0.5 starts halfway; an unknown state is logged and leaves the layer as it was.
void Animator::play(const std::string& state, int layer, float normalized_time) {
    if (!resolve() || layer < 0 || layer >= layer_count()) return;
    // An owed pose is sampled from the layers as they stand, so it has to be worked out before
    // they change.
    settle_pose();
    int s = controller_->find_state(layer, state);
    if (s < 0) {
        log_info("Animator on {}: layer {} of {} has no state \"{}\"", object().path(), layer, controller_->path, state);
        return;
    }
    LayerRun& run = layers_[layer];
    // Setting previous equal to time means the jump itself yields no root motion and passes no
    // exit time.
    run.current = {s, normalized_time, normalized_time};
    run.next = {};
    run.fade = run.fade_length = 0;
}

// The duration is in seconds, since the fade advances by dt. A call during a running fade replaces
// its target and starts a new fade from the current state.
void Animator::cross_fade(const std::string& state, float duration, int layer) {
    if (!resolve() || layer < 0 || layer >= layer_count()) return;
    settle_pose();
    int s = controller_->find_state(layer, state);
    if (s < 0) {
        log_info("Animator on {}: layer {} of {} has no state \"{}\"", object().path(), layer, controller_->path, state);
        return;
    }
    start_transition(layers_[layer], s, duration);
}

// During a fade this is still the state being left; next_state_name gives the one being entered.
std::string Animator::current_state_name(int layer) const {
    if (!ready_ || layer < 0 || layer >= layer_count()) return {};
    return controller_->layers[layer].states[layers_[layer].current.state].name;
}

std::string Animator::next_state_name(int layer) const {
    if (!ready_ || layer < 0 || layer >= layer_count() || layers_[layer].next.state < 0) return {};
    return controller_->layers[layer].states[layers_[layer].next.state].name;
}

// Not wrapped for looping states: 2.25 means two full cycles and a quarter of the third.
float Animator::normalized_time(int layer) const {
    if (!ready_ || layer < 0 || layer >= layer_count()) return 0;
    return layers_[layer].current.time;
}

bool Animator::is_in_transition(int layer) const {
    return ready_ && layer >= 0 && layer < layer_count() && layers_[layer].next.state >= 0;
}

void Animator::set_layer_weight(int layer, float weight) {
    if (!resolve() || layer <= 0 || layer >= layer_count()) return;
    settle_pose();
    layers_[layer].weight = std::clamp(weight, 0.0f, 1.0f);
}

float Animator::layer_weight(int layer) const {
    return ready_ && layer >= 0 && layer < layer_count() ? layers_[layer].weight : 0.0f;
}

// Zero until resolved, so loops over the layers simply do nothing.
int Animator::layer_count() const { return ready_ ? static_cast<int>(layers_.size()) : 0; }

bool Animator::condition_holds(const Condition& c) const {
    float v = values_[c.parameter];
    switch (c.mode) {
        case ConditionMode::Greater: return v > c.threshold;
        case ConditionMode::Less: return v < c.threshold;
        // An exact comparison, meant for values that are set and not computed, such as whole
        // numbers.
        case ConditionMode::Equals: return v == c.threshold;
        case ConditionMode::NotEqual: return v != c.threshold;
        case ConditionMode::If: return v != 0;
        case ConditionMode::IfNot: return v == 0;
    }
    return false;
}

// With no duration the state switches at once; otherwise current keeps playing beside next until
// evaluate finishes the fade.
void Animator::start_transition(LayerRun& layer, int to, float duration) {
    if (duration <= 0) {
        layer.current = {to, 0, 0};
        layer.next = {};
        layer.fade = layer.fade_length = 0;
        return;
    }
    layer.next = {to, 0, 0};
    layer.fade = 0;
    layer.fade_length = duration;
}

// Starts at most one transition per call, the first whose exit time and conditions all hold, so
// the order in the controller decides between rivals.
void Animator::check_transitions(int li) {
    LayerRun& run = layers_[li];
    if (run.next.state >= 0) return;  // a transition runs to its end before another starts
    const LayerDef& def = controller_->layers[li];
    const Playing& cur = run.current;
    bool looping = state_loops(li, cur.state);
    // For a looping state the floors differ when the exit point lies between the last two times.
    // With exit time 0.75, previous 1.7 and time 1.8 they are floor(0.95) = 0 and floor(1.05) = 1,
    // so it was passed in this step.
    auto exit_reached = [&](const TransitionDef& t) {
        if (!t.has_exit_time) return true;
        // A looping state passes an exit time below 1 once in every cycle.
        if (looping && t.exit_time < 1)
            return std::floor(cur.previous - t.exit_time) < std::floor(cur.time - t.exit_time);
        // Counted over total time, so an exit time of 1.5 on a looping state waits for one and a
        // half cycles.
        return cur.time >= t.exit_time;
    };
    // Transitions from any state are looked at first, then those of the current state, each in order.
    for (int pass = 0; pass < 2; ++pass) {
        for (const TransitionDef& t : def.transitions) {
            if (pass == 0 ? t.from != -1 : t.from != cur.state) continue;
            // Without this a transition from any state whose conditions stay true would keep
            // restarting the state it leads to.
            if (t.from == -1 && t.to == cur.state && !t.can_transition_to_self) continue;
            bool ok = exit_reached(t);
            for (const Condition& c : t.conditions) ok = ok && condition_holds(c);
            if (!ok) continue;
            // Only the transition that is taken uses up its triggers. The values are shared by all
            // layers and lower layers are checked first, so a trigger spent there is gone for the
            // layers above.
            for (const Condition& c : t.conditions)
                if (controller_->parameters[c.parameter].type == ParameterType::Trigger) values_[c.parameter] = 0;
            start_transition(run, t.to, t.duration);
            return;
        }
    }
}

// Gives each clip of a state its share for the given parameter values, which are passed in so that
// an owed pose can use the saved ones. Blend thresholds must rise from first to last; outside them
// the end clip plays alone.
void Animator::clip_weights(int li, int state, const std::vector<float>& values, std::vector<float>& w) const {
    const StateDef& st = controller_->layers[li].states[state];
    std::size_t n = clips_[li][state].clips.size();
    w.assign(n, 0);
    if (st.blend.empty()) {
        w[0] = 1;
        return;
    }
    float v = values[st.blend_parameter];
    if (v <= st.blend.front().threshold) { w.front() = 1; return; }
    if (v >= st.blend.back().threshold) { w.back() = 1; return; }
    for (std::size_t i = 1; i < n; ++i) {
        if (v <= st.blend[i].threshold) {
            // With thresholds 0, 0.5 and 1 and a value of 0.6, u is 0.1 / 0.5 = 0.2, so the
            // weights become 0, 0.8 and 0.2.
            float u = (v - st.blend[i - 1].threshold) / (st.blend[i].threshold - st.blend[i - 1].threshold);
            w[i - 1] = 1 - u;
            w[i] = u;
            return;
        }
    }
}

// The length of a blend is the weighted mean of its clips: 1.0 and 0.6 seconds at half each give
// 0.8. It has its own weight buffer, so it does not disturb the one used for sampling.
float Animator::state_length(int li, int state) const {
    clip_weights(li, state, values_, length_weights_);
    float len = 0;
    const auto& clips = clips_[li][state].clips;
    for (std::size_t i = 0; i < clips.size(); ++i) len += length_weights_[i] * clips[i]->length;
    return len;
}

// The parameter multiplies the state's own speed, and a negative result plays the state backwards.
float Animator::state_speed(int li, int state) const {
    const StateDef& st = controller_->layers[li].states[state];
    float s = st.speed;
    if (st.speed_parameter >= 0) s *= values_[st.speed_parameter];
    return s;
}

// The state's own setting wins; without one the first clip decides for the whole blend.
bool Animator::state_loops(int li, int state) const {
    const StateDef& st = controller_->layers[li].states[state];
    const auto& clips = clips_[li][state].clips;
    return st.loop.value_or(!clips.empty() && clips.front()->loop);
}

// Works out one state's pose into out, mixing the clips that carry weight. It overwrites weights_
// and scratch2_, so callers must keep nothing in them.
void Animator::sample_state(int li, const Playing& p, const std::vector<float>& values, Pose& out) {
    const auto& clips = clips_[li][p.state].clips;
    bool loop = state_loops(li, p.state);
    clip_weights(li, p.state, values, weights_);
    // Starting from the bind pose gives bones that a clip does not move a defined place.
    out = bind_;
    float total = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        float w = weights_[i];
        if (w <= 0) continue;
        const AnimationClip& c = *clips[i];
        // Clips of a blend share the state's normalised time, so their steps stay in phase.
        auto local = [&](float nt) { return loop ? nt * c.length : std::clamp(nt, 0.0f, 1.0f) * c.length; };
        if (total == 0) {
            c.sample(local(p.time), out, loop);
        } else {
            scratch2_ = bind_;
            c.sample(local(p.time), scratch2_, loop);
            // Mixing by w over the running total keeps the shares right: with weights 0.8 and 0.2
            // the second clip enters at 0.2 / (0.8 + 0.2) = 0.2.
            for (std::size_t b = 0; b < out.size(); ++b) out[b] = blend(out[b], scratch2_[b], w / (total + w));
        }
        total += w;
    }
}

RootMotion Animator::state_motion(int li, const Playing& p) {
    RootMotion motion;
    // Only time that moved forward yields travel; a paused or backward-playing state gives none.
    if (!(p.time > p.previous)) return motion;
    const auto& clips = clips_[li][p.state].clips;
    bool loop = state_loops(li, p.state);
    clip_weights(li, p.state, values_, weights_);
    for (std::size_t i = 0; i < clips.size(); ++i) {
        float w = weights_[i];
        if (w <= 0) continue;
        const AnimationClip& c = *clips[i];
        auto local = [&](float nt) { return loop ? nt * c.length : std::clamp(nt, 0.0f, 1.0f) * c.length; };
        RootMotion m = c.root_motion(local(p.previous), local(p.time), loop);
        motion.position += m.position * w;
        motion.yaw += m.yaw * w;
    }
    return motion;
}

// Root motion comes from the base layer alone, and during a fade it is mixed by the same fraction
// as the pose, so feet and travel stay together.
RootMotion Animator::base_motion() {
    if (layers_.empty()) return {};
    const LayerRun& run = layers_[0];
    RootMotion motion = state_motion(0, run.current);
    if (run.next.state >= 0) {
        RootMotion next = state_motion(0, run.next);
        float u = run.fade_length > 0 ? std::clamp(run.fade / run.fade_length, 0.0f, 1.0f) : 1.0f;
        motion.position = glm::mix(motion.position, next.position, u);
        motion.yaw += (next.yaw - motion.yaw) * u;
    }
    return motion;
}

// One update step. Each layer's clocks move first, then its transitions are checked, then the pose
// is blended or left owing, and last the root motion moves the object.
void Animator::evaluate(float dt, bool defer_pose) {
    for (int li = 0; li < layer_count(); ++li) {
        LayerRun& run = layers_[li];
        // Time advances in lengths of the state: with dt 0.1, speed 1.5 and length 0.6 it grows by
        // 0.25. A state of zero length keeps its time, which avoids dividing by zero.
        auto step = [&](Playing& p) {
            p.previous = p.time;
            float len = state_length(li, p.state);
            if (len > 0) p.time += dt * state_speed(li, p.state) / len;
        };
        step(run.current);
        if (run.next.state >= 0) {
            step(run.next);
            run.fade += dt;
            // The entered state becomes current with its clock kept, so the motion goes on without
            // a jump.
            if (run.fade >= run.fade_length) {
                run.current = run.next;
                run.next = {};
                run.fade = run.fade_length = 0;
            }
        }
        // Runs after the step because exit times are judged by the span from previous to time that
        // this frame covered.
        check_transitions(li);
    }

    delta_position_ = {0, 0, 0};
    delta_rotation_ = Quat(1, 0, 0, 0);
    if (defer_pose) {
        // Parameters may be set again before the pose is worked out, so the ones this step used
        // are kept.
        deferred_values_ = values_;
        pose_deferred_ = true;
    } else {
        pose_deferred_ = false;
        blend_layers(values_);
    }
    if (model_->skeleton.size() == 0 || !apply_root_motion) return;
    // The root's travel comes from the clips alone, so it is the same whether or not the pose
    // was worked out.
    RootMotion motion = base_motion();
    SceneObject& o = object();
    // The clip's travel is in the object's own space: it is scaled, then turned into the world. A
    // step of 0.1 on an object of scale 2 covers 0.2.
    delta_position_ = o.rotation() * (motion.position * o.lossy_scale());
    delta_rotation_ = quat_angle_axis(motion.yaw, kUp);
    if (!is_finite(delta_position_) || !std::isfinite(motion.yaw)) return;
    // A character with a moving body walks through its velocity, so it keeps colliding and
    // falling; otherwise the object itself moves.
    auto* body = o.get_component<Rigidbody>();
    if (body && body->is_active_and_enabled() && !body->is_kinematic && dt > 0) {
        // Travel divided by time gives the speed that covers the same ground: 0.03 in 0.02 seconds
        // is 1.5 per second. The turn is still set directly.
        Vec3 v = delta_position_ / dt;
        v.y = body->velocity().y;
        body->set_velocity(v);
        o.set_rotation(glm::normalize(o.rotation() * delta_rotation_));
        return;
    }
    o.set_position_and_rotation(o.position() + delta_position_, glm::normalize(o.rotation() * delta_rotation_));
}

// Builds pose_ from the bottom layer up: the base layer fills every bone, and each higher layer
// then replaces its masked bones in proportion to its weight.
void Animator::blend_layers(const std::vector<float>& values) {
    const Skeleton& sk = model_->skeleton;
    for (int li = 0; li < layer_count(); ++li) {
        LayerRun& run = layers_[li];
        sample_state(li, run.current, values, scratch_);
        if (run.next.state >= 0) {
            // Needs a buffer of its own, because sample_state already uses scratch2_ while mixing
            // clips.
            Pose& other = scratch3_;
            sample_state(li, run.next, values, other);
            float u = run.fade_length > 0 ? std::clamp(run.fade / run.fade_length, 0.0f, 1.0f) : 1.0f;
            for (std::size_t b = 0; b < scratch_.size(); ++b) scratch_[b] = blend(scratch_[b], other[b], u);
        }
        if (li == 0) {
            pose_ = scratch_;
        } else if (run.weight > 0) {
            for (std::size_t b = 0; b < pose_.size(); ++b)
                if (run.mask[b] > 0) pose_[b] = blend(pose_[b], scratch_[b], run.weight * run.mask[b]);
        }
    }
    if (sk.size() == 0) return;
    // The root's travel over the ground and its turn leave the pose, so the character animates in
    // place; with root motion they move the object instead.
    int root = 0;
    // Only x and z return to the bind pose; the height stays, so crouching and bobbing still show.
    BoneTransform& r = pose_[root];
    r.position.x = bind_[root].position.x;
    r.position.z = bind_[root].position.z;
    // Only the turn away from the bind pose is removed: if the bind yaw is 10 degrees and the pose
    // has 40, the root is turned back by 30.
    float yaw = yaw_of(r.rotation) - yaw_of(bind_[root].rotation);
    r.rotation = glm::normalize(quat_angle_axis(-yaw, kUp) * r.rotation);
}

Mat4 Animator::object_matrix() const { return object().local_to_world(); }

// Lets the other components on the object set goals, then solves them. All weights start at zero
// each time, so a goal has to be set again on every pass to keep its effect.
void Animator::run_ik() {
    for (Goal& g : goals_) g.position_weight = g.rotation_weight = 0;
    look_weight_ = 0;
    body_position_set_ = body_rotation_set_ = false;
    // Without a component that sets goals the pass would leave the pose as it is.
    bool setters = false;
    for (const auto& c : object().components())
        setters = setters || (c.get() != this && c->enabled() && c->type().has_animator_ik);
    if (!setters) return;
    bool any = false;
    for (int li = 0; li < layer_count(); ++li) {
        if (!controller_->layers[li].ik_pass) continue;
        any = true;
        // Refreshed before the callbacks, so that bone positions they ask for belong to the pose
        // just blended.
        model_->skeleton.model_matrices(pose_, model_space_);
        for (const auto& c : object().components())
            if (c.get() != this && c->enabled()) c->on_animator_ik(li);
    }
    // Solved once after all layers have called back, so where two callbacks set the same goal the
    // later one holds.
    if (any) solve_ik();
}

// Goals are given in world space and the pose is relative to the object, so each is converted
// first. The hips go before the limbs, because moving them carries the legs along, and the look-at
// goes last.
void Animator::solve_ik() {
    const Skeleton& sk = model_->skeleton;
    Mat4 to_local = glm::inverse(object_matrix());
    Quat object_rot = object().rotation();
    int hips = human_[static_cast<int>(HumanBone::Hips)];
    if (hips >= 0 && body_position_set_) {
        Vec3 local = Vec3(to_local * Vec4(body_position_, 1));
        // A bone's position is stored relative to its parent, so the target is taken from the
        // object's space into the parent bone's.
        int p = sk.bones[hips].parent;
        if (p >= 0) {
            std::vector<Mat4> m;
            sk.model_matrices(pose_, m);
            local = Vec3(glm::inverse(m[p]) * Vec4(local, 1));
        }
        pose_[hips].position = local;
    }
    if (hips >= 0 && body_rotation_set_)
        set_global_rotation(sk, pose_, hips, glm::inverse(object_rot) * body_rotation_, 1);
    for (int g = 0; g < kGoals; ++g) {
        const Goal& goal = goals_[g];
        int upper = human_[static_cast<int>(kLimbs[g][0])];
        int lower = human_[static_cast<int>(kLimbs[g][1])];
        int end = human_[static_cast<int>(kLimbs[g][2])];
        if (goal.position_weight > 0)
            solve_two_bone(sk, pose_, upper, lower, end, Vec3(to_local * Vec4(goal.position, 1)), goal.position_weight);
        // Follows the position solve, since bending the limb also turns its end bone.
        if (goal.rotation_weight > 0)
            set_global_rotation(sk, pose_, end, glm::inverse(object_rot) * goal.rotation, goal.rotation_weight);
    }
    apply_look_at();
}

void Animator::apply_look_at() {
    if (look_weight_ <= 0) return;
    const Skeleton& sk = model_->skeleton;
    Vec3 target = Vec3(glm::inverse(object_matrix()) * Vec4(look_position_, 1));
    // clamp 0 leaves the turn free, 1 allows none; 0.5 allows a quarter turn.
    float max_degrees = 180.0f * (1.0f - std::clamp(look_clamp_, 0.0f, 1.0f));
    // Skeletons without a chest bone turn the spine instead.
    int spine = human_[static_cast<int>(HumanBone::Chest)] >= 0 ? human_[static_cast<int>(HumanBone::Chest)]
                                                                : human_[static_cast<int>(HumanBone::Spine)];
    // The upper body takes at most half of the turn: full weight with a body share of 0.5 gives
    // 0.25. The head is aimed afterwards, from where the body has left it.
    aim_bone(sk, pose_, spine, target, look_weight_ * look_body_ * 0.5f, max_degrees);
    aim_bone(sk, pose_, human_[static_cast<int>(HumanBone::Head)], target, look_weight_ * look_head_, max_degrees);
}

// The whole update for one time step. It can be called directly when update_each_frame is off; a
// time that is not finite is ignored.
void Animator::advance(float dt) {
    if (!resolve() || !std::isfinite(dt)) return;
    // Decided once, so that evaluate and the ending below agree on whether the pose is owed.
    bool defer = may_defer_pose();
    evaluate(dt, defer);
    run_ik();
    if (defer) leave_pending_pose();
    else finish_pose();
}

// The pose may wait only if a renderer exists and is culled, and no enabled component would set IK
// goals on it. Without a renderer the pose is worked out every time.
bool Animator::may_defer_pose() const {
    if (!ready_) return false;
    const SkinnedMeshRenderer* r = renderer_.get();
    if (!r || !r->is_culled()) return false;
    // An IK pass with nobody to set goals leaves the pose as it is.
    if (has_ik_pass_)
        for (const auto& c : object().components())
            if (c.get() != this && c->enabled() && c->type().has_animator_ik) return false;
    return true;
}

// Gives the renderer a pointer to this animator in place of new bones. finish_pose and the
// destructor take it back.
void Animator::leave_pending_pose() {
    SkinnedMeshRenderer* r = renderer_.get();
    if (!r) return;
    // The renderer's space as it is now, so that the bones worked out later sit where they would have.
    SceneObject& drawn = r->object();
    if (&drawn != &object()) deferred_to_drawn_ = drawn.world_to_local() * object().local_to_world();
    r->set_pending_pose(this);
}

// Turns pose_ into matrices and hands them to the renderer. It is the end of a normal update and
// also of an owed pose.
void Animator::finish_pose() {
    const Skeleton& sk = model_->skeleton;
    sk.model_matrices(pose_, model_space_);
    for (std::size_t i = 0; i < skin_.size(); ++i) skin_[i] = model_space_[i] * sk.bones[i].inverse_bind;
    SkinnedMeshRenderer* r = renderer_.get();
    if (!r) return;
    // Takes back only its own mark, in case another animator has left one on the same renderer.
    if (r->pending_pose() == this) r->set_pending_pose(nullptr);
    // The renderer may sit on a child of this object: its matrices are in its own space.
    SceneObject& drawn = r->object();
    if (&drawn == &object()) {
        r->bones = skin_;
        return;
    }
    Mat4 to_drawn = pose_deferred_ ? deferred_to_drawn_ : drawn.world_to_local() * object().local_to_world();
    r->bones.resize(skin_.size());
    for (std::size_t i = 0; i < skin_.size(); ++i) r->bones[i] = to_drawn * skin_[i];
}

// Works out an owed pose as the last update would have, from the saved parameters and the
// untouched layers; with nothing owed it does nothing.
void Animator::pose_bones_now() {
    if (!pose_deferred_ || !ready_) return;
    blend_layers(deferred_values_);
    // Must run while pose_deferred_ is still true, because that flag makes finish_pose use the
    // matrix saved at the time of the update.
    finish_pose();
    pose_deferred_ = false;
}

void Animator::settle_pose() const {
    // The animator itself is never const; readers see the pose its last update stands for.
    if (pose_deferred_) const_cast<Animator*>(this)->pose_bones_now();
}

// No further update will come while disabled, so the owed pose is delivered now and the figure
// keeps its latest stance.
void Animator::on_disable() { pose_bones_now(); }

// The renderer may outlive the animator and would otherwise keep a pointer to a destroyed object.
Animator::~Animator() {
    if (SkinnedMeshRenderer* r = renderer_.get(); r && r->pending_pose() == this) r->set_pending_pose(nullptr);
}

void Animator::show_placeholder() {
    // A character whose model is missing still stands there, as a plain grey figure.
    if (SkinnedMeshRenderer* r = find_in_tree(object()); r && !r->mesh()) {
        r->set_mesh(placeholder_mesh());
        // The placeholder has a single bone, so one identity matrix is enough.
        r->bones.assign(1, Mat4(1.0f));
    }
}

// Setting the same model again changes nothing. A new one makes the next resolve rebuild
// everything, so parameters go back to their defaults and layers to their default states.
void Animator::set_model(Asset<SkinnedModel> avatar) {
    if (avatar == model) return;
    // The owed pose belongs to the old model, so it is worked out before that model is let go.
    settle_pose();
    model = std::move(avatar);
    ready_ = failed_ = false;
}

// Applies the start settings. Each entry has the form Name=value, such as Speed=0.5 or Armed=true;
// a faulty one is logged and skipped, and the others still apply.
void Animator::on_start() {
    if (!resolve()) return;
    for (const std::string& entry : start_parameters) {
        auto eq = entry.find('=');
        std::string name = entry.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
        int i = controller_->find_parameter(name);
        char* end = nullptr;
        float number = std::strtof(value.c_str(), &end);
        // The number must fill the whole text, so 0.5x is refused, as are an empty value, nan and
        // infinity.
        bool is_number = !value.empty() && end && *end == '\0' && std::isfinite(number);
        if (i < 0 || (value != "true" && value != "false" && !is_number)) {
            log_error("Animator on {}: start parameter \"{}\" is not \"Name=value\" with a parameter of {} "
                      "and a number, true or false",
                      object().path(), entry, controller_->path);
            continue;
        }
        values_[i] = value == "true" ? 1.0f : value == "false" ? 0.0f : number;
    }
    // Runs after the parameters are in place; start_time is a fraction of the state's length, not
    // seconds.
    if (!start_state.empty()) play(start_state, 0, start_time);
}

void Animator::on_frame() {
    if (update_each_frame) advance(engine().time().delta * speed);
}

// Sets only the target, in world space. Without a weight set in the same pass it has no effect.
void Animator::set_ik_position(IkGoal goal, const Vec3& position) { goals_[static_cast<int>(goal)].position = position; }
void Animator::set_ik_rotation(IkGoal goal, const Quat& rotation) { goals_[static_cast<int>(goal)].rotation = rotation; }
void Animator::set_ik_position_weight(IkGoal goal, float weight) {
    goals_[static_cast<int>(goal)].position_weight = std::clamp(weight, 0.0f, 1.0f);
}
void Animator::set_ik_rotation_weight(IkGoal goal, float weight) {
    goals_[static_cast<int>(goal)].rotation_weight = std::clamp(weight, 0.0f, 1.0f);
}

// Gives where the hand or foot is in the current pose, not the goal last set for it.
Vec3 Animator::get_ik_position(IkGoal goal) const { return bone_position(kLimbs[static_cast<int>(goal)][2]); }
Quat Animator::get_ik_rotation(IkGoal goal) const { return bone_rotation(kLimbs[static_cast<int>(goal)][2]); }

void Animator::set_look_at_position(const Vec3& position) { look_position_ = position; }
void Animator::set_look_at_weight(float weight, float body, float head, float eyes, float clamp) {
    look_weight_ = std::clamp(weight, 0.0f, 1.0f);
    look_body_ = std::clamp(body, 0.0f, 1.0f);
    look_head_ = std::clamp(head, 0.0f, 1.0f);
    look_eyes_ = std::clamp(eyes, 0.0f, 1.0f);
    look_clamp_ = std::clamp(clamp, 0.0f, 1.0f);
}

Vec3 Animator::body_position() const { return bone_position(HumanBone::Hips); }
Quat Animator::body_rotation() const { return bone_rotation(HumanBone::Hips); }
// Holds for the current IK pass only, as run_ik clears the flag before it asks for goals.
void Animator::set_body_position(const Vec3& position) {
    body_position_ = position;
    body_position_set_ = true;
}
void Animator::set_body_rotation(const Quat& rotation) {
    body_rotation_ = rotation;
    body_rotation_set_ = true;
}

int Animator::human_bone_index(HumanBone bone) const {
    return ready_ ? human_[static_cast<int>(bone)] : -1;
}

// World position of a bone in the up-to-date pose. Before setup, or when the skeleton lacks the
// bone, it is the object's own position. Column 3 of a bone's matrix is its translation.
Vec3 Animator::bone_position(HumanBone bone) const {
    settle_pose();
    int i = human_bone_index(bone);
    if (i < 0 || i >= static_cast<int>(model_space_.size())) return object().position();
    return Vec3(object_matrix() * model_space_[i][3]);
}

// Rotations are chained from the pose and not read out of the matrices, where scale would be mixed
// in.
Quat Animator::bone_rotation(HumanBone bone) const {
    settle_pose();
    int i = human_bone_index(bone);
    if (i < 0) return object().rotation();
    std::vector<Quat> rot;
    global_rotations(model_->skeleton, pose_, rot);
    return glm::normalize(object().rotation() * rot[i]);
}

}  // namespace platform
