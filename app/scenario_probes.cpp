// The probes a scenario script can read: fields by object path, settings, active objects,
// positions, log lines, the active scene, opened addresses and analytics events.
#include "app/scenario_steps.hpp"

#include "platform/services/analytics.hpp"
#include "platform/services/application.hpp"
#include "platform/settings/settings.hpp"

#include <charconv>
#include <cmath>

namespace app::detail {

using platform::Engine;
using platform::FieldInfo;
using platform::FieldKind;
using platform::SceneObject;
using platform::Value;

// A float as the shortest decimal that reads back as the same float, so 0.1f prints as 0.1.
json float_json(float f) {
    // JSON has no infinity or NaN, so a non-finite float is reported as null.
    if (!std::isfinite(f)) return nullptr;
    char buf[32];
    // The shortest form of a float fits well within 32 characters, so the conversion result needs
    // no check.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, end, d);
    // Widening the float directly would show 0.1f as 0.10000000149011612. Going through the text
    // "0.1" gives the double nearest to 0.1, which dumps as 0.1 and equals a 0.1 parsed from a
    // script.
    return d;
}

namespace {


// An object is reported by its path, and a null pointer as JSON null, so a script can expect null
// for an empty reference.
json object_json(const SceneObject* o) { return o ? json(o->path()) : json(nullptr); }

// Declared ahead because lists and call lists hold values themselves: list_json and calls_json
// call back into value_json.
json value_json(const Value& value, const FieldInfo* field, FieldKind kind);

// Without a field the kind falls back to Int, so an integer stays a plain number and no enum names
// are looked up.
json value_json(const Value& value, const FieldInfo* field) {
    return value_json(value, field, field ? field->kind : FieldKind::Int);
}

// A curve becomes an array of [time, value] pairs, one per key and in key order; nothing else
// about a key is reported.
json curve_json(const platform::Curve& curve) {
    json keys = json::array();
    for (const auto& k : curve.keys) keys.push_back(json::array({float_json(k.time), float_json(k.value)}));
    return keys;
}

// A list field's elements, each of the field's element kind.
json list_json(const platform::ValueList& values, const FieldInfo* field) {
    json list = json::array();
    // The elements share the list's FieldInfo, but its kind describes the list, so the element
    // kind is passed separately. That is what lets a list of enum values print as names.
    for (const auto& e : values) list.push_back(value_json(e, field, field ? field->element : FieldKind::Int));
    return list;
}

// The argument of a call belongs to no field, so it is converted without one and an enum argument
// would appear as its number.
json calls_json(const platform::CallList& calls) {
    json list = json::array();
    for (const auto& call : calls)
        list.push_back(json{{"target", object_json(call.target.get())},
                            {"component", call.component},
                            {"op", call.operation},
                            {"arg", value_json(call.argument, nullptr)}});
    return list;
}

// Picks the JSON form by the type the variant holds at run time. `kind` matters only for integers,
// and is separate from `field->kind` because a list element has the kind of the element, not of
// the list.
json value_json(const Value& value, const FieldInfo* field, FieldKind kind) {
    using platform::Vec2;
    using platform::Vec3;
    return std::visit(
        [&](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
            else if constexpr (std::is_same_v<T, int>) {
                // The number is used as an index into enum_names, so it must be in range. With
                // three names, 1 gives the second name, while 3 or -1 falls through and is
                // reported as the number.
                if (field && kind == FieldKind::Enum && v >= 0 && v < static_cast<int>(field->enum_names.size()))
                    return field->enum_names[static_cast<std::size_t>(v)];
                return v;
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, float>) return float_json(v);
            else if constexpr (std::is_same_v<T, Vec2>) return json::array({float_json(v.x), float_json(v.y)});
            else if constexpr (std::is_same_v<T, Vec3>)
                return json::array({float_json(v.x), float_json(v.y), float_json(v.z)});
            else if constexpr (std::is_same_v<T, platform::Quat>) {
                // Rotations are reported as three Euler angles, which are easier to write in a
                // script than the four parts of a quaternion.
                Vec3 e = platform::euler_from_quat(v);
                return json::array({float_json(e.x), float_json(e.y), float_json(e.z)});
            } else if constexpr (std::is_same_v<T, platform::Color>)
                return json::array({float_json(v.r), float_json(v.g), float_json(v.b), float_json(v.a)});
            else if constexpr (std::is_same_v<T, platform::ObjectRef>) return object_json(v.get());
            else if constexpr (std::is_same_v<T, platform::ComponentHandle>) {
                // A component reference is reported as the path of the object that carries it; the
                // component's type does not appear.
                platform::Component* c = v.get();
                return c ? json(c->object().path()) : json(nullptr);
            } else if constexpr (std::is_same_v<T, platform::AssetHandle>) {
                return v.path.empty() ? json(nullptr) : json(v.path);
            } else if constexpr (std::is_same_v<T, platform::Curve>) return curve_json(v);
            else if constexpr (std::is_same_v<T, platform::ValueList>) return list_json(v, field);
            else if constexpr (std::is_same_v<T, platform::CallList>) return calls_json(v);
            else return nullptr;
        },
        value.v);
}

// Field probes name their component type and field; both are checked against the registry.
std::optional<Problem> check_field(const json& s, const Engine&) {
    // check_step runs check_members first, so the required members are known to be present and to
    // be strings. Reading them with [] on a const object depends on that.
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

// A failed reading has a null value, no extra members and the reason as its third part.
Reading failed(std::string why) { return {nullptr, json::object(), std::move(why)}; }

// The script check could only confirm the type and field names. Whether the object exists and has
// the component is known only when the step runs, so each lookup here can fail with its own
// reason.
Reading read_field(const json& s, Runner& r) {
    std::string path = s["path"].get<std::string>(), type_name = s["component"].get<std::string>();
    SceneObject* o = find_object(r.engine, path);
    if (!o) return failed(fmt::format("no object \"{}\"", path));
    platform::Component* c = o->get_component(type_name);
    if (!c) return failed(fmt::format("object {} has no {} component", path, type_name));
    std::string field = s["field"].get<std::string>();
    const FieldInfo* f = c->type().field(field);
    if (!f) return failed(fmt::format("{} has no field \"{}\"", type_name, field));
    return {value_json(f->get(*c), f)};
}

// A missing or null default passes, since read_setting then uses its own fallback. Otherwise the
// default must suit the type, which is int when not given.
std::optional<Problem> check_setting(const json& s, const Engine&) {
    if (!s.contains("default") || s["default"].is_null()) return std::nullopt;
    std::string type = s.contains("type") ? s["type"].get<std::string>() : "int";
    const json& d = s["default"];
    // A float setting also takes a whole number, so 1 passes for "float" while 1.5 is refused for
    // "int". is_int32 refuses 2147483648, which the later get<int> could not hold.
    bool ok = type == "string" ? d.is_string() : type == "int" ? is_int32(d) : d.is_number();
    if (!ok)
        return Problem{"default", fmt::format("the default of {} setting cannot be {}", with_article(type),
                                              json_type_text(d))};
    return std::nullopt;
}

Reading read_setting(const json& s, Runner& r) {
    auto* settings = r.engine.module<platform::Settings>();
    if (!settings) return failed("there is no settings store in this run");
    std::string key = s["key"].get<std::string>();
    std::string type = s.contains("type") ? s["type"].get<std::string>() : "int";
    // Null stands for "no default"; each branch below then falls back to an empty string, 0.0 or
    // 0.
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
    // The value alone cannot show whether it was stored or is the fallback. "present" is true only
    // when the store's type for the key matches the type asked for.
    out.extra["present"] = settings->type_of(key) == wanted;
    return out;
}

// A missing object is a valid reading here, not a failure: the value is false and "exists" tells
// it apart from an inactive object.
Reading read_active(const json& s, Runner& r) {
    SceneObject* o = find_object(r.engine, s["path"].get<std::string>());
    Reading out{o && o->active_in_hierarchy()};
    out.extra["exists"] = o != nullptr;
    return out;
}

Reading read_position(const json& s, Runner& r) {
    SceneObject* o = find_object(r.engine, s["path"].get<std::string>());
    if (!o) return failed(fmt::format("no object \"{}\"", s["path"].get<std::string>()));
    platform::Vec3 p = o->position();
    Reading out{json::array({float_json(p.x), float_json(p.y), float_json(p.z)})};
    // The heading is the y Euler angle, given beside the position so that `expect` compares only
    // the three coordinates.
    out.extra["heading"] = float_json(o->euler_angles().y);
    return out;
}

Reading read_log(const json& s, Runner& r) {
    Reading out{json::array()};
    for (const auto& line : platform::log_lines_since(r.log_cursor)) {
        const char* level = line.level == platform::LogLevel::error ? "error" : "info";
        // Both filters are optional and a line must pass each one given. No match leaves an empty
        // array, which is still a successful reading.
        if (s.contains("level") && s["level"] != level) continue;
        if (s.contains("contains") && line.text.find(s["contains"].get<std::string>()) == std::string::npos) continue;
        out.value.push_back(json{{"level", level}, {"text", line.text}});
    }
    return out;
}

Reading read_scene(const json&, Runner& r) {
    Reading out{r.engine.active_scene().name()};
    out.extra["index"] = r.engine.active_scene().build_index();
    return out;
}

// Addresses and events are reported once: each probe lists those that came since the last.
Reading read_urls(const json&, Runner& r) {
    auto* app = r.engine.module<platform::Application>();
    if (!app) return failed("there are no application services in this run");
    Reading out{json::array()};
    const auto& urls = app->opened_urls();
    // urls_seen is an index into the list of opened addresses. If it is 2 and the list holds 5,
    // entries 2 to 4 are reported and it moves to 5, so the next probe starts with an empty array
    // until more arrive.
    for (std::size_t i = r.urls_seen; i < urls.size(); ++i) out.value.push_back(urls[i]);
    r.urls_seen = urls.size();
    return out;
}

Reading read_analytics(const json& s, Runner& r) {
    auto* analytics = r.engine.module<platform::Analytics>();
    if (!analytics) return failed("there is no analytics SDK in this run");
    Reading out{json::array()};
    const auto& sent = analytics->sent();
    for (std::size_t i = r.analytics_seen; i < sent.size(); ++i) {
        const auto& e = sent[i];
        if (s.contains("event") && s["event"] != e.name) continue;
        json value = std::holds_alternative<double>(e.value) ? json(std::get<double>(e.value))
                                                             : json(std::get<std::string>(e.value));
        out.value.push_back(json{{"event", e.name}, {"parameter", e.parameter}, {"value", value}});
    }
    // The position moves past the whole list, including events the "event" filter skipped. After a
    // probe for one event name, a later probe does not see the other events sent before it.
    r.analytics_seen = sent.size();
    return out;
}

}  // namespace

// Each row gives the name, the allowed members, the extra check and the reader. Where the check is
// nullptr, check_step relies on the member shapes alone. The table is built once and never
// changes, so the pointers find_probe hands out, which steps keep, stay valid.
const std::vector<ProbeKind>& probe_kinds() {
    static const std::vector<ProbeKind> kinds{
        {"field", {{"path", Shape::String, true}, {"component", Shape::String, true}, {"field", Shape::String, true}},
         check_field, read_field},
        {"setting", {{"key", Shape::String, true}, {"type", Shape::SettingType}, {"default", Shape::SettingValue}},
         check_setting, read_setting},
        {"active", {{"path", Shape::String, true}}, nullptr, read_active},
        {"position", {{"path", Shape::String, true}}, nullptr, read_position},
        {"log", {{"level", Shape::LogLevel}, {"contains", Shape::String}}, nullptr, read_log},
        {"scene", {}, nullptr, read_scene},
        {"urls", {}, nullptr, read_urls},
        {"analytics", {{"event", Shape::String}}, nullptr, read_analytics},
    };
    return kinds;
}

// Names must match exactly; nullptr tells check_step to report an unknown probe along with the
// list of known ones.
const ProbeKind* find_probe(std::string_view name) {
    for (const auto& k : probe_kinds())
        if (k.name == name) return &k;
    return nullptr;
}

}  // namespace app::detail
