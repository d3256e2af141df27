// SPDX-License-Identifier: MIT
// A black-and-white picture written as a PNG, row by row, for graster-decode's
// --png: a preview that opens anywhere. The PNG is greyscale at one bit a
// pixel, so black is 0 there; the rows given are packed as graster packs
// them (eight pixels a byte, first pixel in the top bit, a set bit black).
// Memory is constant: each row is compressed and written as it comes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

// Takes the PNG's bytes in order; false stops the writing (a failed write).
using png_write_fn = bool (*)(std::span<const std::uint8_t> bytes, void* user);

struct png_writer;

// Starts a PNG of `width` x `height` (both at least 1: a PNG cannot be empty)
// going to `write`. The signature and header are written here. False with a
// one-line reason in `*error`; nothing is left to free then.
bool png_writer_start(png_writer** writer, std::int32_t width, std::int32_t height, png_write_fn write, void* user,
                      std::string* error);

// The same, written with fwrite to `sink`; its errors are the sink's (ferror).
bool png_writer_start_file(png_writer** writer, std::int32_t width, std::int32_t height, std::FILE* sink,
                           std::string* error);

// The next row: at least (width + 7) / 8 bytes; pad bits are ignored. After
// the last row the PNG is complete (image end written).
bool png_writer_put_row(png_writer* writer, std::span<const std::uint8_t> packed, std::string* error);

// Frees the writer; a PNG given fewer rows than its height stays incomplete.
void png_writer_free(png_writer* writer);
