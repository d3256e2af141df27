// SPDX-License-Identifier: MIT
#include "stream/packer.h"

#include "line/output.h"

namespace {

constexpr std::int32_t FIRST_BIT = 7;
constexpr std::int32_t BITS_PER_BYTE = 8;

std::uint8_t* target = nullptr;
std::int32_t accumulator = 0;
std::int32_t bit_position = FIRST_BIT;
std::int32_t bit_count = 0;

} // namespace

void packer_start() {
    for (const std::string_view sequence : SETUP_SEQUENCES) {
        output_text(sequence);
    }
    accumulator = 0;
    bit_position = FIRST_BIT;
    bit_count = 0;
}

void packer_set_target(std::uint8_t* new_target) {
    target = new_target;
}

void packer_put_bit(std::uint8_t pixel) {
    if (pixel == 1) {
        accumulator += 1 << bit_position;
    }
    --bit_position;
    if (++bit_count == BITS_PER_BYTE) {
        packer_store_byte();
        bit_position = FIRST_BIT;
    }
}

void packer_store_byte() {
    *target++ = static_cast<std::uint8_t>(accumulator & 0xFF);
    accumulator = 0;
    bit_count = 0;
}

void packer_finish() {
    for (const std::string_view sequence : CLOSING_SEQUENCES) {
        output_text(sequence);
    }
}
