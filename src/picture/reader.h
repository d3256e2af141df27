// SPDX-License-Identifier: MIT
// What every picture reader shares: the description of the rows it hands
// out, the options it is opened with, the bounds it keeps to, and the one
// small interface each reader offers. picture.h chooses the reader by the
// picture's first bytes; a reader never includes it.
//
// Every reader hands out rows top to bottom as `std::uint16_t` samples,
// `channels` to a pixel, each 0..maxval, where 0 is black and maxval white.
// PBM and other already black-and-white pictures come as grey with maxval 1
// (1 white, 0 black).
//
// Memory is independent of a picture's height wherever the format allows it.
// A picture that can only be decoded whole (an interlaced PNG, a progressive
// or multi-scan JPEG, a JPEG or TIFF turned by its Exif orientation, a GIF,
// a WebP, a TIFF its library decodes only whole, any picture read through
// the Windows codecs) is held whole, and only up to PICTURE_MAX_HELD_PIXELS;
// its size is checked before anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "input/input.h"
#include "picture/samples.h"

// The widest row any reader hands out: the terminal shows at most 1056 dots,
// and a fit from 65536 is already a 62-fold reduction. A wider picture is
// refused at open ("picture is too large: W x H").
constexpr std::int32_t PICTURE_MAX_WIDTH = 65536;

// The most pixels a picture held whole may have: a 48-megapixel phone photo
// fits with room to spare, and even at eight bytes a pixel (16-bit RGBA) the
// held picture stays within 512 MiB.
constexpr std::int64_t PICTURE_MAX_HELD_PIXELS = std::int64_t{64} * 1024 * 1024;

// The most bytes a reader takes into memory for a library that reads only
// from memory (WebP, TIFF): the size of the largest picture held whole, 16-bit
// RGBA, uncompressed.
constexpr std::size_t PICTURE_MAX_FILE_BYTES = std::size_t{512} * 1024 * 1024;

// How many pages or frames a picture holds, as far as its reader counted
// them (picture_options::count_pages).
struct picture_pages {
    std::int32_t count = 1;    // 1 for a format of one picture
    bool at_least = false;     // the file broke off after `count` of them: there may be more
    const char* kind = "page"; // "page" (TIFF, and formats of one picture) or "frame" (GIF, WebP)
};

struct picture_info {
    std::int32_t width = 0, height = 0; // of the rows as they come out (after Exif orientation)
    int channels = 1;                   // 1 grey, 2 grey+alpha, 3 rgb, 4 rgb+alpha
    std::uint32_t maxval = 255;         // samples 0..maxval (1 .. 65535)
    transfer_curve transfer = transfer_curve::srgb;
    std::uint32_t gamma_1e5 =
        0;                // for transfer_curve::gamma: PNG gAMA value (file gamma * 100000, the encoding exponent)
    const char* format_name = ""; // for messages: "PBM", "PGM", "PPM", "PAM", "PNG", "JPEG", "GIF", "TIFF", "WebP", "BMP"
    // The shape of a pixel, as the file tells it (a TIFF's resolutions, a
    // PNG's pHYs, a JPEG's JFIF density or else its Exif resolutions, a
    // GIF's aspect byte): pixels per unit across and down, for the rows as
    // they come out (after the orientation). Both 0 where the file says
    // nothing, or nothing usable: square.
    double density_across = 0, density_down = 0;
    // Counted where it costs nothing more than the conversion's own reading
    // (a WebP's header, the Windows codecs), else only when
    // options.count_pages asks (a TIFF's directories, a GIF read to its end).
    picture_pages pages;
};

// What the rows' samples mean, for turning them into light (luminance.h).
constexpr sample_format picture_samples(const picture_info& info) {
    return {info.channels, info.maxval, info.transfer, info.gamma_1e5};
}

// A part of a picture, in its pixels as viewed: `width` x `height` pixels
// whose top left pixel is column `x` of row `y`. A width of 0 is the whole.
struct picture_region {
    std::int32_t width = 0, height = 0;
    std::int32_t x = 0, y = 0;
};

struct picture_options {
    // The bound for pictures held whole; tests and fuzzers set a smaller one.
    std::int64_t max_held_pixels = PICTURE_MAX_HELD_PIXELS;
    // The page of a TIFF, the frame of an animated GIF or WebP, counted from
    // 1. A format of one page only has page 1.
    std::int32_t page = 1;
    // Count every page or frame (picture_info::pages) even where that takes
    // more reading than the conversion needs (--info).
    bool count_pages = false;
    // The part of the picture to take (--crop), then how many quarters to
    // turn it clockwise (--rotate): picture.h hands out the rows so
    // (view.h), whatever the reader.
    picture_region crop;
    std::int32_t quarter_turns = 0;
};

// One reader's operations. Each reader file defines one of these, and
// picture.cpp's table of formats says which first bytes lead to it.
struct picture_reader_ops {
    // Reads the picture's header from `file`, whose first bytes have only
    // been looked at (pm_peek), never consumed. Returns the reader's state,
    // with `*info` describing the rows; or null with a one-line reason in
    // `*error` (no program or file name in it), and nothing left to close.
    void* (*open)(pm_file* file, const picture_options& options, picture_info* info, std::string* error);
    // The next row: width * channels samples into `samples`. False with a
    // one-line reason. Never called past the last row or after a failure
    // (picture_read_row sees to that).
    bool (*read_row)(void* state, std::span<std::uint16_t> samples, std::string* error);
    // Frees the state; the file stays open.
    void (*close)(void* state);
    // Whether the format has pages or frames to choose from (options.page);
    // picture_open refuses a page past the first for the others.
    bool pages = false;
    // The damage the library met and recovered from so far, the picture
    // still whole (stray bytes between a JPEG's segments), as one line in
    // the library's words; null where there was none. Null: the format's
    // library never recovers, it fails (read_row says why).
    const char* (*warning)(void* state) = nullptr;
};

// What every reader's open does around its own: the state made (or "out of
// memory"), opened by `open(state)`, which fills the state's `info` or says
// why not in the reader's `*error`; closed again by `close` where that
// fails, and its `info` handed out where it does.
template <typename reader_state, typename opening>
void* picture_reader_start(const opening& open, void (*close)(void*), picture_info* info, std::string* error) {
    auto* state = new (std::nothrow) reader_state;
    if (state == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    if (!open(state)) {
        close(state);
        return nullptr;
    }
    *info = state->info;
    return state;
}

// What every reader's close does around its own: nothing for no state;
// otherwise `release(state)`, the library's own frees, and the state
// deleted.
template <typename reader_state, typename releasing> void picture_reader_end(void* opened, const releasing& release) {
    auto* state = static_cast<reader_state*>(opened);
    if (state != nullptr) {
        release(state);
        delete state;
    }
}

// The rest of `file` in memory, for the libraries that read only from
// memory: into `*bytes`, which grows with what arrives, never past `limit`.
// False with a one-line reason: a read error, or a file larger than `limit`.
bool picture_read_whole(pm_file* file, std::size_t limit, std::vector<std::uint8_t>* bytes, std::string* error);

// Up to `count` more bytes of `file` appended to `*bytes`, which grows with
// what arrives (never with what a header merely claims): fewer only at the
// end of input. False with the reason on a read error.
bool picture_read_more(pm_file* file, std::size_t count, std::vector<std::uint8_t>* bytes, std::string* error);

// Fills `out` unless the input ends first, and sets `*got` to the bytes
// read: pm_read_bytes hands out only what the input has at hand, which on a
// pipe may be less than asked long before the end. False on a read error
// (see pm_last_error).
bool picture_read_fully(pm_file* file, std::span<std::uint8_t> out, std::size_t* got);

// One row of 8-bit RGBA pixels as samples: `channels` 3 leaves the alpha out.
void picture_rgba_row(const std::uint8_t* rgba, std::int32_t width, int channels, std::span<std::uint16_t> samples);

// The density across and down (picture_info::density_across) as a file
// tells it, in any one unit; left unset unless both are above 0.
void picture_set_density(picture_info* info, double across, double down);

// "picture is too large: W x H" and `why` after it.
std::string picture_too_large(std::uint64_t width, std::uint64_t height, const char* why = "");

// Whether a picture's rows are no wider than PICTURE_MAX_WIDTH; else false
// with "picture is too large: W x H". Every reader checks this at open.
bool picture_width_fits(std::uint64_t width, std::uint64_t height, std::string* error);

// Whether a picture held whole stays within options.max_held_pixels; else
// false with "picture is too large: W x H (HOW, at most N pixels)", where
// `how` says what holds it ("a GIF is held whole"). Checked before anything
// is allocated for the picture.
bool picture_held_fits(std::uint64_t width, std::uint64_t height, const picture_options& options, const char* how,
                       std::string* error);

// "picture is too large: its file is over N MiB", for a file read whole
// into memory past `limit` bytes.
std::string picture_file_too_large(std::size_t limit);

// "--page=N: the picture has only M pages" (or frames).
std::string picture_no_such_page(std::int32_t page, std::int64_t count, const char* what);

// A library's message as one printable line after `prefix`: control bytes
// become '?', and it is cut to a sensible length; its words are otherwise
// the library's own, capitals and all, so that they can be looked up.
std::string picture_library_message(const char* prefix, const char* message);
