// The actions a scenario script can play: waits, presses, calls, input, scene loads, screenshots
// and settings. Each kind checks its members when the script is read and acts when it plays.
#include "app/scenario_steps.hpp"

#include "platform/render/renderer.hpp"
#include "platform/settings/settings.hpp"

#include <algorithm>
#include <cmath>

namespace app::detail {
namespace {

using platform::Engine;
using platform::FieldKind;
using platform::SceneObject;
using platform::Value;

// Shared by the steps that feed input, so that a run without an input module reports them all in
// the same words.
std::string no_input(std::string_view what) {
    return fmt::format("there is no input module in this run, so the {} step cannot be played", what);
}

// The kind of argument a JSON value gives an operation; nullopt for none.
std::optional<FieldKind> argument_kind(const json* arg) {
    // A missing argument and an explicit null are the same thing.
    if (!arg || arg->is_null()) return std::nullopt;
    if (arg->is_boolean()) return FieldKind::Bool;
    // Integers are tested apart from floats: 5 gives Int and 5.0 gives Float, which matters
    // because accepts() takes an Int for a Float but not the reverse.
    if (arg->is_number_integer()) return FieldKind::Int;
    if (arg->is_number_float()) return FieldKind::Float;
    if (arg->is_string()) return FieldKind::String;
    return FieldKind::Object;
}

// Whether an operation can take an argument of the given kind. Presence must agree as well: an
// operation without a parameter refuses an argument, and one with a parameter refuses a call
// without it.
bool accepts(const platform::OperationInfo& op, std::optional<FieldKind> given) {
    if (!op.arg) return !given;
    if (!given) return false;
    switch (*op.arg) {
        case FieldKind::Bool: return given == FieldKind::Bool;
        case FieldKind::Int:
        // Enums are given by their number, not by name.
        case FieldKind::Enum: return given == FieldKind::Int;
        case FieldKind::Float: return given == FieldKind::Float || given == FieldKind::Int;
        case FieldKind::String: return given == FieldKind::String;
        case FieldKind::Object: return given == FieldKind::Object;
        // A parameter of any other kind cannot be supplied by a script, so such an operation is
        // always refused.
        default: return false;
    }
}

// Lists the forms an operation has on one type, joined with "or", since a type may carry several
// operations of the same name. An empty result means that there is none, and check_operation
// relies on that.
std::string operation_signature(const platform::TypeInfo& type, std::string_view op) {
    std::string forms;
    for (const auto& o : type.operations)
        if (o.name == op) {
            if (!forms.empty()) forms += " or ";
            forms += o.arg ? with_article(platform::field_kind_name(*o.arg)) + " argument" : "no argument";
        }
    return forms;
}

// Checks that an operation exists for the component type named in the step (or any type) and
// takes the argument the step gives.
std::optional<Problem> check_operation(const json& step, std::string_view op, const char* op_member) {
    // Runs when the script is read, before any object exists, so it can only consult registered
    // types. Whether the target object really has a fitting component is found out when the step
    // plays.
    const json* arg = step.contains("arg") ? &step["arg"] : nullptr;
    std::optional<FieldKind> given = argument_kind(arg);
    auto& registry = platform::Registry::instance();
    if (step.contains("component")) {
        std::string type_name = step["component"].get<std::string>();
        const platform::TypeInfo* type = registry.find(type_name);
        if (!type) return Problem{"component", fmt::format("no component type \"{}\" is registered", type_name)};
        std::string forms = operation_signature(*type, op);
        if (forms.empty())
            return Problem{op_member, fmt::format("component type {} has no operation \"{}\"", type_name, op)};
        for (const auto& o : type->operations)
            if (o.name == op && accepts(o, given)) return std::nullopt;
        // The name exists but no form fits. The error points at the argument when there is one,
        // else at the operation.
        return Problem{arg ? "arg" : op_member, fmt::format("{}.{} takes {}", type_name, op, forms)};
    }
    // Without a component one fitting operation on any type is enough. This flag separates an
    // unknown name from a known name given the wrong argument, so the message can say which it
    // was.
    bool named = false;
    for (const platform::TypeInfo* type : registry.all())
        for (const auto& o : type->operations)
            if (o.name == op) {
                named = true;
                if (accepts(o, given)) return std::nullopt;
            }
    if (!named) return Problem{op_member, fmt::format("no component type has an operation \"{}\"", op)};
    return Problem{arg ? "arg" : op_member, fmt::format("no operation \"{}\" takes {}", op,
                                                       given ? "this argument" : "no argument")};
}

// Calls `op` on the named component of `object`, or on its first component that has it.
std::string call_on(SceneObject& object, const std::string* type_name, std::string_view op, const Value& arg) {
    // A null type_name means that the script named no component. An empty result means success,
    // here and in the other functions that play a step.
    if (type_name) {
        platform::Component* c = object.get_component(*type_name);
        if (!c) return fmt::format("object {} has no {} component", object.path(), *type_name);
        if (!c->call(op, arg))
            return fmt::format("{} on {} has no operation \"{}\" for this argument", *type_name, object.path(), op);
        return {};
    }
    for (const auto& c : object.components())
        if (c->type().operation(op, arg)) {
            // Returning straight after the call ends the walk, so only one component is called,
            // and the loop does not go on over a list that the call may have changed.
            c->call(op, arg);
            return {};
        }
    return fmt::format("no component of object {} has an operation \"{}\"", object.path(), op);
}

// Presses the button at the object path held by member `member`: calls its operation `op`.
Act press_action(const char* member, const char* op) {
    // Builds the play function for the three press steps. The lambda keeps the two pointers and
    // lives as long as the table of kinds, so member and op must be string literals or last
    // equally long.
    return [member, op](const json& step, Runner& r) -> std::string {
        std::string path = step[member].get<std::string>();
        SceneObject* o = find_object(r.engine, path);
        if (!o) return fmt::format("no object \"{}\" to press", path);
        // Refused here because calling the operation directly goes round the pointer input, where
        // a player could not reach an inactive object.
        if (!o->active_in_hierarchy()) return fmt::format("object {} is not active, so it cannot be pressed", path);
        for (const auto& c : o->components())
            if (const platform::OperationInfo* info = c->type().operation(op)) {
                // A button answers false when it is not interactable: the press did nothing.
                Value taken = info->call(*c, Value{});
                // Only a returned false counts as a refused press; an operation that returns
                // nothing, or something other than a bool, counts as pressed.
                if (const bool* b = taken.as<bool>(); b && !*b)
                    return fmt::format("{} on {} did not take the press (it is not interactable)", c->type().name,
                                       path);
                return {};
            }
        return fmt::format("no component of object {} has a \"{}\" operation (is it a button?)", path, op);
    };
}

std::string scene_list(const Engine& engine) {
    std::string names;
    for (const auto& e : engine.scene_table()) names += (names.empty() ? "" : ", ") + e.name;
    return names;
}

// Turns a scene given by number into the text form that scene_entry looks up, so build index 2
// becomes "2". The check and the play function both use it and so agree on the key.
std::string scene_key(const json& v) { return v.is_string() ? v.get<std::string>() : std::to_string(v.get<int>()); }

// Goes through Runner::frames, so the wait ends early once the game has asked to quit.
std::string wait_frames(const json& s, Runner& r) {
    r.frames(s["wait_frames"].get<std::int64_t>());
    return {};
}

std::string wait_seconds(const json& s, Runner& r) {
    // Part of a frame counts as a whole one: 0.11 s at 0.02 s a frame is 5.5, so 6 frames run. The
    // small subtraction absorbs rounding: 0.02 as a float lies just below 0.02, so 0.1 s divides
    // to about 5.0000001, which would otherwise become 6 frames instead of 5. A wait of 0 gives 0
    // frames.
    double frames = std::ceil(s["wait_seconds"].get<double>() / r.frame_time - 1e-6);
    // Clamped so that an absurdly long wait stays a long wait instead of an overflowing count.
    r.frames(static_cast<std::int64_t>(std::clamp(frames, 0.0, 9e18)));
    return {};
}

// The operation's argument as the step gives it: a value, or an object by path.
std::string call_argument(const json& s, Runner& r, Value& arg) {
    // Leaves arg as an empty Value when the step has none; a null matches no branch below and ends
    // the same way. This agrees with argument_kind, which the check used.
    if (!s.contains("arg")) return {};
    const json& a = s["arg"];
    if (a.is_boolean()) arg = a.get<bool>();
    else if (a.is_number_integer()) arg = a.get<int>();
    else if (a.is_number_float()) arg = a.get<float>();
    else if (a.is_string()) arg = a.get<std::string>();
    else if (a.is_object()) {
        // An object is passed as {"path": "A/B"} and looked up when the step plays, so it may be
        // one that earlier steps brought into being.
        std::string target_path = a["path"].get<std::string>();
        SceneObject* target = find_object(r.engine, target_path);
        if (!target) return fmt::format("no object \"{}\" to pass as the argument", target_path);
        arg = target->ref();
    }
    return {};
}

// Unlike the press steps, whose operation names are fixed, a call names its operation freely, so
// it is checked against the registry while the script is read.
std::optional<Problem> check_call(const json& s, const Engine&) { return check_operation(s, s["op"].get<std::string>(), "op"); }

std::string call(const json& s, Runner& r) {
    std::string path = s["call"].get<std::string>();
    SceneObject* o = find_object(r.engine, path);
    if (!o) return fmt::format("no object \"{}\" to call", path);
    Value arg;
    // The argument is resolved before the call, so a missing argument object leaves the target
    // untouched.
    if (std::string problem = call_argument(s, r, arg); !problem.empty()) return problem;
    // Held in a local because call_on receives a pointer to it; the null pointer, not an empty
    // string, says that no component was named.
    std::string type_name = s.contains("component") ? s["component"].get<std::string>() : "";
    return call_on(*o, s.contains("component") ? &type_name : nullptr, s["op"].get<std::string>(), arg);
}

// Guarantees that the name resolves, which is why key() can dereference the lookup without testing
// it.
std::optional<Problem> check_key(const json& s, const Engine&) {
    if (!platform::key_from_name(s["key"].get<std::string>()))
        return Problem{"key", fmt::format("unknown key \"{}\"", s["key"].get<std::string>())};
    return std::nullopt;
}

// Sets one state, down or up, and steps no frame itself; the game runs with the new state in a
// later step that does, such as a wait. The button, axis, touch and acceleration steps work the
// same way.
std::string key(const json& s, Runner& r) {
    if (!r.input()) return no_input("key");
    r.input()->script_key(*platform::key_from_name(s["key"].get<std::string>()), s["down"].get<bool>());
    return {};
}

// Button names are not checked when the script is read, unlike key names.
std::string button(const json& s, Runner& r) {
    if (!r.input()) return no_input("button");
    r.input()->script_button(s["button"].get<std::string>(), s["down"].get<bool>());
    return {};
}

std::string axis(const json& s, Runner& r) {
    if (!r.input()) return no_input("axis");
    const json& v = s["value"];
    // A null value passes nullopt, which is distinct from passing 0.
    r.input()->script_axis(s["axis"].get<std::string>(), v.is_null() ? std::nullopt : std::optional<float>(v.get<float>()));
    return {};
}

// Only a touch going down must say where; a release may leave the position out.
std::optional<Problem> check_touch(const json& s, const Engine&) {
    if (s["down"].get<bool>() && !s.contains("at"))
        return Problem{"", "a touch that goes down needs \"at\": [x, y] in window pixels"};
    return std::nullopt;
}

std::string touch(const json& s, Runner& r) {
    if (!r.input()) return no_input("touch");
    int finger = s["touch"].get<int>();
    // Remembers the finger's position between steps. After a down at [100, 200], an up without
    // "at" is sent at [100, 200] again, while an up with its own "at" is sent there instead.
    if (s.contains("at")) r.touch_at[finger] = {s["at"][0].get<float>(), s["at"][1].get<float>()};
    r.input()->script_touch(finger, r.touch_at[finger], s["down"].get<bool>());
    return {};
}

std::string acceleration(const json& s, Runner& r) {
    if (!r.input()) return no_input("acceleration");
    const json& a = s["acceleration"];
    std::optional<platform::Vec3> g;
    // As with an axis, null leaves this unset, which is not the same as a vector of zeros.
    if (!a.is_null()) g = platform::Vec3{a[0].get<float>(), a[1].get<float>(), a[2].get<float>()};
    r.input()->script_acceleration(g);
    return {};
}

std::optional<Problem> check_load_scene(const json& s, const Engine& engine) {
    std::string key = scene_key(s["load_scene"]);
    // An empty table gives nothing to check against, so the name passes here and load_scene looks
    // it up again when it plays.
    if (!engine.scene_table().empty() && !engine.scene_entry(key))
        return Problem{"load_scene",
                       fmt::format("no scene \"{}\" in the scene table (scenes: {})", key, scene_list(engine))};
    return std::nullopt;
}

// Loads through load_scene_now and steps no frame, so a probe placed directly after it reads the
// scene before the script has run it.
std::string load_scene(const json& s, Runner& r) {
    std::string key = scene_key(s["load_scene"]);
    const platform::SceneEntry* entry = r.engine.scene_entry(key);
    if (!entry) return fmt::format("no scene \"{}\" in the scene table", key);
    if (auto error = r.engine.load_scene_now(*entry)) return error->message();
    return {};
}

std::string screenshot(const json& s, Runner& r) {
    // Drawing starts here, so the frames before a screenshot cost nothing to render.
    auto* renderer = r.engine.module<platform::Renderer>();
    if (!renderer) return "there is no renderer in this run";
    std::string error;
    if (!renderer->has_gpu() && !renderer->start_offscreen(r.engine.screen().width, r.engine.screen().height, &error))
        return "cannot draw offscreen: " + error;
    // The order is fixed: the request must be in place before the frame that draws it, and the
    // error can be read only once that frame has run. A screenshot step therefore moves the game
    // on by one frame.
    renderer->request_capture(std::filesystem::path(s["screenshot"].get<std::string>()));
    r.frames(1);
    return renderer->screenshot_error();
}

std::optional<Problem> check_set_setting(const json& s, const Engine&) {
    const json& v = s["value"];
    // Without a type there is nothing to contradict, as set_setting takes the type from the value.
    // A null deletes the key and so fits any type.
    if (!s.contains("type") || v.is_null()) return std::nullopt;
    std::string type = s["type"].get<std::string>();
    // A float setting also takes whole numbers, but an int setting takes only those that fit in 32
    // bits, since it is stored as an int.
    bool ok = type == "string" ? v.is_string() : type == "int" ? is_int32(v) : v.is_number();
    if (!ok) return Problem{"value", fmt::format("{} setting cannot hold {}", with_article(type), json_type_text(v))};
    return std::nullopt;
}

std::string set_setting(const json& s, Runner& r) {
    auto* settings = r.engine.module<platform::Settings>();
    if (!settings) return "there is no settings store in this run";
    std::string key = s["set_setting"].get<std::string>();
    const json& v = s["value"];
    // Without a type the way the value is written decides: "3" is stored as a string, 3.0 as a
    // float and 3 as an int. Write the type out to store a whole number as a float.
    std::string type = s.contains("type")    ? s["type"].get<std::string>()
                       : v.is_string()       ? "string"
                       : v.is_number_float() ? "float"
                                             : "int";
    // Tested before the type, because a null without a type would fall through to "int" above and
    // cannot be read as a number.
    if (v.is_null()) settings->delete_key(key);
    else if (type == "string") settings->set_string(key, v.get<std::string>());
    else if (type == "float") settings->set_float(key, v.get<float>());
    else settings->set_int(key, v.get<int>());
    return {};
}

}  // namespace

// Steps the engine by a fixed frame time, and asks about quitting before each frame, so a quit
// during one frame prevents the next.
void Runner::frames(std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        if (engine.quit_requested()) {
            // Not a failure: the script may quit the game on purpose and probe what is left.
            if (!quit_noted)
                err << "the game quit at frame " << engine.time().frame_count << "; later waits run no frames\n";
            // Kept on the Runner, so the note appears once per run however many waits follow.
            quit_noted = true;
            return;
        }
        engine.step_frame(frame_time);
    }
}

// The one table of action kinds: the member that names the step, the shape of its value, its
// further members, an optional check made when the script is read, and the function that plays it.
// A new action needs a row here.
const std::vector<ActionKind>& action_kinds() {
    // Static, so the rows are built once and steps can point at them for as long as the program
    // runs. Members marked true are read by the functions above without asking whether they are
    // there, so dropping the mark needs a test added there. A null check means that a step has no
    // rule beyond its shapes.
    static const std::vector<ActionKind> kinds{
        {"wait_frames", Shape::Count, {}, nullptr, wait_frames},
        {"wait_seconds", Shape::NonNegative, {}, nullptr, wait_seconds},
        {"press", Shape::String, {}, nullptr, press_action("press", "click")},
        {"press_down", Shape::String, {}, nullptr, press_action("press_down", "press_down")},
        {"press_up", Shape::String, {}, nullptr, press_action("press_up", "press_up")},
        {"call", Shape::String,
         {{"op", Shape::String, true}, {"component", Shape::String}, {"arg", Shape::Argument}}, check_call, call},
        {"key", Shape::String, {{"down", Shape::Bool, true}}, check_key, key},
        {"button", Shape::String, {{"down", Shape::Bool, true}}, nullptr, button},
        {"axis", Shape::String, {{"value", Shape::NumberOrNull, true}}, nullptr, axis},
        {"touch", Shape::Count, {{"at", Shape::Vec2}, {"down", Shape::Bool, true}}, check_touch, touch},
        {"acceleration", Shape::Vec3OrNull, {}, nullptr, acceleration},
        {"load_scene", Shape::SceneName, {}, check_load_scene, load_scene},
        {"screenshot", Shape::String, {}, nullptr, screenshot},
        {"set_setting", Shape::String, {{"value", Shape::SettingValue, true}, {"type", Shape::SettingType}},
         check_set_setting, set_setting},
        {"drive_route", Shape::String, {{"seconds", Shape::NonNegative}, {"until", Shape::String}}, nullptr, drive_route},
    };
    return kinds;
}

}  // namespace app::detail
