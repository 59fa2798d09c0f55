// The vector loops' switch: SSE2, which every x86-64 processor has, unless
// the build asks for the plain loops alone (the portable preset, so that they
// are built and tested too). Wider instructions are chosen at run time where
// a loop has them (Utf8_Check.cpp).
#pragma once

#if defined(__SSE2__) && !defined(VERLINTA_NO_SIMD)
#define VERLINTA_SSE2 1
#include <emmintrin.h>
#endif
