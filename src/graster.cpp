// SPDX-License-Identifier: MIT
// graster: the whole program is graster_main.cpp's.
#include "graster_main.h"

int main(int argc, char** argv) {
    return graster_main(argc, argv);
}
