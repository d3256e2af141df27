// SPDX-License-Identifier: MIT
// A black-and-white picture written as a PNG, row by row, for graster-decode's
// --png: a preview that opens anywhere. The PNG is greyscale at one bit a
// pixel, so black is 0 there; the rows given are packed as graster packs
// them (eight pixels a byte, first pixel in the top bit, a set bit black).
// Memory is constant: each row is compressed and written as it comes.
//
// Two writers offer this: libspng's (png_writer.cpp), and on Windows the
// system's PNG encoder (wic_png_writer.cpp, the Windows Imaging Component),
// which holds the compressed PNG until its last row and then writes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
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
// libspng's writer only.
bool png_writer_start_file(png_writer** writer, std::int32_t width, std::int32_t height, std::FILE* sink,
                           std::string* error);

// The next row: at least (width + 7) / 8 bytes; pad bits are ignored. After
// the last row the PNG is complete (image end written).
bool png_writer_put_row(png_writer* writer, std::span<const std::uint8_t> packed, std::string* error);

// Frees the writer; a PNG given fewer rows than its height stays incomplete.
void png_writer_free(png_writer* writer);

// The start both writers share, instantiated where `Writer` (their
// png_writer) is complete: the size checked, the writer made with its
// sink and size, then `start` run; on failure it is freed again.
template <typename Writer>
bool png_writer_make(Writer** writer, std::int32_t width, std::int32_t height, png_write_fn write, void* user,
                     bool (*start)(Writer*, std::string*), std::string* error) {
    if (width < 1 || height < 1) {
        *error = "a picture without pixels cannot be written as PNG";
        return false;
    }
    auto* started = new (std::nothrow) Writer;
    if (started == nullptr) {
        *error = "out of memory";
        return false;
    }
    started->write = write;
    started->user = user;
    started->width = width;
    started->height = height;
    if (!start(started, error)) {
        png_writer_free(started);
        return false;
    }
    *writer = started;
    return true;
}

// A packed row as both writers put it in the PNG: inverted (a PNG's 0 is
// black), its pad bits clear, so that the same picture always gives the
// same bytes. `row` holds (width + 7) / 8 bytes.
inline void png_writer_row_bits(std::span<const std::uint8_t> packed, std::int32_t width, std::uint8_t* row) {
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    for (std::size_t i = 0; i < row_bytes; ++i) {
        row[i] = static_cast<std::uint8_t>(~packed[i]);
    }
    const int used = width % 8;
    if (used != 0) {
        row[row_bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - used));
    }
}
