// SPDX-License-Identifier: MIT
// Any picture to rows of samples: the portable-map family (through
// portable_map/), PNG (libspng), JPEG (libjpeg), WebP (libwebp), GIF (giflib)
// and TIFF (libtiff), told apart by their first bytes, never by a file name. What the rows are and how memory is bounded:
// reader.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture/reader.h"

// A picture format graster knows: a row of the table in picture.cpp. A
// format left out of the build keeps its row, with no reader, so that such a
// picture is still named in the message that refuses it.
struct picture_format {
    const char* name; // in messages: "a PNG picture, and ..."
    // Whether these first bytes (as many as input_peek gave, up to
    // PICTURE_SNIFF_BYTES) start a picture of this format.
    bool (*sniff)(std::span<const std::uint8_t> first);
    const picture_reader_ops* reader; // null where this graster is built without it
};

// The most first bytes any format's sniff looks at: a WebP's twelve
// ("RIFF", its length, "WEBP").
constexpr std::size_t PICTURE_SNIFF_BYTES = 12;

// Looks at the first bytes (input_peek) and consumes nothing. Null when no
// format's first bytes match, or on a read error; picture_open then says why.
const picture_format* picture_sniff(input_file* file);

// A PBM (P1 or P4): the one format that may take the black-and-white road
// past the readers.
bool picture_is_pbm(const picture_format* format);

// An open picture.
struct picture_reader;

// Opens the picture of `format` on `file`. On success `*reader` is to be
// closed with picture_close and `*info` describes the rows, the part and
// turn of it that `options` ask for (crop, quarter_turns) already taken. False with a
// one-line reason in `*error` (no program or file name in it), such as
// "picture is too large: 100000 x 100000" or "a PNG picture, and this
// graster was built without PNG support; convert it to PNM first".
bool picture_open(input_file* file, const picture_format* format, const picture_options& options,
                  picture_reader** reader, picture_info* info, std::string* error);

// The next row: width * channels samples into `samples` (which must hold
// that many). False with a one-line reason when the picture is truncated or
// corrupt; reading after that or past the last row also fails.
bool picture_read_row(picture_reader* reader, std::span<std::uint16_t> samples, std::string* error);

// The damage the picture's library recovered from so far with the picture
// whole, as one line ("warning: ..."), for the program to print once the
// picture has been sent; null where there was none.
const char* picture_warning(const picture_reader* reader);

// What the program should say about how the picture is taken, or null: a
// region (--crop) that ran over its edge, clipped.
const char* picture_note(const picture_reader* reader);

// Frees everything; the file stays open. Null is fine.
void picture_close(picture_reader* reader);
