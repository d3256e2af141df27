// SPDX-License-Identifier: MIT
// graster: the whole program is graster_main.cpp's. Running out of memory
// is met where it happens (one line naming the picture, the stream closed,
// no file left by -o); should it reach this far, it still ends in one line
// and status 1, not an abort.
#include <cstdio>
#include <new>

#include "graster_main.h"

int main(int argc, char** argv) {
    try {
        return graster_main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("graster: out of memory\n", stderr);
        return 1;
    }
}
