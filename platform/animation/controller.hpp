#pragma once
// Animation controller assets: the named parameters, the layers with their states (a clip or a
// one-parameter blend of clips) and the transitions between states with their conditions. Read
// from JSON files under content/animation; the Animator component runs them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class ParameterType { Float, Int, Bool, Trigger };

struct ParameterDef {
    std::string name;
    ParameterType type = ParameterType::Float;
    float default_value = 0;  // a bool or trigger is set when non-zero
};

enum class ConditionMode { Greater, Less, Equals, NotEqual, If, IfNot };

struct Condition {
    int parameter = -1;
    ConditionMode mode = ConditionMode::If;
    float threshold = 0;
};

struct BlendPoint {
    float threshold = 0;
    std::string clip;
};

struct StateDef {
    std::string name;
    std::string clip;                  // a single clip; empty when `blend` is used
    int blend_parameter = -1;          // float parameter that picks between `blend` points
    std::vector<BlendPoint> blend;     // thresholds rise
    float speed = 1;
    int speed_parameter = -1;          // a float parameter multiplying `speed`, -1 for none
    std::optional<bool> loop;          // overrides the clips' own looping
};

struct TransitionDef {
    int from = -1;                     // -1: from any state
    int to = 0;
    std::vector<Condition> conditions; // all must hold
    bool has_exit_time = false;
    float exit_time = 1;               // normalised time of the source state it waits for
    float duration = 0.25f;            // seconds of cross-fade
    bool can_transition_to_self = false;  // for transitions from any state
};

struct LayerDef {
    std::string name;
    float weight = 1;
    int default_state = 0;
    std::vector<StateDef> states;
    std::vector<TransitionDef> transitions;
    std::vector<std::string> mask;     // bones (with everything below them) this layer drives; empty: all
    bool ik_pass = false;              // calls the object's components' IK callback for this layer
};

class AnimatorController {
public:
    std::string path;
    std::vector<ParameterDef> parameters;
    std::vector<LayerDef> layers;

    int find_parameter(const std::string& name) const;
    int find_state(int layer, const std::string& name) const;

    // Parses a controller; on a fault returns nullptr and sets `error` to the place and problem.
    static std::shared_ptr<AnimatorController> parse(const std::string& text, const std::string& path,
                                                     std::string& error);
    static std::shared_ptr<AnimatorController> load(const std::string& path, std::string& error);
};

}  // namespace platform
