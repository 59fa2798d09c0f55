// Stand-in for the Arduino core on the build machine: only what the headers the
// bundle benchmark compiles use (bench/bundle_bench.sh).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <string>
#define PROGMEM
typedef const char *PGM_P;
class String
{
    std::string s_;

public:
    String() {}
    String(const char *p) : s_(p ? p : "") {}
    bool operator==(const String &o) const { return s_ == o.s_; }
    const char *c_str() const { return s_.c_str(); }
};
