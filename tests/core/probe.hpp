/*
 * Gives tests a component whose callbacks append "name:event" lines to one list, so line order is
 * delivery order across all probes. Fields and operations are registered by name, which lets scene
 * text fill them and calls reach them. The type must be registered before scene text names it, and
 * the list keeps its lines until someone clears it.
 */
#pragma once
// A component that records which engine callbacks reached it, in order.
#include "platform/core/core.hpp"

#include <string>
#include <vector>

namespace test {

inline std::vector<std::string>& journal() {
    // One list for the whole program, even when several files include this header.
    static std::vector<std::string> j;
    return j;
}

class Probe : public platform::Component {
public:
    std::string label = "probe";
    int counter = 0;
    float number = 0;
    platform::ObjectRef target;
    platform::Ref<Probe> peer;
    std::vector<platform::ObjectRef> others;
    platform::CallList calls;

    static void reflect(platform::TypeBuilder<Probe>& t) {
        t.field("label", &Probe::label)
            .field("counter", &Probe::counter)
            .field("number", &Probe::number)
            .range(-1000, 1000)
            .field("target", &Probe::target)
            .field("peer", &Probe::peer)
            .field("others", &Probe::others)
            .field("calls", &Probe::calls)
            .op("bump", &Probe::bump)
            .op("aim", &Probe::aim)
            .op("add", &Probe::add)
            .op("rename", &Probe::rename);
    }

    void bump() { note("bump"); ++counter; }
    void add(int n) { counter += n; }
    void rename(std::string s) { label = std::move(s); }
    void aim(platform::ObjectRef at) { target = std::move(at); }

    bool record_physics = false;  // physics steps depend on frame timing; most tests leave them out

    void note(const std::string& what) {
        // A probe still labelled "probe" is written under its object's name instead.
        journal().push_back((label == "probe" ? object().name() : label) + ":" + what);
    }
    void on_create() override { note("create"); }
    void on_enable() override { note("enable"); }
    void on_disable() override { note("disable"); }
    void on_start() override { note("start"); }
    void on_frame() override { note("frame"); }
    void on_late_frame() override { note("late"); }
    void on_physics_step() override {
        if (record_physics) note("physics");
    }
    void on_destroy() override { note("destroy"); }
};

inline void register_probe() { platform::register_type<Probe>("Probe"); }

}  // namespace test
