/*
 * Plays a script that has already been read and checked, one step after another, and turns the
 * outcome into an exit code. A single Runner travels through the whole run and carries the engine,
 * the frame time, the two output streams and the failure count. Action steps change the game and
 * report problems to the error stream, while probe steps read a value, compare it and print one
 * JSON line. A failure of either kind is counted and the script goes on.
 */
#include "app/scenario.hpp"

#include "app/scenario_steps.hpp"

#include <cmath>

namespace app {

using namespace detail;
using platform::Engine;
using platform::SceneObject;

namespace detail {

// A name without a slash matches an object at any depth. With a slash, the first part must be a
// root object, looked for in the active scene before the persistent one, so "A/B/C" asks root A
// for "B/C".
SceneObject* find_object(Engine& engine, std::string_view path) {
    std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) {
        SceneObject* found = nullptr;
        // The visit runs over all objects, so the test of found keeps the first match from being
        // replaced.
        engine.for_each_object([&](SceneObject& o) {
            if (!found && !o.is_removed() && o.name() == path) found = &o;
        });
        return found;
    }
    std::string_view root = path.substr(0, slash), rest = path.substr(slash + 1);
    // A root that matches by name but lacks the child does not end the search, since several roots
    // may share a name. A trailing slash leaves rest empty and gives the root itself.
    for (platform::Scene* scene : {&engine.active_scene(), &engine.persistent_scene()})
        for (SceneObject* r : scene->roots())
            if (!r->is_removed() && r->name() == root)
                if (SceneObject* o = rest.empty() ? r : r->find_child(rest)) return o;
    return nullptr;
}

}  // namespace detail

namespace {

// Compares recursively and applies the tolerance to each number, limits included. With tolerance
// 0.1, [1, 2.05] matches [1, 2], but [1, 2, 0] does not, because the lengths differ.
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
        // The sizes are equal, so finding each expected key also proves that there are no extra
        // ones.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (!value.contains(it.key()) || !near(value[it.key()], it.value(), tolerance)) return false;
        return true;
    }
    return value == expected;
}

// Whether a probe's value meets the step's expectations; arrays compare their length with
// at_least and at_most.
bool meets(const json& value, const json& step) {
    // Without a tolerance numbers must match exactly. It widens "expect" only, not the two bounds.
    double tolerance = step.contains("tolerance") ? step["tolerance"].get<double>() : 0.0;
    if (step.contains("expect") && !near(value, step["expect"], tolerance)) return false;
    for (const char* bound : {"at_least", "at_most"}) {
        if (!step.contains(bound)) continue;
        double v;
        if (value.is_number()) v = value.get<double>();
        else if (value.is_array()) v = static_cast<double>(value.size());
        else return false;
        double limit = step[bound].get<double>();
        // Both bounds are inclusive: an array of 3 passes at_least 3 and at_most 3. A value that
        // is neither number nor array has already failed.
        if (std::string_view(bound) == "at_least" ? v < limit : v > limit) return false;
    }
    return true;
}

// A probe without expectations only reports its value: its line gets no "ok", and it fails only on
// a reading error.
bool has_expectation(const json& step) {
    return step.contains("expect") || step.contains("at_least") || step.contains("at_most");
}

// Plays one action step; a step that cannot be carried out is reported and counted.
void play_action(const Step& step, Runner& r, const std::string& label) {
    std::string problem = step.action->act(step.data, r);
    if (problem.empty()) return;
    ++r.failures;
    r.err << platform::DataError{label, step.pointer, fmt::format("{} (frame {})", problem, r.engine.time().frame_count)}
                 .message()
          << '\n';
}

// Reads one probe and prints its line: the probe's own members, the value, the frame, the
// expectations and whether they held.
void play_probe(const Step& step, Runner& r) {
    const json& s = step.data;
    Reading reading = step.probe->read(s, r);
    json line{{"probe", std::string(step.probe->name)}};
    for (const auto& m : step.probe->members)
        if (s.contains(m.name)) line[std::string(m.name)] = s[m.name];
    line["value"] = reading.value;
    for (auto it = reading.extra.begin(); it != reading.extra.end(); ++it) line[it.key()] = it.value();
    line["frame"] = r.engine.time().frame_count;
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
    // Replacing invalid UTF-8 keeps dump from throwing on odd text from the game, and the flush
    // gets each line out before the next step runs.
    r.out << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

}  // namespace

// The special members are defined here because unique_ptr needs the complete Impl to destroy it. A
// moved-from Scenario holds no Impl, so it must not be run or asked for its step count.
Scenario::Scenario(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Scenario::Scenario(Scenario&&) noexcept = default;
Scenario& Scenario::operator=(Scenario&&) noexcept = default;
Scenario::~Scenario() = default;

std::size_t Scenario::step_count() const { return impl_->steps.size(); }

int Scenario::run(Engine& engine, float frame_time, std::ostream& out, std::ostream& err) const {
    // A fresh Runner per call means that failures and touch positions from one run do not leak
    // into the next.
    Runner r{engine, frame_time, out, err};
    for (const Step& step : impl_->steps) {
        if (step.action) play_action(step, r, impl_->label);
        else play_probe(step, r);
    }
    if (r.failures == 0) return 0;
    err << impl_->label << ": " << r.failures << (r.failures == 1 ? " probe or step" : " probes or steps")
        << " failed\n";
    return 1;
}

}  // namespace app
