#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property counts like a crash: say which, then abort so that
// libFuzzer keeps the input as an artifact.
#define ZDZ_FUZZ_CHECK(condition)                                                                 \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)
