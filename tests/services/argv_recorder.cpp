// Stands in for the browser: writes each of its arguments, followed by a NUL byte, to the file
// named by KERBSIDE_ARGV_OUT.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* out = std::getenv("KERBSIDE_ARGV_OUT");
    if (!out) return 2;
    std::FILE* f = std::fopen(out, "wb");
    if (!f) return 3;
    for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
    std::fclose(f);
    return 0;
}
