// The command line's job done the plain way, for bench_cli to measure the
// program against: the one-pass file reference (Reference_File.h), which
// replaces its target as the program does, as a program of its own. No Qt,
// so its start costs what a small C++ program's does.
//
//   cli_one_pass SOURCE TARGET
#include "Reference_File.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cli_one_pass SOURCE TARGET\n");
        return 2;
    }
    std::string error;
    if (!referenceConvertFile(argv[1], argv[2], &error, Target_Write::Durable)) {
        std::fprintf(stderr, "cli_one_pass: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
