// SPDX-License-Identifier: MIT
#include "decode_run.h"

int main(int argc, char** argv) {
    return graster_decode_main(argc, argv);
}
