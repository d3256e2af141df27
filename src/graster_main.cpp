// SPDX-License-Identifier: MIT
#include "run.h"

int main(int argc, char** argv) {
    return graster_main(argc, argv);
}
