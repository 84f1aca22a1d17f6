#pragma once
// Command line of the benchmark programs: --help prints the usage, an
// unknown option or a surplus argument is refused with it, so a mistyped
// option never becomes a folder name.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Fills *positional with the plain arguments. Returns -1 to go on, else the
// exit code (0 after --help, 2 after a refused argument).
inline int ParseBenchArgs(int argc, char **argv, const char *usage, std::size_t maxPositional,
                          std::vector<std::string> *positional)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::printf("%s", usage);
            return 0;
        }
        if (a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr, "unknown option: %s\n\n%s", a, usage);
            return 2;
        }
        if (positional->size() >= maxPositional) {
            std::fprintf(stderr, "unexpected argument: %s\n\n%s", a, usage);
            return 2;
        }
        positional->push_back(a);
    }
    return -1;
}
