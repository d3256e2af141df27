// Packs pixels eight to a byte, the first pixel in the most significant bit
// and a black pixel as a set bit, into the row the conversion names; and
// writes the terminal's set-up sequences before the raster and its closing
// sequences after it.
//
// Module state: one packer per program.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Sent before the raster header, in this order: leave any other mode, clear
// the screen, select the raster, then the set-up that the raster download
// expects.
constexpr std::array<std::string_view, 4> SETUP_SEQUENCES = {
    "\033" "1",
    "\033" "\f",
    "\033" "r",
    "\033" "[=11l",
};

// Sent after the final count byte: the first ends the device control string
// that the raster header opened, the second returns the terminal to text.
constexpr std::array<std::string_view, 2> CLOSING_SEQUENCES = {
    "\033" "\\",
    "\033" "t",
};

// Writes the set-up sequences and starts an empty byte.
void packer_start();

// The next finished byte goes to target[0], then target[1], and so on.
void packer_set_target(std::uint8_t* target);

// Feeds one pixel: 1 is black; any other value, the pad value 0 among them,
// is white. Every eighth pixel stores a byte.
void packer_put_bit(std::uint8_t pixel);

// Stores the byte being assembled at the target and starts a new one.
void packer_store_byte();

// Writes the closing sequences.
void packer_finish();
