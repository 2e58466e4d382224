#pragma once
#include <cstdio>
#include <cstdlib>

// A property of the code under fuzzing. A broken one ends the run at once, so
// that libFuzzer keeps the input and the corpus runner fails its test; assert
// would vanish in a release build.
inline void Require(bool holds, const char* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}
