// What starting a small C++ program costs here, for bench_cli's start table:
// the C++ runtime loaded and used once, no Qt.
#include <string>

int main(int argc, char **argv)
{
    const std::string name = argc > 0 ? argv[0] : "";
    return name.empty() ? 1 : 0;
}
