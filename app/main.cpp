/*
 * Parses the command line, then runs the game or returns the parser's exit code.
 */
#include "app/options.hpp"
#include "app/runtime.hpp"

int main(int argc, char** argv) {
    app::ParseResult parsed = app::parse_options(argc, argv);
    if (!parsed.options) return parsed.exit_code;
    return app::run(*parsed.options);
}
