// SPDX-License-Identifier: MIT
// graster-decode: the whole program is decode_main.cpp's.
#include "decode_main.h"

int main(int argc, char** argv) {
    return graster_decode_main(argc, argv);
}
