#pragma once
// The scenario runner: plays a JSON script of timed actions and probes against the running game
// and prints one JSON line per probe. The format is documented in docs/scenarios.md.
#include "platform/core/engine.hpp"

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace app {

class Scenario {
public:
    // The largest script file load() reads; scripts are a few kilobytes.
    static constexpr std::size_t kMaxScriptBytes = 4u << 20;

    // Reads and checks the whole script before anything runs: its size and nesting, JSON syntax
    // and number range, step and probe kinds, their members, key names, component types, fields
    // and operations, and scene names in the engine's scene table. nullopt, with `error` naming
    // the file, the line or JSON pointer and the problem, when it is malformed.
    static std::optional<Scenario> load(const std::filesystem::path& file, const platform::Engine& engine,
                                        platform::DataError& error);
    static std::optional<Scenario> parse(std::string_view text, const std::string& label,
                                         const platform::Engine& engine, platform::DataError& error);

    Scenario(Scenario&&) noexcept;
    Scenario& operator=(Scenario&&) noexcept;
    ~Scenario();

    // Plays the script on `engine`, stepping frames of `frame_time` real seconds. Probe lines go
    // to `out`; steps that cannot be carried out (a missing object, no input module) are reported
    // on `err` and the script goes on. Returns the exit code: 0, or 1 when an expectation failed
    // or a step could not be carried out.
    int run(platform::Engine& engine, float frame_time, std::ostream& out, std::ostream& err) const;

    std::size_t step_count() const;

private:
    struct Impl;
    explicit Scenario(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace app
