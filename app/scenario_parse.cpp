// Reading and checking a scenario script: the shapes of step members, the members each kind of
// step allows, and the whole script checked before anything runs.
#include "app/scenario_steps.hpp"

#include <cfloat>
#include <climits>
#include <cmath>
#include <fstream>

namespace app {

using namespace detail;
using platform::Engine;

namespace {

bool is_numbers(const json& v, std::size_t n) {
    if (!v.is_array() || v.size() != n) return false;
    for (const auto& e : v)
        if (!e.is_number()) return false;
    return true;
}

}  // namespace

namespace detail {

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

// "a" or "an", as the word that follows it begins.
std::string with_article(std::string_view word) {
    bool vowel = !word.empty() && std::string_view("aeiou").find(word.front()) != std::string_view::npos;
    return fmt::format("{} {}", vowel ? "an" : "a", word);
}

// Members every step may carry, and those every probe may carry.
const std::vector<Member> kStepMembers{{"comment", Shape::String}};
const std::vector<Member> kExpectMembers{{"expect", Shape::Any},
                                         {"tolerance", Shape::NonNegative},
                                         {"at_least", Shape::Number},
                                         {"at_most", Shape::Number}};

}  // namespace detail

namespace {

// Deeper than any script needs, and shallow enough for the recursive parts of a JSON tree; the
// same limit as scene files.
constexpr int kMaxNesting = 200;

template <class Kinds>
std::string kind_names(const Kinds& kinds) {
    std::string names;
    for (const auto& k : kinds) names += (names.empty() ? "" : ", ") + std::string(k.name);
    return names;
}

std::string member_pointer(const std::string& step_pointer, std::string_view member) {
    if (member.empty()) return step_pointer;
    std::string escaped;
    for (char c : member) escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    return step_pointer + "/" + escaped;
}

// The first number of a member that the game receives as a float but that a float cannot hold
// (it would arrive as infinity); nullptr when there is none.
const json* beyond_float(const json& v, Shape s) {
    bool to_float = s == Shape::NumberOrNull || s == Shape::Vec2 || s == Shape::Vec3OrNull ||
                    s == Shape::Argument || s == Shape::SettingValue;
    if (!to_float) return nullptr;
    auto too_big = [](const json& n) { return n.is_number_float() && std::fabs(n.get<double>()) > FLT_MAX; };
    if (too_big(v)) return &v;
    if (v.is_array())
        for (const auto& e : v)
            if (too_big(e)) return &e;
    return nullptr;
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
        if (const json* n = beyond_float(it.value(), found->shape))
            return Problem{it.key(), fmt::format("{} is beyond the range of a float (about 3.4e38)", json_type_text(*n))};
    }
    for (const auto* list : allowed)
        for (const auto& m : *list)
            if (m.required && !step.contains(m.name))
                return Problem{"", fmt::format("{} needs \"{}\" ({})", kind_text, m.name, shape_text(m.shape))};
    return std::nullopt;
}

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

// Where the brackets of the text nest deeper than kMaxNesting, found by a flat scan: building,
// copying and freeing a JSON tree recurse once per level, so a script nested 100,000 levels deep
// must be refused before any tree exists.
std::optional<std::size_t> too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::nullopt;
}

// Reads the text without building anything and keeps the first fault: a syntax error, or a
// number beyond the range of a double (which the library would otherwise throw from deep inside).
class JsonFaultFinder final : public nlohmann::json_sax<json> {
public:
    std::optional<std::size_t> offset;  // where the fault is
    std::string what;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override {
        if (e.id == 406) {
            // The lexer stands just past the number; the place to show is where it begins.
            offset = position > token.size() ? position - token.size() : 0;
            what = fmt::format("the number {} is beyond the range of a double", token);
        } else {
            offset = position > 0 ? position - 1 : 0;
            // The library's own prefix repeats the place; the rest says what was wrong.
            what = e.what();
            if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
            what = "the script is not valid JSON: " + what;
        }
        return false;
    }
};

// The script's JSON, or the error naming the place where it cannot be read safely.
std::optional<json> read_json(std::string_view text, const std::string& label, platform::DataError& error) {
    if (auto at = too_deep(text)) {
        error = {label, text_place(text, *at), fmt::format("the script nests deeper than {} levels", kMaxNesting)};
        return std::nullopt;
    }
    JsonFaultFinder finder;
    json::sax_parse(text.begin(), text.end(), &finder);
    if (finder.offset) {
        error = {label, text_place(text, *finder.offset), finder.what};
        return std::nullopt;
    }
    return json::parse(text.begin(), text.end());
}

// The file's text, or nothing (and `error`) when it cannot be read or is larger than a script
// can be. Reading stops past the limit, so /dev/zero or an endless pipe is refused, not read.
std::optional<std::string> read_bounded(const std::filesystem::path& file, platform::DataError& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = {file.string(), "", "cannot read the script"};
        return std::nullopt;
    }
    std::string text;
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > Scenario::kMaxScriptBytes) {
            error = {file.string(), "",
                     fmt::format("the script is larger than {} MiB; a script is a short list of steps",
                                 Scenario::kMaxScriptBytes >> 20)};
            return std::nullopt;
        }
    }
    if (in.bad()) {
        error = {file.string(), "", "cannot read the script"};
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<Scenario> Scenario::load(const std::filesystem::path& file, const Engine& engine,
                                       platform::DataError& error) {
    std::optional<std::string> text = read_bounded(file, error);
    if (!text) return std::nullopt;
    return parse(*text, file.string(), engine, error);
}

std::optional<Scenario> Scenario::parse(std::string_view text, const std::string& label, const Engine& engine,
                                        platform::DataError& error) {
    std::optional<json> doc = read_json(text, label, error);
    if (!doc) return std::nullopt;
    auto fail = [&](std::string place, std::string problem) {
        error = {label, place.empty() ? "/" : std::move(place), std::move(problem)};
        return std::nullopt;
    };
    if (!doc->is_object() || !doc->contains("steps")) return fail("", "expected an object {\"steps\": [...]}");
    for (auto it = doc->begin(); it != doc->end(); ++it)
        if (it.key() != "steps" && it.key() != "comment")
            return fail("/" + it.key(), "unknown member of the script (allowed: steps, comment)");
    json& steps = (*doc)["steps"];
    if (!steps.is_array()) return fail("/steps", "expected an array of steps");

    auto impl = std::make_unique<Impl>();
    impl->label = label;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Step step{fmt::format("/steps/{}", i), std::move(steps[i])};
        if (auto problem = check_step(step, engine))
            return fail(member_pointer(step.pointer, problem->member), problem->text);
        impl->steps.push_back(std::move(step));
    }
    return Scenario(std::move(impl));
}

}  // namespace app
