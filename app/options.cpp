/*
 * Turns the command line into an Options value, or into an exit code and a message when the game
 * should not start. The validators reject bad values while CLI11 parses, so an Options that comes
 * back has passed them. The vector overload does the parsing and prints nothing; the argc/argv
 * overload drops the program name, calls it and prints the message.
 */
#include "app/options.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <climits>
#include <cstdio>

#ifndef KERBSIDE_VERSION
// Used when the build defines no version; --version then prints kerbside 0.0.0.
#define KERBSIDE_VERSION "0.0.0"
#endif

namespace app {
namespace {

// A whole number in [min, max], with a message that says what was expected.
CLI::Validator whole_number(long long min, long long max, const char* what) {
    // The lambda copies the bounds and the pointer `what`, not its text, so pass a string that
    // outlives the validator, as a literal does. To CLI11 an empty result means accepted and other
    // text is the error.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            long long value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // Each test catches a different slip: an empty or too large value sets ec, 12x stops
            // at the x and leaves end short, and -1 parses but falls below a min of 0. A leading
            // space or plus sign is refused too.
            if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
                return "expected " + std::string(what) + ", not \"" + text + "\"";
            return {};
        },
        "N");
}

// A number in [min, max], likewise.
CLI::Validator number_in(double min, double max, const char* what) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            double value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The range test is negated as a whole to catch NaN, which from_chars accepts as nan.
            // Comparisons with NaN are false, so testing for below min or above max would let it
            // through.
            if (ec != std::errc() || end != text.data() + text.size() || !(value >= min && value <= max))
                return "expected " + std::string(what) + ", not \"" + text + "\"";
            return {};
        },
        "S");
}

// A name that must not be empty: an empty folder or scene name is a slip, not a choice of the default.
CLI::Validator not_empty(const char* what) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            return text.empty() ? "expected " + std::string(what) + ", not an empty name" : std::string();
        },
        "TEXT");
}

}  // namespace

ParseResult parse_options(const std::vector<std::string>& args) {
    // Options that are not given keep the defaults of this object, as CLI11 writes only to the
    // fields of those that are.
    Options o;
    CLI::App cli{"Kerbside: a city driving game", "kerbside"};
    cli.set_version_flag("--version", std::string("kerbside ") + KERBSIDE_VERSION);
    cli.add_flag("--headless", o.headless, "Run without a window, sound or GL (the visibility test still runs)");
    cli.add_option("--frames", o.frames, "Stop after N frames")
        ->check(whole_number(0, INT_MAX, "a number of frames, 0 or more"));
    cli.add_option("--fixed-dt", o.fixed_dt, "Seconds of real time per frame instead of the clock")
        ->check(number_in(0.0001, 1.0, "seconds per frame from 0.0001 to 1"));
    cli.add_option("--seed", o.seed, "Seed of the random numbers")
        ->check(whole_number(0, LLONG_MAX, "a whole number, 0 or more"));
    cli.add_option("--scene", o.scene, "Scene to start in, by name or build index")
        ->check(not_empty("a scene name or build index"));
    cli.add_option("--data-dir", o.data_dir, "Folder of the settings store (default $XDG_DATA_HOME/kerbside)")
        ->check(not_empty("a folder"));
    cli.add_option("--content-dir", o.content_dir, "Folder of scenes, templates and resources")
        ->check(not_empty("a folder"));
    // ExistingFile makes a missing script a command-line error; the folder options are only
    // checked for being non-empty.
    cli.add_option("--script", o.script, "Play a scenario script and print its probes (see docs/scenarios.md)")
        ->check(CLI::ExistingFile);
    cli.add_option("--screenshot", o.screenshot, "Write the last frame to this PNG file")
        ->check(not_empty("a file name"));
    // The leading exclamation mark makes this a negated flag in CLI11: giving --no-vsync stores
    // false in o.vsync.
    cli.add_flag("!--no-vsync", o.vsync, "Do not wait for the display's refresh");
    cli.add_option("--width", o.width, "Window width in pixels")
        ->check(whole_number(64, 16384, "pixels from 64 to 16384"));
    cli.add_option("--height", o.height, "Window height in pixels")
        ->check(whole_number(64, 16384, "pixels from 64 to 16384"));
    cli.add_option("--mode", o.mode, "Play mode chosen before the start scene: city-day, city-night, parking-day, "
                                     "parking-night or free")
        ->check(CLI::IsMember({"city-day", "city-night", "parking-day", "parking-night", "free"}));
    cli.add_option("--quality", o.quality, "Rendering quality: low, medium or high (default: low on software GL, "
                                           "high on a GPU)")
        ->check(CLI::IsMember({"low", "medium", "high"}));
    // Only the number's range is checked here. Whether the scene has that level depends on the
    // content, which level_problem reads through an engine.
    cli.add_option("--level", o.level, "Level index to play in that mode, one of its levels in the gameplay scene "
                                       "(written to the settings store)")
        ->check(whole_number(0, INT_MAX, "a level index, 0 or more"));
    cli.add_option("--threads", o.threads, "Threads of the parallel jobs (default: one per core this process may use)")
        ->check(whole_number(1, 256, "a number of threads from 1 to 256"));
    // An option value given twice is a mistake in a command line, not a choice of the last one.
    for (CLI::Option* option : cli.get_options())
        if (option->get_expected_min() > 0) option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must come first; after the general one they would end as errors with code 2.
    try {
        // CLI11 takes the arguments last to first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        // This parse overload consumes the vector it is given, so it gets a copy and `args` stays
        // whole. For --level 2 the copy holds 2, then --level.
        cli.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return {std::nullopt, 0, cli.help()};
    } catch (const CLI::CallForVersion&) {
        return {std::nullopt, 0, std::string("kerbside ") + KERBSIDE_VERSION + "\n"};
    } catch (const CLI::ParseError& e) {
        return {std::nullopt, 2, std::string("kerbside: ") + e.what() + " (see --help)\n"};
    }
    // Options present and no message: the caller goes on to run the game.
    return {o, 0, {}};
}

ParseResult parse_options(int argc, char** argv) {
    // Skips the program name in argv[0]; with argc 0 there is none to skip, and the range is
    // empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParseResult result = parse_options(args);
    // Requested text, help or version, has code 0 and goes to stdout, where it can be piped; a
    // parse error has code 2 and goes to stderr.
    if (!result.message.empty()) std::fputs(result.message.c_str(), result.exit_code == 0 ? stdout : stderr);
    return result;
}

}  // namespace app
