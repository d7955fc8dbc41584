#pragma once
// The scenario runner's insides, shared by its parts: the shapes a step's members may take, the
// tables of action and probe kinds, the runner state the steps act on, and the checked steps.
// Not for use outside app/scenario*.cpp.
#include "app/scenario.hpp"

#include "platform/core/core.hpp"
#include "platform/input/input.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace app::detail {

// Ordered, so that probe lines list their members in the order the script gave them.
using json = nlohmann::ordered_json;

// The kinds of value a member of a step may hold.
enum class Shape {
    String, Bool, Count, NonNegative, Number, NumberOrNull, Vec2, Vec3OrNull, SceneName, Argument, Any,
    SettingValue, SettingType, LogLevel
};

const char* shape_text(Shape s);
bool is_int32(const json& v);
bool fits(const json& v, Shape s);
std::string json_type_text(const json& v);
// "a" or "an", as the word that follows it begins.
std::string with_article(std::string_view word);

struct Member {
    std::string_view name;
    Shape shape;
    bool required = false;
};

// A problem found while checking a step: the member it is about (empty: the step itself).
struct Problem {
    std::string member;
    std::string text;
};
using Check = std::function<std::optional<Problem>(const json& step, const platform::Engine& engine)>;

// What a script acts on while it plays, and what it has seen so far.
struct Runner {
    platform::Engine& engine;
    float frame_time;
    std::ostream& out;
    std::ostream& err;
    platform::LogCursor log_cursor = platform::log_cursor_now();
    std::size_t urls_seen = 0;
    std::size_t analytics_seen = 0;
    std::map<int, platform::Vec2> touch_at;
    int failures = 0;
    bool quit_noted = false;

    // Steps `count` frames, fewer when the game quits on the way.
    void frames(std::int64_t count);
    platform::Input* input() const { return engine.module<platform::Input>(); }
};

using Act = std::function<std::string(const json& step, Runner& runner)>;  // "" or what went wrong

struct ActionKind {
    std::string_view name;  // the member that names the step and holds its main value
    Shape shape;
    std::vector<Member> members;
    Check check;
    Act act;
};

// What a probe read: its value, further members for the line, or why it could not read.
struct Reading {
    json value;
    json extra = json::object();
    std::string error;
};
using Read = std::function<Reading(const json& step, Runner& runner)>;

struct ProbeKind {
    std::string_view name;
    std::vector<Member> members;
    Check check;
    Read read;
};

// Members every step may carry, and those every probe may carry.
extern const std::vector<Member> kStepMembers;
extern const std::vector<Member> kExpectMembers;

// The tables of step kinds: adding a kind is adding an entry.
const std::vector<ActionKind>& action_kinds();
const std::vector<ProbeKind>& probe_kinds();
const ProbeKind* find_probe(std::string_view name);

// Drives the player's car along the route line of the level at the step's path until the level
// is complete (scenario_route.cpp); "" or what went wrong.
std::string drive_route(const json& step, Runner& runner);

// "Name" (the first object of that name, anywhere) or "Root/Child/Leaf"; inactive objects too.
platform::SceneObject* find_object(platform::Engine& engine, std::string_view path);
// A float as the shortest decimal that reads back as the same float, so 0.1f prints as 0.1.
json float_json(float f);

// A checked step: where it is in the script, its members, and the kind that plays it.
struct Step {
    std::string pointer;
    json data;
    const ActionKind* action = nullptr;
    const ProbeKind* probe = nullptr;
};

}  // namespace app::detail

namespace app {

struct Scenario::Impl {
    std::string label;
    std::vector<detail::Step> steps;
};

}  // namespace app
