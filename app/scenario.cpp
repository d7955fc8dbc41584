#include "app/scenario.hpp"

#include "platform/core/core.hpp"
#include "platform/input/input.hpp"
#include "platform/services/analytics.hpp"
#include "platform/services/application.hpp"
#include "platform/render/renderer.hpp"
#include "platform/settings/settings.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <climits>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>

namespace app {
namespace {

// Ordered, so that probe lines list their members in the order the script gave them.
using json = nlohmann::ordered_json;
using platform::Engine;
using platform::FieldInfo;
using platform::FieldKind;
using platform::SceneObject;
using platform::Value;

// The kinds of value a member of a step may hold.
enum class Shape {
    String, Bool, Count, NonNegative, Number, NumberOrNull, Vec2, Vec3OrNull, SceneName, Argument, Any,
    SettingValue, SettingType, LogLevel
};

const char* shape_text(Shape s) {
    switch (s) {
        case Shape::String: return "a string";
        case Shape::Bool: return "true or false";
        case Shape::Count: return "a whole number, 0 or more";
        case Shape::NonNegative: return "a number, 0 or more";
        case Shape::Number: return "a number";
        case Shape::NumberOrNull: return "a number, or null to release it";
        case Shape::Vec2: return "an array [x, y] of two numbers";
        case Shape::Vec3OrNull: return "an array [x, y, z] of three numbers, or null for the device again";
        case Shape::SceneName: return "a scene name or build index";
        case Shape::Argument: return "true, false, an integer, a number, a string or {\"path\": \"Object/Path\"}";
        case Shape::Any: return "a JSON value";
        case Shape::SettingValue: return "an integer, a number, a string, or null to delete the key";
        case Shape::SettingType: return "\"int\", \"float\" or \"string\"";
        case Shape::LogLevel: return "\"info\" or \"error\"";
    }
    return "?";
}

bool is_numbers(const json& v, std::size_t n) {
    if (!v.is_array() || v.size() != n) return false;
    for (const auto& e : v)
        if (!e.is_number()) return false;
    return true;
}

bool is_int32(const json& v) {
    if (!v.is_number_integer()) return false;
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX);
    auto i = v.get<std::int64_t>();
    return i >= INT_MIN && i <= INT_MAX;
}

bool fits(const json& v, Shape s) {
    switch (s) {
        case Shape::String: return v.is_string();
        case Shape::Bool: return v.is_boolean();
        case Shape::Count: return is_int32(v) && v.get<std::int64_t>() >= 0;
        case Shape::NonNegative: return v.is_number() && v.get<double>() >= 0 && std::isfinite(v.get<double>());
        case Shape::Number: return v.is_number();
        case Shape::NumberOrNull: return v.is_number() || v.is_null();
        case Shape::Vec2: return is_numbers(v, 2);
        case Shape::Vec3OrNull: return v.is_null() || is_numbers(v, 3);
        case Shape::SceneName: return v.is_string() || (is_int32(v) && v.get<std::int64_t>() >= 0);
        case Shape::Argument:
            return v.is_boolean() || is_int32(v) || v.is_number_float() || v.is_string() ||
                   (v.is_object() && v.size() == 1 && v.contains("path") && v["path"].is_string());
        case Shape::Any: return true;
        case Shape::SettingValue: return is_int32(v) || v.is_number_float() || v.is_string() || v.is_null();
        case Shape::SettingType: return v.is_string() && (v == "int" || v == "float" || v == "string");
        case Shape::LogLevel: return v.is_string() && (v == "info" || v == "error");
    }
    return false;
}

std::string json_type_text(const json& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number()) return "the number " + v.dump();
    if (v.is_string()) return "a string";
    if (v.is_array()) return "an array";
    return "an object";
}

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
using Check = std::function<std::optional<Problem>(const json& step, const Engine& engine)>;

struct Runner;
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
const std::vector<Member> kStepMembers{{"comment", Shape::String}};
const std::vector<Member> kExpectMembers{{"expect", Shape::Any},
                                         {"tolerance", Shape::NonNegative},
                                         {"at_least", Shape::Number},
                                         {"at_most", Shape::Number}};

struct Runner {
    Engine& engine;
    float frame_time;
    std::ostream& out;
    std::ostream& err;
    platform::LogCursor log_cursor = platform::log_cursor_now();
    std::size_t urls_seen = 0;
    std::size_t analytics_seen = 0;
    std::map<int, platform::Vec2> touch_at;
    int failures = 0;

    bool quit_noted = false;

    void frames(std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            if (engine.quit_requested()) {
                // Not a failure: the script may quit the game on purpose and probe what is left.
                if (!quit_noted)
                    err << "the game quit at frame " << engine.time().frame_count << "; later waits run no frames\n";
                quit_noted = true;
                return;
            }
            engine.step_frame(frame_time);
        }
    }
    platform::Input* input() const { return engine.module<platform::Input>(); }
};

// "a" or "an", as the word that follows it begins.
std::string with_article(std::string_view word) {
    bool vowel = !word.empty() && std::string_view("aeiou").find(word.front()) != std::string_view::npos;
    return fmt::format("{} {}", vowel ? "an" : "a", word);
}

std::string no_input(std::string_view what) {
    return fmt::format("there is no input module in this run, so the {} step cannot be played", what);
}

// "Name" (the first object of that name, anywhere) or "Root/Child/Leaf"; inactive objects too.
SceneObject* find_object(Engine& engine, std::string_view path) {
    std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) {
        SceneObject* found = nullptr;
        engine.for_each_object([&](SceneObject& o) {
            if (!found && !o.is_removed() && o.name() == path) found = &o;
        });
        return found;
    }
    std::string_view root = path.substr(0, slash), rest = path.substr(slash + 1);
    for (platform::Scene* scene : {&engine.active_scene(), &engine.persistent_scene()})
        for (SceneObject* r : scene->roots())
            if (!r->is_removed() && r->name() == root)
                if (SceneObject* o = rest.empty() ? r : r->find_child(rest)) return o;
    return nullptr;
}

// A float as the shortest decimal that reads back as the same float, so 0.1f prints as 0.1.
json float_json(float f) {
    if (!std::isfinite(f)) return nullptr;
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, end, d);
    return d;
}

json object_json(const SceneObject* o) { return o ? json(o->path()) : json(nullptr); }

json value_json(const Value& value, const FieldInfo* field, FieldKind kind);

json value_json(const Value& value, const FieldInfo* field) {
    return value_json(value, field, field ? field->kind : FieldKind::Int);
}

json value_json(const Value& value, const FieldInfo* field, FieldKind kind) {
    using platform::Vec2;
    using platform::Vec3;
    return std::visit(
        [&](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
            else if constexpr (std::is_same_v<T, int>) {
                if (field && kind == FieldKind::Enum && v >= 0 && v < static_cast<int>(field->enum_names.size()))
                    return field->enum_names[static_cast<std::size_t>(v)];
                return v;
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, float>) return float_json(v);
            else if constexpr (std::is_same_v<T, Vec2>) return json::array({float_json(v.x), float_json(v.y)});
            else if constexpr (std::is_same_v<T, Vec3>)
                return json::array({float_json(v.x), float_json(v.y), float_json(v.z)});
            else if constexpr (std::is_same_v<T, platform::Quat>) {
                Vec3 e = platform::euler_from_quat(v);
                return json::array({float_json(e.x), float_json(e.y), float_json(e.z)});
            } else if constexpr (std::is_same_v<T, platform::Color>)
                return json::array({float_json(v.r), float_json(v.g), float_json(v.b), float_json(v.a)});
            else if constexpr (std::is_same_v<T, platform::ObjectRef>) return object_json(v.get());
            else if constexpr (std::is_same_v<T, platform::ComponentHandle>) {
                platform::Component* c = v.get();
                return c ? json(c->object().path()) : json(nullptr);
            } else if constexpr (std::is_same_v<T, platform::AssetHandle>) {
                return v.path.empty() ? json(nullptr) : json(v.path);
            } else if constexpr (std::is_same_v<T, platform::Curve>) {
                json keys = json::array();
                for (const auto& k : v.keys) keys.push_back(json::array({float_json(k.time), float_json(k.value)}));
                return keys;
            } else if constexpr (std::is_same_v<T, platform::ValueList>) {
                json list = json::array();
                for (const auto& e : v) list.push_back(value_json(e, field, field ? field->element : FieldKind::Int));
                return list;
            } else if constexpr (std::is_same_v<T, platform::CallList>) {
                json list = json::array();
                for (const auto& call : v)
                    list.push_back(json{{"target", object_json(call.target.get())},
                                        {"component", call.component},
                                        {"op", call.operation},
                                        {"arg", value_json(call.argument, nullptr)}});
                return list;
            } else return nullptr;
        },
        value.v);
}

// The kind of argument a JSON value gives an operation; nullopt for none.
std::optional<FieldKind> argument_kind(const json* arg) {
    if (!arg || arg->is_null()) return std::nullopt;
    if (arg->is_boolean()) return FieldKind::Bool;
    if (arg->is_number_integer()) return FieldKind::Int;
    if (arg->is_number_float()) return FieldKind::Float;
    if (arg->is_string()) return FieldKind::String;
    return FieldKind::Object;
}

bool accepts(const platform::OperationInfo& op, std::optional<FieldKind> given) {
    if (!op.arg) return !given;
    if (!given) return false;
    switch (*op.arg) {
        case FieldKind::Bool: return given == FieldKind::Bool;
        case FieldKind::Int:
        case FieldKind::Enum: return given == FieldKind::Int;
        case FieldKind::Float: return given == FieldKind::Float || given == FieldKind::Int;
        case FieldKind::String: return given == FieldKind::String;
        case FieldKind::Object: return given == FieldKind::Object;
        default: return false;
    }
}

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
        return Problem{arg ? "arg" : op_member, fmt::format("{}.{} takes {}", type_name, op, forms)};
    }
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
    if (type_name) {
        platform::Component* c = object.get_component(*type_name);
        if (!c) return fmt::format("object {} has no {} component", object.path(), *type_name);
        if (!c->call(op, arg))
            return fmt::format("{} on {} has no operation \"{}\" for this argument", *type_name, object.path(), op);
        return {};
    }
    for (const auto& c : object.components())
        if (c->type().operation(op, arg)) {
            c->call(op, arg);
            return {};
        }
    return fmt::format("no component of object {} has an operation \"{}\"", object.path(), op);
}

// Presses the button at the object path held by member `member`: calls its operation `op`.
Act press_action(const char* member, const char* op) {
    return [member, op](const json& step, Runner& r) -> std::string {
        std::string path = step[member].get<std::string>();
        SceneObject* o = find_object(r.engine, path);
        if (!o) return fmt::format("no object \"{}\" to press", path);
        if (!o->active_in_hierarchy()) return fmt::format("object {} is not active, so it cannot be pressed", path);
        for (const auto& c : o->components())
            if (const platform::OperationInfo* info = c->type().operation(op)) {
                // A button answers false when it is not interactable: the press did nothing.
                Value taken = info->call(*c, Value{});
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

std::string scene_key(const json& v) { return v.is_string() ? v.get<std::string>() : std::to_string(v.get<int>()); }

const std::vector<ActionKind>& action_kinds() {
    static const std::vector<ActionKind> kinds{
        {"wait_frames", Shape::Count, {}, nullptr,
         [](const json& s, Runner& r) {
             r.frames(s["wait_frames"].get<std::int64_t>());
             return std::string();
         }},
        {"wait_seconds", Shape::NonNegative, {}, nullptr,
         [](const json& s, Runner& r) {
             double frames = std::ceil(s["wait_seconds"].get<double>() / r.frame_time - 1e-6);
             r.frames(static_cast<std::int64_t>(std::max(0.0, frames)));
             return std::string();
         }},
        {"press", Shape::String, {}, nullptr, press_action("press", "click")},
        {"press_down", Shape::String, {}, nullptr, press_action("press_down", "press_down")},
        {"press_up", Shape::String, {}, nullptr, press_action("press_up", "press_up")},
        {"call", Shape::String,
         {{"op", Shape::String, true}, {"component", Shape::String}, {"arg", Shape::Argument}},
         [](const json& s, const Engine&) { return check_operation(s, s["op"].get<std::string>(), "op"); },
         [](const json& s, Runner& r) -> std::string {
             std::string path = s["call"].get<std::string>();
             SceneObject* o = find_object(r.engine, path);
             if (!o) return fmt::format("no object \"{}\" to call", path);
             Value arg;
             if (s.contains("arg")) {
                 const json& a = s["arg"];
                 if (a.is_boolean()) arg = a.get<bool>();
                 else if (a.is_number_integer()) arg = a.get<int>();
                 else if (a.is_number_float()) arg = a.get<float>();
                 else if (a.is_string()) arg = a.get<std::string>();
                 else if (a.is_object()) {
                     std::string target_path = a["path"].get<std::string>();
                     SceneObject* target = find_object(r.engine, target_path);
                     if (!target) return fmt::format("no object \"{}\" to pass as the argument", target_path);
                     arg = target->ref();
                 }
             }
             std::string type_name = s.contains("component") ? s["component"].get<std::string>() : "";
             return call_on(*o, s.contains("component") ? &type_name : nullptr, s["op"].get<std::string>(), arg);
         }},
        {"key", Shape::String, {{"down", Shape::Bool, true}},
         [](const json& s, const Engine&) -> std::optional<Problem> {
             if (!platform::key_from_name(s["key"].get<std::string>()))
                 return Problem{"key", fmt::format("unknown key \"{}\"", s["key"].get<std::string>())};
             return std::nullopt;
         },
         [](const json& s, Runner& r) -> std::string {
             if (!r.input()) return no_input("key");
             r.input()->script_key(*platform::key_from_name(s["key"].get<std::string>()), s["down"].get<bool>());
             return {};
         }},
        {"button", Shape::String, {{"down", Shape::Bool, true}}, nullptr,
         [](const json& s, Runner& r) -> std::string {
             if (!r.input()) return no_input("button");
             r.input()->script_button(s["button"].get<std::string>(), s["down"].get<bool>());
             return {};
         }},
        {"axis", Shape::String, {{"value", Shape::NumberOrNull, true}}, nullptr,
         [](const json& s, Runner& r) -> std::string {
             if (!r.input()) return no_input("axis");
             const json& v = s["value"];
             r.input()->script_axis(s["axis"].get<std::string>(),
                                    v.is_null() ? std::nullopt : std::optional<float>(v.get<float>()));
             return {};
         }},
        {"touch", Shape::Count, {{"at", Shape::Vec2}, {"down", Shape::Bool, true}},
         [](const json& s, const Engine&) -> std::optional<Problem> {
             if (s["down"].get<bool>() && !s.contains("at"))
                 return Problem{"", "a touch that goes down needs \"at\": [x, y] in window pixels"};
             return std::nullopt;
         },
         [](const json& s, Runner& r) -> std::string {
             if (!r.input()) return no_input("touch");
             int finger = s["touch"].get<int>();
             if (s.contains("at")) r.touch_at[finger] = {s["at"][0].get<float>(), s["at"][1].get<float>()};
             r.input()->script_touch(finger, r.touch_at[finger], s["down"].get<bool>());
             return {};
         }},
        {"acceleration", Shape::Vec3OrNull, {}, nullptr,
         [](const json& s, Runner& r) -> std::string {
             if (!r.input()) return no_input("acceleration");
             const json& a = s["acceleration"];
             std::optional<platform::Vec3> g;
             if (!a.is_null()) g = platform::Vec3{a[0].get<float>(), a[1].get<float>(), a[2].get<float>()};
             r.input()->script_acceleration(g);
             return {};
         }},
        {"load_scene", Shape::SceneName, {},
         [](const json& s, const Engine& engine) -> std::optional<Problem> {
             std::string key = scene_key(s["load_scene"]);
             if (!engine.scene_table().empty() && !engine.scene_entry(key))
                 return Problem{"load_scene", fmt::format("no scene \"{}\" in the scene table (scenes: {})", key,
                                                          scene_list(engine))};
             return std::nullopt;
         },
         [](const json& s, Runner& r) -> std::string {
             std::string key = scene_key(s["load_scene"]);
             const platform::SceneEntry* entry = r.engine.scene_entry(key);
             if (!entry) return fmt::format("no scene \"{}\" in the scene table", key);
             if (auto error = r.engine.load_scene_now(*entry)) return error->message();
             return {};
         }},
        {"screenshot", Shape::String, {}, nullptr,
         [](const json& s, Runner& r) -> std::string {
             // Drawing starts here, so the frames before a screenshot cost nothing to render.
             auto* renderer = r.engine.module<platform::Renderer>();
             if (!renderer) return "there is no renderer in this run";
             std::string error;
             if (!renderer->has_gpu() &&
                 !renderer->start_offscreen(r.engine.screen().width, r.engine.screen().height, &error))
                 return "cannot draw offscreen: " + error;
             renderer->request_capture(std::filesystem::path(s["screenshot"].get<std::string>()));
             r.frames(1);
             return renderer->screenshot_error();
         }},
        {"set_setting", Shape::String, {{"value", Shape::SettingValue, true}, {"type", Shape::SettingType}},
         [](const json& s, const Engine&) -> std::optional<Problem> {
             const json& v = s["value"];
             if (!s.contains("type") || v.is_null()) return std::nullopt;
             std::string type = s["type"].get<std::string>();
             bool ok = type == "string" ? v.is_string() : type == "int" ? is_int32(v) : v.is_number();
             if (!ok)
                 return Problem{"value",
                                fmt::format("{} setting cannot hold {}", with_article(type), json_type_text(v))};
             return std::nullopt;
         },
         [](const json& s, Runner& r) -> std::string {
             auto* settings = r.engine.module<platform::Settings>();
             if (!settings) return "there is no settings store in this run";
             std::string key = s["set_setting"].get<std::string>();
             const json& v = s["value"];
             std::string type = s.contains("type") ? s["type"].get<std::string>()
                                : v.is_string()     ? "string"
                                : v.is_number_float() ? "float"
                                                      : "int";
             if (v.is_null()) settings->delete_key(key);
             else if (type == "string") settings->set_string(key, v.get<std::string>());
             else if (type == "float") settings->set_float(key, v.get<float>());
             else settings->set_int(key, v.get<int>());
             return {};
         }},
    };
    return kinds;
}

// Field probes name their component type and field; both are checked against the registry.
std::optional<Problem> check_field(const json& s, const Engine&) {
    std::string type_name = s["component"].get<std::string>();
    const platform::TypeInfo* type = platform::Registry::instance().find(type_name);
    if (!type) return Problem{"component", fmt::format("no component type \"{}\" is registered", type_name)};
    std::string field = s["field"].get<std::string>();
    if (type->field(field)) return std::nullopt;
    std::string names;
    for (const auto& f : type->fields) names += (names.empty() ? "" : ", ") + f.name;
    return Problem{"field", fmt::format("component type {} has no field \"{}\" (fields: {})", type_name, field,
                                        names.empty() ? "none" : names)};
}

// The table of probe kinds: adding a probe is adding an entry.
const std::vector<ProbeKind>& probe_kinds() {
    static const std::vector<ProbeKind> kinds{
        {"field",
         {{"path", Shape::String, true}, {"component", Shape::String, true}, {"field", Shape::String, true}},
         check_field,
         [](const json& s, Runner& r) -> Reading {
             std::string path = s["path"].get<std::string>(), type_name = s["component"].get<std::string>();
             SceneObject* o = find_object(r.engine, path);
             if (!o) return {nullptr, json::object(), fmt::format("no object \"{}\"", path)};
             platform::Component* c = o->get_component(type_name);
             if (!c) return {nullptr, json::object(), fmt::format("object {} has no {} component", path, type_name)};
             std::string field = s["field"].get<std::string>();
             const FieldInfo* f = c->type().field(field);
             if (!f) return {nullptr, json::object(), fmt::format("{} has no field \"{}\"", type_name, field)};
             return {value_json(f->get(*c), f)};
         }},
        {"setting",
         {{"key", Shape::String, true}, {"type", Shape::SettingType}, {"default", Shape::SettingValue}},
         [](const json& s, const Engine&) -> std::optional<Problem> {
             if (!s.contains("default") || s["default"].is_null()) return std::nullopt;
             std::string type = s.contains("type") ? s["type"].get<std::string>() : "int";
             const json& d = s["default"];
             bool ok = type == "string" ? d.is_string() : type == "int" ? is_int32(d) : d.is_number();
             if (!ok)
                 return Problem{"default", fmt::format("the default of {} setting cannot be {}", with_article(type),
                                                       json_type_text(d))};
             return std::nullopt;
         },
         [](const json& s, Runner& r) -> Reading {
             auto* settings = r.engine.module<platform::Settings>();
             if (!settings) return {nullptr, json::object(), "there is no settings store in this run"};
             std::string key = s["key"].get<std::string>();
             std::string type = s.contains("type") ? s["type"].get<std::string>() : "int";
             const json d = s.contains("default") ? s["default"] : json(nullptr);
             Reading out;
             platform::SettingType wanted = platform::SettingType::Int;
             if (type == "string") {
                 wanted = platform::SettingType::String;
                 out.value = settings->get_string(key, d.is_string() ? d.get<std::string>() : "");
             } else if (type == "float") {
                 wanted = platform::SettingType::Float;
                 out.value = float_json(settings->get_float(key, d.is_number() ? d.get<float>() : 0.0f));
             } else {
                 out.value = settings->get_int(key, d.is_number_integer() ? d.get<int>() : 0);
             }
             out.extra["present"] = settings->type_of(key) == wanted;
             return out;
         }},
        {"active", {{"path", Shape::String, true}}, nullptr,
         [](const json& s, Runner& r) -> Reading {
             SceneObject* o = find_object(r.engine, s["path"].get<std::string>());
             Reading out{o && o->active_in_hierarchy()};
             out.extra["exists"] = o != nullptr;
             return out;
         }},
        {"position", {{"path", Shape::String, true}}, nullptr,
         [](const json& s, Runner& r) -> Reading {
             SceneObject* o = find_object(r.engine, s["path"].get<std::string>());
             if (!o) return Reading{nullptr, json::object(), fmt::format("no object \"{}\"", s["path"].get<std::string>())};
             platform::Vec3 p = o->position();
             Reading out{json::array({float_json(p.x), float_json(p.y), float_json(p.z)})};
             out.extra["heading"] = float_json(o->euler_angles().y);
             return out;
         }},
        {"log", {{"level", Shape::LogLevel}, {"contains", Shape::String}}, nullptr,
         [](const json& s, Runner& r) -> Reading {
             Reading out{json::array()};
             for (const auto& line : platform::log_lines_since(r.log_cursor)) {
                 const char* level = line.level == platform::LogLevel::error ? "error" : "info";
                 if (s.contains("level") && s["level"] != level) continue;
                 if (s.contains("contains") && line.text.find(s["contains"].get<std::string>()) == std::string::npos)
                     continue;
                 out.value.push_back(json{{"level", level}, {"text", line.text}});
             }
             return out;
         }},
        {"scene", {}, nullptr,
         [](const json&, Runner& r) -> Reading {
             Reading out{r.engine.active_scene().name()};
             out.extra["index"] = r.engine.active_scene().build_index();
             return out;
         }},
        {"urls", {}, nullptr,
         [](const json&, Runner& r) -> Reading {
             auto* app = r.engine.module<platform::Application>();
             if (!app) return {nullptr, json::object(), "there are no application services in this run"};
             Reading out{json::array()};
             const auto& urls = app->opened_urls();
             for (std::size_t i = r.urls_seen; i < urls.size(); ++i) out.value.push_back(urls[i]);
             r.urls_seen = urls.size();
             return out;
         }},
        {"analytics", {{"event", Shape::String}}, nullptr,
         [](const json& s, Runner& r) -> Reading {
             auto* analytics = r.engine.module<platform::Analytics>();
             if (!analytics) return {nullptr, json::object(), "there is no analytics SDK in this run"};
             Reading out{json::array()};
             const auto& sent = analytics->sent();
             for (std::size_t i = r.analytics_seen; i < sent.size(); ++i) {
                 const auto& e = sent[i];
                 if (s.contains("event") && s["event"] != e.name) continue;
                 json value = std::holds_alternative<double>(e.value) ? json(std::get<double>(e.value))
                                                                      : json(std::get<std::string>(e.value));
                 out.value.push_back(json{{"event", e.name}, {"parameter", e.parameter}, {"value", value}});
             }
             r.analytics_seen = sent.size();
             return out;
         }},
    };
    return kinds;
}

const ProbeKind* find_probe(std::string_view name) {
    for (const auto& k : probe_kinds())
        if (k.name == name) return &k;
    return nullptr;
}

template <class Kinds>
std::string kind_names(const Kinds& kinds) {
    std::string names;
    for (const auto& k : kinds) names += (names.empty() ? "" : ", ") + std::string(k.name);
    return names;
}

bool near(const json& value, const json& expected, double tolerance) {
    if (value.is_number() && expected.is_number())
        return std::fabs(value.get<double>() - expected.get<double>()) <= tolerance;
    if (value.is_array() && expected.is_array()) {
        if (value.size() != expected.size()) return false;
        for (std::size_t i = 0; i < value.size(); ++i)
            if (!near(value[i], expected[i], tolerance)) return false;
        return true;
    }
    if (value.is_object() && expected.is_object()) {
        if (value.size() != expected.size()) return false;
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (!value.contains(it.key()) || !near(value[it.key()], it.value(), tolerance)) return false;
        return true;
    }
    return value == expected;
}

// Whether a probe's value meets the step's expectations; arrays compare their length with
// at_least and at_most.
bool meets(const json& value, const json& step) {
    double tolerance = step.contains("tolerance") ? step["tolerance"].get<double>() : 0.0;
    if (step.contains("expect") && !near(value, step["expect"], tolerance)) return false;
    for (const char* bound : {"at_least", "at_most"}) {
        if (!step.contains(bound)) continue;
        double v;
        if (value.is_number()) v = value.get<double>();
        else if (value.is_array()) v = static_cast<double>(value.size());
        else return false;
        double limit = step[bound].get<double>();
        if (std::string_view(bound) == "at_least" ? v < limit : v > limit) return false;
    }
    return true;
}

bool has_expectation(const json& step) {
    return step.contains("expect") || step.contains("at_least") || step.contains("at_most");
}

std::string member_pointer(const std::string& step_pointer, std::string_view member) {
    if (member.empty()) return step_pointer;
    std::string escaped;
    for (char c : member) escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    return step_pointer + "/" + escaped;
}

// Checks one step's members against the allowed ones; returns the problem, if any.
std::optional<Problem> check_members(const json& step, std::string_view kind_text,
                                     std::initializer_list<const std::vector<Member>*> allowed,
                                     std::optional<Member> main) {
    std::string names = main ? std::string(main->name) : "probe";
    for (const auto* list : allowed)
        for (const auto& m : *list) names += ", " + std::string(m.name);
    for (auto it = step.begin(); it != step.end(); ++it) {
        const Member* found = nullptr;
        if (main && it.key() == main->name) found = &*main;
        for (const auto* list : allowed)
            for (const auto& m : *list)
                if (m.name == it.key()) found = &m;
        if (!main && it.key() == "probe") continue;
        if (!found) return Problem{it.key(), fmt::format("unknown member of {} (allowed: {})", kind_text, names)};
        if (!fits(it.value(), found->shape))
            return Problem{it.key(),
                           fmt::format("expected {}, not {}", shape_text(found->shape), json_type_text(it.value()))};
    }
    for (const auto* list : allowed)
        for (const auto& m : *list)
            if (m.required && !step.contains(m.name))
                return Problem{"", fmt::format("{} needs \"{}\" ({})", kind_text, m.name, shape_text(m.shape))};
    return std::nullopt;
}

struct Step {
    std::string pointer;
    json data;
    const ActionKind* action = nullptr;
    const ProbeKind* probe = nullptr;
};

std::optional<Problem> check_step(Step& step, const Engine& engine) {
    const json& s = step.data;
    if (!s.is_object()) return Problem{"", fmt::format("expected a step object, not {}", json_type_text(s))};
    if (s.contains("probe")) {
        if (!s["probe"].is_string()) return Problem{"probe", "expected the probe's kind as a string"};
        std::string name = s["probe"].get<std::string>();
        step.probe = find_probe(name);
        if (!step.probe)
            return Problem{"probe", fmt::format("unknown probe \"{}\" (probes: {})", name, kind_names(probe_kinds()))};
        std::string kind_text = with_article(name) + " probe";
        if (auto p = check_members(s, kind_text, {&kStepMembers, &kExpectMembers, &step.probe->members}, std::nullopt))
            return p;
        if (s.contains("tolerance") && !s.contains("expect"))
            return Problem{"tolerance", "a tolerance applies to \"expect\", which this probe does not have"};
        return step.probe->check ? step.probe->check(s, engine) : std::nullopt;
    }
    std::vector<const ActionKind*> named;
    for (const auto& k : action_kinds())
        if (s.contains(k.name)) named.push_back(&k);
    if (named.empty())
        return Problem{"", fmt::format("unknown step: it has none of {} or probe", kind_names(action_kinds()))};
    if (named.size() > 1)
        return Problem{"", fmt::format("a step does one thing, but this one has both \"{}\" and \"{}\"", named[0]->name,
                                       named[1]->name)};
    step.action = named[0];
    std::string kind_text = with_article(step.action->name) + " step";
    if (auto p = check_members(s, kind_text, {&kStepMembers, &step.action->members},
                               Member{step.action->name, step.action->shape, true}))
        return p;
    return step.action->check ? step.action->check(s, engine) : std::nullopt;
}

// Line and column (from 1) of a byte offset, for parse errors.
std::string text_place(std::string_view text, std::size_t offset) {
    int line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return fmt::format("line {}, column {}", line, column);
}

}  // namespace

struct Scenario::Impl {
    std::string label;
    std::vector<Step> steps;
};

Scenario::Scenario(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Scenario::Scenario(Scenario&&) noexcept = default;
Scenario& Scenario::operator=(Scenario&&) noexcept = default;
Scenario::~Scenario() = default;

std::size_t Scenario::step_count() const { return impl_->steps.size(); }

std::optional<Scenario> Scenario::load(const std::filesystem::path& file, const Engine& engine,
                                       platform::DataError& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = {file.string(), "", "cannot read the script"};
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str(), file.string(), engine, error);
}

std::optional<Scenario> Scenario::parse(std::string_view text, const std::string& label, const Engine& engine,
                                        platform::DataError& error) {
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        std::string what = e.what();
        // The library's own prefix repeats the place; the rest says what was wrong.
        if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
        error = {label, text_place(text, e.byte > 0 ? e.byte - 1 : 0), "the script is not valid JSON: " + what};
        return std::nullopt;
    }
    auto fail = [&](std::string place, std::string problem) {
        error = {label, place.empty() ? "/" : std::move(place), std::move(problem)};
        return std::nullopt;
    };
    if (!doc.is_object() || !doc.contains("steps"))
        return fail("", "expected an object {\"steps\": [...]}");
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "steps" && it.key() != "comment")
            return fail("/" + it.key(), "unknown member of the script (allowed: steps, comment)");
    if (!doc["steps"].is_array()) return fail("/steps", "expected an array of steps");

    auto impl = std::make_unique<Impl>();
    impl->label = label;
    for (std::size_t i = 0; i < doc["steps"].size(); ++i) {
        Step step{fmt::format("/steps/{}", i), doc["steps"][i]};
        if (auto problem = check_step(step, engine))
            return fail(member_pointer(step.pointer, problem->member), problem->text);
        impl->steps.push_back(std::move(step));
    }
    return Scenario(std::move(impl));
}

int Scenario::run(Engine& engine, float frame_time, std::ostream& out, std::ostream& err) const {
    Runner r{engine, frame_time, out, err};
    for (const Step& step : impl_->steps) {
        const json& s = step.data;
        if (step.action) {
            std::string problem = step.action->act(s, r);
            if (!problem.empty()) {
                ++r.failures;
                err << platform::DataError{impl_->label, step.pointer,
                                           fmt::format("{} (frame {})", problem, engine.time().frame_count)}
                           .message()
                    << '\n';
            }
            continue;
        }
        Reading reading = step.probe->read(s, r);
        json line{{"probe", std::string(step.probe->name)}};
        for (const auto& m : step.probe->members)
            if (s.contains(m.name)) line[std::string(m.name)] = s[m.name];
        line["value"] = reading.value;
        for (auto it = reading.extra.begin(); it != reading.extra.end(); ++it) line[it.key()] = it.value();
        line["frame"] = engine.time().frame_count;
        for (const auto& m : kExpectMembers)
            if (s.contains(m.name)) line[std::string(m.name)] = s[m.name];
        if (!reading.error.empty()) {
            line["error"] = reading.error;
            line["ok"] = false;
            ++r.failures;
        } else if (has_expectation(s)) {
            bool ok = meets(reading.value, s);
            line["ok"] = ok;
            if (!ok) ++r.failures;
        }
        out << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
    }
    if (r.failures > 0) {
        err << impl_->label << ": " << r.failures << (r.failures == 1 ? " probe or step" : " probes or steps")
            << " failed\n";
        return 1;
    }
    return 0;
}

}  // namespace app
