#pragma once
// Animator: runs an animation controller on a skinned model. Components set its named
// parameters; each frame it advances the states of every layer, takes transitions whose
// conditions hold, cross-fades, blends the layers into one pose, hands the root motion to the
// object, lets the object's components set IK goals, solves them, and leaves the skinning
// matrices for the renderer.
#include "platform/animation/controller.hpp"
#include "platform/animation/ik.hpp"
#include "platform/animation/model.hpp"
#include "platform/core/core.hpp"

#include <string>
#include <vector>

namespace platform {

enum class IkGoal { LeftFoot, RightFoot, LeftHand, RightHand, Count };

class Animator : public Component, public SkinnedPoseSource {
public:
    Asset<AnimatorController> controller;
    Asset<SkinnedModel> model;         // the skeleton, meshes and clips (the character's avatar)
    bool apply_root_motion = false;    // the clips' root travel moves the object
    float speed = 1;                   // multiplies the frame time
    bool update_each_frame = true;     // off: only `advance` moves the animation on
    std::string start_state;           // a state of layer 0 to begin in instead of the default
    float start_time = 0;              // normalised time to begin `start_state` at (spreads a crowd's steps)
    // Parameters set at start, each "Name=value" with a number, true or false ("Sit=true",
    // "Forward=0.5"): a scene's seated or chatting people need no component of their own.
    std::vector<std::string> start_parameters;

    static void reflect(TypeBuilder<Animator>& t);

    // Parameters by name; an unknown name or a parameter of another type logs once and is ignored.
    void set_float(const std::string& name, float value);
    // Moves the parameter towards `value`, reaching most of the way in about `damp_time` seconds.
    void set_float(const std::string& name, float value, float damp_time, float delta_time);
    float get_float(const std::string& name) const;
    void set_integer(const std::string& name, int value);
    int get_integer(const std::string& name) const;
    void set_bool(const std::string& name, bool value);
    bool get_bool(const std::string& name) const;
    void set_trigger(const std::string& name);
    void reset_trigger(const std::string& name);
    bool has_parameter(const std::string& name) const;

    // States. `play` jumps to a state at a normalised time; `cross_fade` blends into it.
    void play(const std::string& state, int layer = 0, float normalized_time = 0);
    void cross_fade(const std::string& state, float duration, int layer = 0);
    std::string current_state_name(int layer = 0) const;
    std::string next_state_name(int layer = 0) const;  // empty unless in a transition
    // Normalised time of the current state: 0 at its start, 1 after one length, 2 after two loops.
    float normalized_time(int layer = 0) const;
    bool is_in_transition(int layer = 0) const;
    void set_layer_weight(int layer, float weight);
    float layer_weight(int layer) const;
    int layer_count() const;

    // Swaps the skeleton and clips (another avatar of the same character); the states start over.
    void set_model(Asset<SkinnedModel> avatar);

    // Moves the animation on by `dt` seconds at once (also while update_each_frame is off).
    void advance(float dt);

    // Root motion of the last update, in world space.
    Vec3 delta_position() const { return delta_position_; }
    Quat delta_rotation() const { return delta_rotation_; }

    // IK, set from an IK callback (on_animator_ik) of a component on the same object; goals and
    // weights are cleared before each IK pass. Positions and rotations are in world space.
    void set_ik_position(IkGoal goal, const Vec3& position);
    void set_ik_rotation(IkGoal goal, const Quat& rotation);
    void set_ik_position_weight(IkGoal goal, float weight);
    void set_ik_rotation_weight(IkGoal goal, float weight);
    Vec3 get_ik_position(IkGoal goal) const;   // where the animation put the goal's bone
    Quat get_ik_rotation(IkGoal goal) const;
    void set_look_at_position(const Vec3& position);
    void set_look_at_weight(float weight, float body = 0, float head = 1, float eyes = 0, float clamp = 0.5f);
    Vec3 body_position() const;                 // the hips
    Quat body_rotation() const;
    void set_body_position(const Vec3& position);
    void set_body_rotation(const Quat& rotation);

    // Bones: world transform of a humanoid bone (the object's transform when the skeleton lacks it).
    Vec3 bone_position(HumanBone bone) const;
    Quat bone_rotation(HumanBone bone) const;
    int human_bone_index(HumanBone bone) const;

    const Pose& pose() const {
        settle_pose();
        return pose_;
    }
    const std::vector<Mat4>& bone_matrices() const {  // bone to object space
        settle_pose();
        return model_space_;
    }
    const std::vector<Mat4>& skin_matrices() const {  // bind space to object space
        settle_pose();
        return skin_;
    }
    bool ready() const { return ready_; }
    // The last update moved the states on but left the pose to be worked out when something
    // reads it or the mesh comes on screen (the mesh was off screen).
    bool pose_deferred() const { return pose_deferred_; }

    void on_start() override;
    void on_frame() override;
    void on_disable() override;
    ~Animator() override;
    void pose_bones_now() override;

private:
    struct Playing {
        int state = -1;
        float time = 0;        // normalised
        float previous = 0;    // normalised time before the last advance
    };
    struct LayerRun {
        Playing current;
        Playing next;          // state -1 unless in a transition
        float fade = 0;        // seconds into the transition
        float fade_length = 0;
        float weight = 1;
        std::vector<float> mask;  // per bone: 1 driven by this layer, 0 not
    };
    struct StateClips {
        std::vector<const AnimationClip*> clips;  // one, or one per blend point
    };
    struct Goal {
        Vec3 position{0, 0, 0};
        Quat rotation{1, 0, 0, 0};
        float position_weight = 0;
        float rotation_weight = 0;
    };

    bool resolve();
    void show_placeholder();
    int parameter(const std::string& name, ParameterType type) const;
    bool condition_holds(const Condition& c) const;
    void check_transitions(int layer_index);
    void start_transition(LayerRun& layer, int to, float duration);
    float state_length(int layer, int state) const;
    float state_speed(int layer, int state) const;
    bool state_loops(int layer, int state) const;
    // Blend weights of the state's clips for the parameter values `values`.
    void clip_weights(int layer, int state, const std::vector<float>& values, std::vector<float>& weights) const;
    void sample_state(int layer, const Playing& p, const std::vector<float>& values, Pose& out);
    // The root travel of a state's clips over its last step, and of layer 0 as it blends.
    RootMotion state_motion(int layer, const Playing& p);
    RootMotion base_motion();
    void evaluate(float dt, bool defer_pose);
    // The layers' poses blended into pose_ for the states as they are and `values`.
    void blend_layers(const std::vector<float>& values);
    // The bone and skinning matrices of pose_, handed to the renderer.
    void finish_pose();
    // Whether this update may leave the pose for later: no component sets IK goals on it and
    // its mesh was off screen.
    bool may_defer_pose() const;
    void settle_pose() const;
    void leave_pending_pose();
    void run_ik();
    void solve_ik();
    void apply_look_at();
    Mat4 object_matrix() const;

    bool ready_ = false;
    bool failed_ = false;
    const SkinnedModel* model_ = nullptr;
    const AnimatorController* controller_ = nullptr;
    Ref<SkinnedMeshRenderer> renderer_;     // on this object or below it, given the bone matrices
    std::vector<float> values_;              // parameter values
    std::vector<float> damp_velocity_;
    std::vector<LayerRun> layers_;
    std::vector<std::vector<StateClips>> clips_;  // per layer, per state
    std::vector<int> human_;                 // bone index per HumanBone, -1 when absent
    Pose bind_, pose_, scratch_, scratch2_, scratch3_;
    std::vector<Mat4> model_space_, skin_;
    std::vector<float> weights_;
    mutable std::vector<float> length_weights_;  // kept between frames, so measuring allocates nothing
    bool has_ik_pass_ = false;
    // A deferred pose is worked out from the states as they were and these parameter values, so
    // it is the pose the update would have made.
    bool pose_deferred_ = false;
    std::vector<float> deferred_values_;
    Mat4 deferred_to_drawn_{1.0f};  // renderer space from object space at the deferred update
    Vec3 delta_position_{0, 0, 0};
    Quat delta_rotation_{1, 0, 0, 0};
    Goal goals_[static_cast<int>(IkGoal::Count)];
    Vec3 look_position_{0, 0, 0};
    float look_weight_ = 0, look_body_ = 0, look_head_ = 1, look_eyes_ = 0, look_clamp_ = 0.5f;
    bool body_position_set_ = false, body_rotation_set_ = false;
    Vec3 body_position_{0, 0, 0};
    Quat body_rotation_{1, 0, 0, 0};
    mutable std::vector<std::string> warned_;
};

}  // namespace platform
