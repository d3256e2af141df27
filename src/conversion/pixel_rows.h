// SPDX-License-Identifier: MIT
// Any picture as rows of black and white pixels: the reader's samples go to
// luminance in linear light, are stretched where the file says its pixels
// are not square (rows or columns repeated a whole number of times, or
// area averaging) and fitted into a box if asked (area averaging), and are dithered into rows packed as the terminal's raster
// holds them: eight pixels to a byte, the first in the most significant
// bit, a set bit black (a dot the terminal draws). A held picture's rows
// are packed once, by the search that chose them; a streaming dither's are
// packed as they come.
//
// Everything is allocated when the picture is opened, as wide as its rows;
// nothing per row, and nothing that grows with the height (pictures that
// can only be decoded whole aside, see picture.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "halftone/dither.h"
#include "halftone/luminance.h"
#include "picture/picture.h"
#include "halftone/wire_dither.h"

// The most pixels held for the search or a budget: at about 10 bytes a
// pixel, some 40 MiB. Larger pictures stream.
constexpr std::int64_t PIXEL_ROWS_MAX_SEARCHED_PIXELS = std::int64_t{4} * 1024 * 1024;

// The dithers by the names --dither takes and --info shows: the one table
// of them, which the command line reads and the choices are named from.
struct dither_name {
    const char* name;
    bool wire;            // the dither made for the line code (pixel_rows_settings)
    bool look;            // with the look first
    dither_method method; // otherwise, and where a picture too large to hold streams
};
inline constexpr std::array<dither_name, 6> DITHER_NAMES = {{
    {"auto", true, true, dither_method::floyd_steinberg},
    {"wire", true, false, dither_method::floyd_steinberg},
    {"fs", false, false, dither_method::floyd_steinberg},
    {"atkinson", false, false, dither_method::atkinson},
    {"ordered", false, false, dither_method::ordered},
    {"threshold", false, false, dither_method::threshold},
}};

// The dither named `name` ("floyd-steinberg" too, for "fs"); null for no
// dither of DITHER_NAMES.
const dither_name* dither_named(std::string_view name);

// The name of a dither: the wire dither's with or without the look, or
// else `method`'s.
const char* dither_name_of(bool wire, bool look, dither_method method);

struct pixel_rows_settings {
    // Fitting: when `fit` is set, the picture is scaled down, keeping its
    // aspect ratio, to fit fit_width x fit_height (0: that side unbounded).
    // It is never enlarged.
    bool fit = false;
    std::int32_t fit_width = 0;
    std::int32_t fit_height = 0;
    // The dither made for the line code (wire_dither.h), the default; when
    // it is off, `method`. `method` also stands in for it, as the picture
    // streams, when a picture is too large to hold for the search.
    bool wire = true;
    // With the wire dither: the look first (look.h), which sets text, lines
    // and the flat ground around them in black and white and leaves the
    // tone to the search: the default.
    bool look = true;
    dither_method method = dither_method::floyd_steinberg;
    std::int32_t passes = WIRE_PASSES_DEFAULT; // the search's, at most
    // A budget for the whole stream, in bytes (0: none): the best the
    // dither can do within it. The picture is then held whole.
    std::int64_t max_bytes = 0;
    int threshold_percent = DITHER_THRESHOLD_DEFAULT;
    bool invert = false;
    background_colour background = background_colour::white; // under transparent pixels
    // The bound for pictures that are held whole (picture.h); fuzzers set a
    // smaller one.
    std::int64_t max_held_pixels = PICTURE_MAX_HELD_PIXELS;
    // The bound for pictures held for the wire dither or a budget (at most
    // the one above); fuzzers set a smaller one.
    std::int64_t max_searched_pixels = PIXEL_ROWS_MAX_SEARCHED_PIXELS;
    // The page or frame to take (--page), from 1.
    std::int32_t page = 1;
    // Count the picture's pages or frames where that takes more reading
    // (picture_options::count_pages): --info.
    bool count_pages = false;
    // The part of the picture (--crop) and the quarter turns clockwise
    // (--rotate) taken before anything else (picture/view.h).
    picture_region crop;
    std::int32_t quarter_turns = 0;
    // The stored pixels as they are, whatever shape the file gives them
    // (--stored-pixels); else a picture whose pixels are not square is
    // stretched so that the terminal's square dots show its shape: by a
    // whole number, its rows or columns repeated, else area averaged.
    bool stored_pixels = false;
    // Over the budget, keep the held picture (pixel_rows_open_kept), for a
    // picture that cannot be read again (standard input, a pipe): the
    // widths that would fit are tried on it.
    bool keep_over_budget = false;
};

struct pixel_rows;

// Opens the picture of `format` on `file` and prepares every step. On
// success `*rows` is to be closed with pixel_rows_close, and `*width` and
// `*height` are the size of the rows it hands out. False with a one-line
// reason in `*error`.
bool pixel_rows_open(pm_file* file, const picture_format* format, const pixel_rows_settings& settings,
                     pixel_rows** rows, std::int32_t* width, std::int32_t* height, std::string* error);

// A picture made from `from`'s held picture, kept over the budget
// (keep_over_budget), as `settings` ask: what --fit would make of a picture
// that cannot be read again, scaled from what is held. The kept picture is
// already cut, turned and stretched as `from`'s settings asked, so those of
// `settings` are not applied again. `from` stays open while this is.
bool pixel_rows_open_kept(const pixel_rows* from, const pixel_rows_settings& settings, pixel_rows** rows,
                          std::int32_t* width, std::int32_t* height, std::string* error);

// Whether the rows handed out were averaged from the picture's own (a fit,
// or a stretch that is no whole number), not its pixels as read.
bool pixel_rows_averaged(const pixel_rows* rows);

// What pixel_rows_prepare chose for a held picture.
struct pixel_rows_choice {
    bool held = false;               // the picture is held whole; the rest is known
    const char* method = "";         // "auto", "wire", "fs", "atkinson", "ordered", "threshold", "screen 4x4",
                                     // "screen 2x2", "as it is" (a black and white picture)
    bool looked = false;             // the look went first: the share below applies
    std::int64_t drawn_pixels = 0;   // of the look: set as text and lines
    std::int64_t pixels = 0;         // of the fitted picture
    bool has_lambda = false;         // the wire dither's lambda below applies
    double lambda = 0;               // for messages only
    std::int64_t stream_bytes = 0;   // the exact bytes of the stream
    std::int64_t smallest_bytes = 0; // over budget: the fewest bytes any choice made
    // Another dither over budget: what the default makes within the
    // budget, or its smallest stream when it does not fit either.
    bool default_fits = false;
    std::int64_t default_bytes = 0;
};

enum class prepare_result { done, input_failed, over_budget };

// For a picture that is held (the wire dither, or a budget): reads it whole
// and chooses its dots, showing how far the choice is through `show` (may be
// null) with a short text such as "choosing dots: pass 2 of 5". Does nothing
// for a picture that streams. input_failed: pixel_rows_error says why;
// over_budget: pixel_rows_chosen says the smallest stream there is, and
// the picture's reader is closed (its rows are all read), the held picture
// kept only where the settings ask.
prepare_result pixel_rows_prepare(pixel_rows* rows, void (*show)(void* context, const char* text), void* context);

const pixel_rows_choice& pixel_rows_chosen(const pixel_rows* rows);

// A note for standard error about how the picture is treated, or null: a
// region (--crop) clipped to the picture's edge, the wire dither's stand-in
// for a picture too large to hold.
const char* pixel_rows_notice(const pixel_rows* rows);

// How the picture was stretched for square dots, as a line for --info
// ("pixels: 204 x 98 a unit, each row sent 2 times"); null where it was
// not.
const char* pixel_rows_stretch(const pixel_rows* rows);

// The next row, packed, into the first (width + 7) / 8 bytes of `packed`,
// its pad bits clear. False when the picture fails (pixel_rows_error says
// why).
bool pixel_rows_next(pixel_rows* rows, std::span<std::uint8_t> packed);

// Why the last call failed, as one line.
const char* pixel_rows_error(const pixel_rows* rows);

// The damage the picture's library recovered from, the picture whole, as
// one line (picture_warning); null where there was none.
const char* pixel_rows_warning(const pixel_rows* rows);

// The picture's pages or frames, as its reader counted them.
const picture_pages& pixel_rows_pages(const pixel_rows* rows);

// Frees everything; the file stays open. Null is fine.
void pixel_rows_close(pixel_rows* rows);
