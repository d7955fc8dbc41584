#pragma once
// The command line of the kerbside executable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Options {
    bool headless = false;
    int frames = -1;                  // < 0: run until quit
    std::optional<float> fixed_dt;    // seconds per frame; real time when absent
    std::uint64_t seed = 1;
    std::string scene;                // name or build index; empty: build index 0
    std::string data_dir;             // empty: $XDG_DATA_HOME/kerbside
    std::string content_dir;          // empty: the installed content folder
    std::string script;               // scenario script to run
    std::string screenshot;           // PNG written after the last frame
    bool vsync = true;
    int width = 1280;
    int height = 720;
    // Until the menus choose them: the mode (city-day, city-night, parking-day, parking-night or
    // free) and the level the start scene is played with.
    std::string mode;
    int level = -1;                   // < 0: as stored
    std::string quality;              // low, medium or high; empty: chosen for the GL driver
    int threads = 0;                  // threads of the parallel jobs; 0: the machine's
};

struct ParseResult {
    std::optional<Options> options;  // empty: exit with exit_code (help, version or an error)
    int exit_code = 0;
    std::string message;             // help or version text (exit code 0) or the one error line (2)
};

// Parses the arguments after the program name without printing anything.
ParseResult parse_options(const std::vector<std::string>& args);
// Parses argv; help and version print to standard output and return exit code 0, bad arguments
// print one message to standard error and return exit code 2.
ParseResult parse_options(int argc, char** argv);

}  // namespace app
