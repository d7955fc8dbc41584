/*
 * Builds an AnimatorController from JSON text, resolving parameter and state names to list indices
 * while clip and mask bone names stay as text. load finds and reads the file, parse walks the
 * document, and parse_layer handles one layer. The order matters: parameters come before layers,
 * and a layer's states before its transitions, because a lookup finds only what has been stored so
 * far. The small readers at the top throw a Fault on bad input, which parse catches and turns into
 * a null result with an error message.
 */
#include "platform/animation/controller.hpp"

#include "platform/core/engine.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

using json = nlohmann::json;

// Carries a failed check up to parse: place is a slash-separated path into the document such as
// /layers/0/states/2, problem the text shown after it.
struct Fault {
    std::string place;
    std::string problem;
};

// The object test comes first so that a string or list in place of an object is reported as a
// missing key at its place.
const json& member(const json& j, const char* key, const std::string& place) {
    if (!j.is_object() || !j.contains(key)) throw Fault{place, fmt::format("missing \"{}\"", key)};
    return j.at(key);
}

std::string text(const json& j, const std::string& place) {
    if (!j.is_string() || j.get<std::string>().empty()) throw Fault{place, "expected a non-empty string"};
    return j.get<std::string>();
}

// Limits are inclusive. The finite test stands on its own because NaN would slip through both
// comparisons, and the default bounds keep the cast to float in range.
float number(const json& j, const std::string& place, float lo = -1e6f, float hi = 1e6f) {
    if (!j.is_number()) throw Fault{place, "expected a number"};
    double d = j.get<double>();
    if (!std::isfinite(d) || d < lo || d > hi)
        throw Fault{place, fmt::format("{} is outside the accepted range {} to {}", d, lo, hi)};
    return static_cast<float>(d);
}

ParameterType parameter_type(const json& j, const std::string& place) {
    std::string s = text(j, place);
    if (s == "float") return ParameterType::Float;
    if (s == "int") return ParameterType::Int;
    if (s == "bool") return ParameterType::Bool;
    if (s == "trigger") return ParameterType::Trigger;
    throw Fault{place, fmt::format("unknown parameter type \"{}\" (float, int, bool or trigger)", s)};
}

// The parameter's type decides which shape is legal: flags take one or two elements, numbers
// exactly three. For example ["speed", ">", 0.5] gives mode Greater with threshold 0.5, and
// ["grounded", "false"] gives IfNot. The parameter must already be in c.parameters, since only its
// index is kept.
Condition condition(const AnimatorController& c, const json& j, const std::string& place) {
    if (!j.is_array() || j.empty() || j.size() > 3)
        throw Fault{place, "expected [parameter], [parameter, \"true\"|\"false\"] or [parameter, op, number]"};
    std::string name = text(j[0], place + "/0");
    Condition cond;
    cond.parameter = c.find_parameter(name);
    if (cond.parameter < 0) throw Fault{place + "/0", fmt::format("no parameter named \"{}\"", name)};
    ParameterType type = c.parameters[cond.parameter].type;
    bool flag = type == ParameterType::Bool || type == ParameterType::Trigger;
    if (j.size() == 1 || j.size() == 2) {
        if (!flag) throw Fault{place, fmt::format("\"{}\" is a number: compare it with an operator", name)};
        // The flag value is the string "true" or "false", not a JSON boolean, which text would
        // refuse; leaving it out means "true".
        std::string v = j.size() == 2 ? text(j[1], place + "/1") : "true";
        if (v != "true" && v != "false") throw Fault{place + "/1", "expected \"true\" or \"false\""};
        if (v == "false" && type == ParameterType::Trigger)
            throw Fault{place + "/1", fmt::format("trigger \"{}\" can only be waited for", name)};
        cond.mode = v == "true" ? ConditionMode::If : ConditionMode::IfNot;
        return cond;
    }
    if (flag) throw Fault{place, fmt::format("\"{}\" is a flag: use [\"{}\"] or [\"{}\", \"false\"]", name, name, name)};
    std::string op = text(j[1], place + "/1");
    if (op == ">") cond.mode = ConditionMode::Greater;
    else if (op == "<") cond.mode = ConditionMode::Less;
    else if (op == "==") cond.mode = ConditionMode::Equals;
    else if (op == "!=") cond.mode = ConditionMode::NotEqual;
    else throw Fault{place + "/1", fmt::format("unknown operator \"{}\" (>, <, == or !=)", op)};
    cond.threshold = number(j[2], place + "/2");
    return cond;
}

int state_index(const AnimatorController& c, int layer, const json& j, const std::string& place) {
    std::string name = text(j, place);
    int i = c.find_state(layer, name);
    if (i < 0) throw Fault{place, fmt::format("no state named \"{}\" in layer \"{}\"", name, c.layers[layer].name)};
    return i;
}

// Fills the layer slot that parse has already created, so the reference stays valid while c is
// searched by find_state. Work runs from name to states to transitions; the name is set early
// because state_index quotes it in its message.
void parse_layer(AnimatorController& c, int li, const json& j, const std::string& place) {
    LayerDef& layer = c.layers[li];
    layer.name = text(member(j, "name", place), place + "/name");
    if (j.contains("weight")) layer.weight = number(j["weight"], place + "/weight", 0, 1);
    if (j.contains("ik_pass")) {
        if (!j["ik_pass"].is_boolean()) throw Fault{place + "/ik_pass", "expected true or false"};
        layer.ik_pass = j["ik_pass"].get<bool>();
    }
    if (j.contains("mask")) {
        const json& m = j["mask"];
        if (!m.is_array()) throw Fault{place + "/mask", "expected a list of bone names"};
        for (std::size_t i = 0; i < m.size(); ++i) layer.mask.push_back(text(m[i], fmt::format("{}/mask/{}", place, i)));
    }
    const json& states = member(j, "states", place);
    if (!states.is_array() || states.empty()) throw Fault{place + "/states", "expected a non-empty list"};
    for (std::size_t i = 0; i < states.size(); ++i) {
        std::string sp = fmt::format("{}/states/{}", place, i);
        const json& s = states[i];
        StateDef st;
        st.name = text(member(s, "name", sp), sp + "/name");
        // The state is pushed only at the end of the loop body, so this search sees just the
        // earlier ones and a hit is a duplicate.
        if (c.find_state(li, st.name) >= 0) throw Fault{sp + "/name", fmt::format("a second state named \"{}\"", st.name)};
        // When both keys are given, clip wins and blend is not read.
        if (s.contains("clip")) {
            st.clip = text(s["clip"], sp + "/clip");
        } else if (s.contains("blend")) {
            const json& b = s["blend"];
            std::string bp = sp + "/blend";
            std::string pname = text(member(b, "parameter", bp), bp + "/parameter");
            st.blend_parameter = c.find_parameter(pname);
            if (st.blend_parameter < 0 || c.parameters[st.blend_parameter].type != ParameterType::Float)
                throw Fault{bp + "/parameter", fmt::format("no float parameter named \"{}\"", pname)};
            const json& pts = member(b, "points", bp);
            if (!pts.is_array() || pts.empty()) throw Fault{bp + "/points", "expected a non-empty list of [threshold, clip]"};
            for (std::size_t k = 0; k < pts.size(); ++k) {
                std::string pp = fmt::format("{}/points/{}", bp, k);
                if (!pts[k].is_array() || pts[k].size() != 2) throw Fault{pp, "expected [threshold, clip]"};
                BlendPoint point{number(pts[k][0], pp + "/0"), text(pts[k][1], pp + "/1")};
                // Thresholds must rise strictly: 0, 0.5, 0.5 fails at the third point. The first
                // point has nothing to compare with.
                if (!st.blend.empty() && !(point.threshold > st.blend.back().threshold))
                    throw Fault{pp + "/0", "blend thresholds must rise"};
                st.blend.push_back(point);
            }
        } else {
            throw Fault{sp, "a state needs a \"clip\" or a \"blend\""};
        }
        if (s.contains("speed")) st.speed = number(s["speed"], sp + "/speed", -100, 100);
        if (s.contains("speed_parameter")) {
            std::string pname = text(s["speed_parameter"], sp + "/speed_parameter");
            st.speed_parameter = c.find_parameter(pname);
            if (st.speed_parameter < 0) throw Fault{sp + "/speed_parameter", fmt::format("no parameter named \"{}\"", pname)};
        }
        if (s.contains("loop")) {
            if (!s["loop"].is_boolean()) throw Fault{sp + "/loop", "expected true or false"};
            st.loop = s["loop"].get<bool>();
        }
        layer.states.push_back(std::move(st));
    }
    // Resolved after the loop so it may name any state of the layer; without the key, state 0 is
    // used, which exists because an empty list was refused above.
    layer.default_state = j.contains("default") ? state_index(c, li, j["default"], place + "/default") : 0;
    if (j.contains("transitions")) {
        const json& ts = j["transitions"];
        if (!ts.is_array()) throw Fault{place + "/transitions", "expected a list"};
        for (std::size_t i = 0; i < ts.size(); ++i) {
            std::string tp = fmt::format("{}/transitions/{}", place, i);
            const json& t = ts[i];
            TransitionDef tr;
            const json& from = member(t, "from", tp);
            // "*" stands for any source state and is stored as -1, so a state that is itself named
            // "*" cannot be picked as a source here.
            tr.from = from.is_string() && from.get<std::string>() == "*" ? -1 : state_index(c, li, from, tp + "/from");
            tr.to = state_index(c, li, member(t, "to", tp), tp + "/to");
            if (t.contains("when")) {
                const json& w = t["when"];
                if (!w.is_array()) throw Fault{tp + "/when", "expected a list of conditions"};
                for (std::size_t k = 0; k < w.size(); ++k)
                    tr.conditions.push_back(condition(c, w[k], fmt::format("{}/when/{}", tp, k)));
            }
            if (t.contains("exit_time")) {
                tr.has_exit_time = true;
                tr.exit_time = number(t["exit_time"], tp + "/exit_time", 0, 1000);
            }
            if (t.contains("duration")) tr.duration = number(t["duration"], tp + "/duration", 0, 60);
            if (t.contains("to_self")) {
                if (!t["to_self"].is_boolean()) throw Fault{tp + "/to_self", "expected true or false"};
                tr.can_transition_to_self = t["to_self"].get<bool>();
            }
            // Without either there would be nothing to decide when the transition starts; an empty
            // "when" list counts as no conditions.
            if (tr.conditions.empty() && !tr.has_exit_time)
                throw Fault{tp, "a transition needs conditions (\"when\") or an \"exit_time\""};
            layer.transitions.push_back(std::move(tr));
        }
    }
}

}  // namespace

// Returns the position in parameters, or -1. Conditions and states store this number, so
// reordering the list after parsing would point them at other parameters.
int AnimatorController::find_parameter(const std::string& name) const {
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) return static_cast<int>(i);
    return -1;
}

// An out-of-range layer yields -1 just like an unknown name, so callers need a single test.
int AnimatorController::find_state(int layer, const std::string& name) const {
    if (layer < 0 || layer >= static_cast<int>(layers.size())) return -1;
    const auto& states = layers[layer].states;
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<AnimatorController> AnimatorController::parse(const std::string& source, const std::string& path,
                                                             std::string& error) {
    // The false argument makes the parser return a discarded value instead of throwing.
    json j = json::parse(source, nullptr, false);
    if (j.is_discarded()) {
        error = fmt::format("{}: not valid JSON", path);
        return nullptr;
    }
    auto c = std::make_shared<AnimatorController>();
    c->path = path;
    try {
        // contains is false for a root that is not an object, so such a document falls through to
        // the "layers" lookup and fails there, with its empty place shown as "/".
        if (j.contains("parameters")) {
            const json& ps = j["parameters"];
            if (!ps.is_array()) throw Fault{"/parameters", "expected a list"};
            for (std::size_t i = 0; i < ps.size(); ++i) {
                std::string pp = fmt::format("/parameters/{}", i);
                ParameterDef p;
                p.name = text(member(ps[i], "name", pp), pp + "/name");
                if (c->find_parameter(p.name) >= 0) throw Fault{pp + "/name", fmt::format("a second parameter named \"{}\"", p.name)};
                p.type = parameter_type(member(ps[i], "type", pp), pp + "/type");
                if (ps[i].contains("default")) {
                    const json& d = ps[i]["default"];
                    // A boolean default becomes 1 or 0, since one float holds the default whatever
                    // the parameter's type.
                    p.default_value = d.is_boolean() ? (d.get<bool>() ? 1.0f : 0.0f) : number(d, pp + "/default");
                }
                c->parameters.push_back(std::move(p));
            }
        }
        const json& layers = member(j, "layers", "");
        if (!layers.is_array() || layers.empty()) throw Fault{"/layers", "expected a non-empty list"};
        // Sized in one go: parse_layer holds a reference into this vector, and find_state checks
        // the layer index against its size.
        c->layers.resize(layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i)
            parse_layer(*c, static_cast<int>(i), layers[i], fmt::format("/layers/{}", i));
    } catch (const Fault& f) {
        error = fmt::format("{}: at {}: {}", path, f.place.empty() ? "/" : f.place, f.problem);
        return nullptr;
    }
    return c;
}

// Without an engine the content folder is taken relative to the working directory. path has no
// extension, so "hero" is read from animation/hero.json, and the full file name ends up in the
// controller's path and in messages.
std::shared_ptr<AnimatorController> AnimatorController::load(const std::string& path, std::string& error) {
    std::filesystem::path dir = Engine::exists() ? Engine::current().content_dir() : std::filesystem::path("content");
    std::filesystem::path file = dir / "animation" / (path + ".json");
    std::ifstream in(file);
    if (!in) {
        error = fmt::format("{}: cannot be read", file.string());
        return nullptr;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str(), file.string(), error);
}

}  // namespace platform
