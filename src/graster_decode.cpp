// SPDX-License-Identifier: MIT
// graster-decode: the whole program is decode_main.cpp's. Running out of
// memory ends in one line and status 1, not an abort.
#include <cstdio>
#include <new>

#include "decode_main.h"

int main(int argc, char** argv) {
    try {
        return graster_decode_main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("graster-decode: out of memory\n", stderr);
        return 1;
    }
}
