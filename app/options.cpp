#include "app/options.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>

#ifndef KERBSIDE_VERSION
#define KERBSIDE_VERSION "0.0.0"
#endif

namespace app {

ParseResult parse_options(int argc, char** argv) {
    Options o;
    CLI::App cli{"Kerbside: a city driving game"};
    cli.set_version_flag("--version", std::string("kerbside ") + KERBSIDE_VERSION);
    cli.add_flag("--headless", o.headless, "Run without a window, sound or GL (the visibility test still runs)");
    cli.add_option("--frames", o.frames, "Stop after N frames")->check(CLI::NonNegativeNumber);
    cli.add_option("--fixed-dt", o.fixed_dt, "Seconds of real time per frame instead of the clock")
        ->check(CLI::Range(0.0001, 1.0));
    cli.add_option("--seed", o.seed, "Seed of the random numbers");
    cli.add_option("--scene", o.scene, "Scene to start in, by name or build index");
    cli.add_option("--data-dir", o.data_dir, "Folder of the settings store (default $XDG_DATA_HOME/kerbside)");
    cli.add_option("--content-dir", o.content_dir, "Folder of scenes, templates and resources");
    cli.add_option("--script", o.script, "Play a scenario script and print its probes")->check(CLI::ExistingFile);
    cli.add_option("--screenshot", o.screenshot, "Write the last frame to this PNG file");
    cli.add_flag("!--no-vsync", o.vsync, "Do not wait for the display's refresh");
    cli.add_option("--width", o.width, "Window width in pixels")->check(CLI::Range(64, 16384));
    cli.add_option("--height", o.height, "Window height in pixels")->check(CLI::Range(64, 16384));
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(cli.help().c_str(), stdout);
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion&) {
        std::printf("kerbside %s\n", KERBSIDE_VERSION);
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "kerbside: %s (see --help)\n", e.what());
        return {std::nullopt, 2};
    }
    return {o, 0};
}

}  // namespace app
