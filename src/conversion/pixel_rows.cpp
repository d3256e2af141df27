// SPDX-License-Identifier: MIT
#include "conversion/pixel_rows.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "halftone/fit.h"
#include "halftone/look.h"
#include "conversion/tone.h"
#include "stream/packer.h"

// Every picture a reader hands out can be fitted.
static_assert(PICTURE_MAX_WIDTH <= FIT_MAX_WIDTH);

struct pixel_rows {
    picture_reader* reader = nullptr;
    picture_info info;
    pixel_rows_settings settings;
    std::int32_t width = 0; // of the rows handed out
    std::int32_t height = 0;
    bool fitting = false;
    // Pixels that are not square, stretched for the terminal's square
    // dots: each row read is handed on `repeat_rows` times, each of its
    // pixels `repeat_columns` times (the row held in `stored` meanwhile);
    // any other stretch is the fit's.
    std::int32_t repeat_rows = 1;
    std::int32_t repeat_columns = 1;
    std::int32_t repeats_left = 0;
    std::vector<std::uint16_t> stored; // a row as read, in linear light, when repeating
    std::string stretch;               // for --info
    // Grey rows at full size are looked up and dithered in one pass.
    bool grey_in_one_pass = false;
    luminance_table luminance;
    fit_state fit;
    dither_state dither;
    std::vector<std::uint16_t> samples; // a row as read: width x channels
    std::vector<std::uint16_t> linear;  // the row in linear light, its columns repeated
    std::vector<std::uint16_t> fitted;  // a fitted row, when fitting
    std::vector<std::uint8_t> dots;     // a row as a streaming dither makes it, one byte a pixel
    // A held picture that is fitted is looked at before the fit, where text
    // still has its strokes (look_in_full): its rows at their own size,
    // kept here until the look has seen them.
    bool look_in_full = false;
    std::int32_t full_width = 0;
    std::int32_t full_height = 0;
    std::vector<std::uint16_t> full;
    // A held picture: the chosen rows, packed, handed out one by one.
    bool holding = false;
    bool prepared = false;
    pixel_rows_choice choice;
    wire_rows held;
    std::int32_t next_row = 0;
    // The held picture turned over for --invert, as the wire search and
    // the screens take it.
    bool grey_inverted = false;
    // Over the budget, where the settings ask: the held picture in linear
    // light, as read, to try other widths on (pixel_rows_open_kept).
    std::vector<std::uint16_t> kept;
    // Made from another's kept picture: its rows are read from `source`
    // (info.width a row) instead of a reader.
    bool from_kept = false;
    std::span<const std::uint16_t> source;
    std::int32_t source_row = 0;
    std::string notice;
    std::string error;
};

namespace {

// The next row in linear light with square pixels, its rows and columns
// repeated as the stretch asks, into `out`.
bool next_square_row(pixel_rows* rows, std::span<std::uint16_t> out) {
    if (rows->from_kept) {
        const auto width = static_cast<std::size_t>(rows->info.width);
        if (rows->source_row >= rows->info.height) {
            rows->error = "no rows left";
            return false;
        }
        std::copy_n(rows->source.begin() +
                        static_cast<std::ptrdiff_t>(static_cast<std::size_t>(rows->source_row) * width),
                    width, out.begin());
        ++rows->source_row;
        return true;
    }
    if (rows->repeat_rows == 1 && rows->repeat_columns == 1) {
        if (!picture_read_row(rows->reader, rows->samples, &rows->error)) {
            return false;
        }
        luminance_row(rows->luminance, rows->samples, out);
        return true;
    }
    if (rows->repeats_left == 0) {
        if (!picture_read_row(rows->reader, rows->samples, &rows->error)) {
            return false;
        }
        luminance_row(rows->luminance, rows->samples, rows->stored);
        rows->repeats_left = rows->repeat_rows;
    }
    --rows->repeats_left;
    const auto columns = static_cast<std::size_t>(rows->repeat_columns);
    for (std::size_t x = 0; x < rows->stored.size(); ++x) {
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(x * columns), columns, rows->stored[x]);
    }
    return true;
}

// The next row in linear light, fitted when fitting, into `out` (the rows'
// width).
bool next_linear_row(pixel_rows* rows, std::span<std::uint16_t> out) {
    for (;;) {
        if (!next_square_row(rows, rows->fitting ? std::span(rows->linear) : out)) {
            return false;
        }
        if (!rows->fitting) {
            return true;
        }
        if (fit_push_row(&rows->fit, rows->linear)) {
            fit_take_row(&rows->fit, out);
            return true;
        }
    }
}

struct shown {
    void (*show)(void* context, const char* text);
    void* context;
    std::int64_t budget = 0; // bytes
    std::int32_t tries = 0;  // the budget's short searches so far
};

// The short searches a budget takes at most: one at the greatest lambda,
// then a bisection of the steps.
constexpr std::int32_t most_tries() {
    std::int32_t tries = 1;
    for (std::int32_t steps = WIRE_LAMBDA_STEP_MOST - WIRE_LAMBDA_STEP_LEAST; steps > 0; steps /= 2) {
        ++tries;
    }
    return tries;
}

void show_text(const shown& where, const char* text) {
    if (where.show != nullptr) {
        where.show(where.context, text);
    }
}

void show_pass(void* context, std::int32_t pass, std::int32_t passes) {
    char text[64];
    std::snprintf(text, sizeof text, "choosing dots: pass %" PRId32 " of %" PRId32, pass, passes);
    show_text(*static_cast<const shown*>(context), text);
}

void show_trial(void* context, std::int32_t, std::int32_t) {
    auto* where = static_cast<shown*>(context);
    char text[64];
    std::snprintf(text, sizeof text, "choosing dots for %" PRId64 " bytes: try %" PRId32 " of at most %" PRId32,
                  where->budget, ++where->tries, most_tries());
    show_text(*where, text);
}

void search(const wire_picture& picture, std::int32_t step, std::int32_t passes, shown* where, bool trial,
            wire_rows* out) {
    wire_settings settings;
    settings.lambda_step = step;
    settings.passes = passes;
    settings.on_pass = trial ? show_trial : show_pass;
    settings.context = where;
    wire_search(picture, settings, out);
}

// The best quality within the budget: the least lambda whose search fits,
// found by bisection with one-pass searches and confirmed by a full one;
// then coarser screens down to the threshold.
void choose_within(pixel_rows* rows, const wire_picture& picture, shown* where) {
    const std::int64_t budget = rows->settings.max_bytes;
    pixel_rows_choice& choice = rows->choice;
    wire_rows trial;
    std::int32_t low = WIRE_LAMBDA_STEP_LEAST;
    std::int32_t high = WIRE_LAMBDA_STEP_MOST;
    search(picture, high, 1, where, true, &trial);
    // The smallest of the streams that could be sent: a short search's
    // bytes are never sent, so they do not count.
    std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
    std::int32_t from = WIRE_LAMBDA_STEP_MOST;
    if (trial.stream_bytes <= budget) {
        // Searches at `high` fit; below `low` none did.
        while (low < high) {
            const std::int32_t middle = (low + high) / 2;
            search(picture, middle, 1, where, true, &trial);
            if (trial.stream_bytes <= budget) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        from = high;
    }
    // The full search goes further than the short one: up the steps until
    // it fits as well, the last at the greatest lambda.
    for (std::int32_t step = from; step <= WIRE_LAMBDA_STEP_MOST;
         step = step == WIRE_LAMBDA_STEP_MOST ? step + 1 : std::min(step + 4, WIRE_LAMBDA_STEP_MOST)) {
        search(picture, step, rows->settings.passes, where, false, &rows->held);
        smallest = std::min(smallest, rows->held.stream_bytes);
        if (rows->held.stream_bytes <= budget) {
            choice.method = dither_name_of(true, choice.looked, dither_method::floyd_steinberg);
            choice.has_lambda = true;
            choice.lambda = wire_lambda_value(step);
            return;
        }
    }
    constexpr struct {
        std::int32_t side;
        const char* name;
    } LADDER[] = {{4, "screen 4x4"}, {2, "screen 2x2"}, {1, "threshold"}};
    for (const auto& rung : LADDER) {
        wire_screen(picture, rung.side, &rows->held);
        smallest = std::min(smallest, rows->held.stream_bytes);
        if (rows->held.stream_bytes <= budget) {
            choice.method = rung.name;
            return;
        }
    }
    choice.smallest_bytes = smallest;
}

// The default's search for the tone the look left, whatever share of the
// picture that is: its deep shadows decided and its lambda chosen for the
// quality of its own tone (tone.h), measured without what the look decided,
// searched once more where that lands too far from the target. Where more
// than half of the picture is text and lines, the target is lower, the
// more so the more there is, by DRAWN_SLACK at all of it: what tone a
// screen or a page has (the shading of a widget, the fill behind a chart)
// frames the text and is not looked at as a photograph is, so it is not
// worth the bytes. One rule for every share, and none of it below half,
// so that a caption beside a photograph does not change how the
// photograph is drawn.
constexpr std::int32_t DRAWN_SLACK = 200; // hundredths of a dB

void search_tone(pixel_rows* rows, wire_picture* picture, shown* where) {
    const pixel_rows_choice& choice = rows->choice;
    const std::int64_t half = std::max<std::int64_t>(choice.pixels / 2, 1);
    const auto slack = static_cast<std::int32_t>(DRAWN_SLACK * std::max<std::int64_t>(choice.drawn_pixels - half, 0) / half);
    tone_plan plan;
    tone_plan_make(*picture, slack, &plan);
    // The look's decisions, left out of the quality (the plan's own set
    // holds the shadows too, which are tone).
    const std::vector<std::uint8_t> looked(picture->set.begin(), picture->set.end());
    picture->set = plan.set;
    picture->dots = plan.dots;
    std::int32_t step = plan.step;
    search(*picture, step, rows->settings.passes, where, false, &rows->held);
    const std::int32_t quality = tone_quality(*picture, rows->held.bytes, looked);
    const std::int32_t again = tone_step_again(plan, step, quality);
    if (again != step) {
        step = again;
        search(*picture, step, rows->settings.passes, where, false, &rows->held);
    }
    rows->choice.has_lambda = true;
    rows->choice.lambda = wire_lambda_value(step);
}

// A picture the look finds so little text in (under half a percent of its
// pixels, what --info shows as 0 %): one of tone alone, a photograph.
bool tone_alone(std::int64_t drawn_pixels, std::int64_t pixels) {
    return drawn_pixels * 200 < pixels;
}

// The look at a fitted picture, helped by a look at it before the fit. The
// fit averages small text into grey smudges: the look at the fitted picture
// sets what it can still tell, as it always did, and leaves the smudges to
// the search, which dots them. Before the fit those strokes are whole: the
// look there decides them, and its decisions, carried down with the picture
// (fit_marks), take the pixels the first look left. Where the first look
// decided, it stays: measured on screens and terminals fitted from 1.1 to
// 1.5 times their width, its letters read better than the carried ones,
// which are one pixel thin, and a mix of the two in one letter reads worse
// than either. The rows before the fit are freed before the second look
// and the search.
void look_in_full(pixel_rows* rows, std::span<const std::uint16_t> grey, look_result* look) {
    look_picture(grey, rows->width, rows->height, look);
    if (rows->settings.max_bytes == 0 && tone_alone(look->drawn_pixels, std::int64_t{rows->width} * rows->height)) {
        // A picture of tone (a photograph): its own search sets the look's
        // decisions aside (search_what_is_left), so the second look would
        // be work for nothing.
        std::vector<std::uint16_t>().swap(rows->full);
        return;
    }
    // Looked at as it is to be drawn, as the held picture is.
    if (rows->settings.invert) {
        for (std::uint16_t& v : rows->full) {
            v = static_cast<std::uint16_t>(65535 - v);
        }
    }
    look_result full;
    look_picture(rows->full, rows->full_width, rows->full_height, &full);
    std::vector<std::uint16_t>().swap(rows->full);
    const std::size_t packed = (static_cast<std::size_t>(rows->width) + 7) / 8 * static_cast<std::size_t>(rows->height);
    std::vector<std::uint8_t> set(packed);
    std::vector<std::uint8_t> black(packed);
    fit_marks(full.set, full.dots, rows->full_width, rows->full_height, rows->width, rows->height, set, black);
    std::int64_t drawn = 0;
    for (std::size_t i = 0; i < packed; ++i) {
        const auto carried = static_cast<std::uint8_t>(set[i] & ~look->set[i]);
        look->set[i] = static_cast<std::uint8_t>(look->set[i] | carried);
        look->dots[i] = static_cast<std::uint8_t>(look->dots[i] | (black[i] & carried));
        drawn += std::popcount(look->set[i]);
    }
    look->drawn_pixels = drawn;
}

// The look (look.h) at a held picture, its decisions handed to the search.
void look_at(pixel_rows* rows, wire_picture* picture, look_result* look, shown* where) {
    show_text(*where, "choosing dots: looking for text and lines");
    if (rows->full.empty()) {
        look_picture(picture->grey, picture->width, picture->height, look);
    } else {
        look_in_full(rows, picture->grey, look);
    }
    picture->set = look->set;
    picture->dots = look->dots;
    rows->choice.looked = true;
    rows->choice.drawn_pixels = look->drawn_pixels;
}

// choose_within, and when the text the look kept whole costs more than
// even the coarsest rung allows, the whole picture down the ladder instead,
// as with --dither=wire.
void choose_looked_within(pixel_rows* rows, wire_picture* picture, shown* where) {
    pixel_rows_choice& choice = rows->choice;
    choose_within(rows, *picture, where);
    if (choice.looked && choice.smallest_bytes != 0) {
        const std::int64_t smallest = choice.smallest_bytes;
        picture->set = {};
        picture->dots = {};
        choice.looked = false;
        choice.smallest_bytes = 0;
        choose_within(rows, *picture, where);
        if (choice.smallest_bytes != 0) {
            choice.smallest_bytes = std::min(choice.smallest_bytes, smallest);
        }
    }
}

bool black_and_white(std::span<const std::uint16_t> grey) {
    return std::all_of(grey.begin(), grey.end(), [](std::uint16_t v) { return v == 0 || v == 65535; });
}

// The held picture, every row read in linear light (and fitted), into
// `grey`, row after row; for the look before the fit, its rows before the
// fit into `full` too. False when the picture fails.
bool read_whole(pixel_rows* rows, std::vector<std::uint16_t>* grey) {
    const auto width = static_cast<std::size_t>(rows->width);
    grey->resize(width * static_cast<std::size_t>(rows->height));
    if (rows->look_in_full) {
        const auto full_width = static_cast<std::size_t>(rows->full_width);
        rows->full.resize(full_width * static_cast<std::size_t>(rows->full_height));
        std::size_t fitted = 0;
        for (std::int32_t y = 0; y < rows->full_height; ++y) {
            const auto row = std::span(rows->full).subspan(static_cast<std::size_t>(y) * full_width, full_width);
            if (!next_square_row(rows, row)) {
                return false;
            }
            if (fit_push_row(&rows->fit, row)) {
                fit_take_row(&rows->fit, std::span(*grey).subspan(fitted++ * width, width));
            }
        }
        // A picture already black and white has its strokes at any size:
        // looked at after the fit, as it always was.
        if (black_and_white(rows->full)) {
            std::vector<std::uint16_t>().swap(rows->full);
        }
        return true;
    }
    for (std::int32_t y = 0; y < rows->height; ++y) {
        if (!next_linear_row(rows, std::span(*grey).subspan(static_cast<std::size_t>(y) * width, width))) {
            return false;
        }
    }
    return true;
}

// The wire search and the screens take the picture as it is to be drawn:
// turned over first for --invert (and back, for a picture kept over the
// budget).
void invert_for_wire(pixel_rows* rows, std::span<std::uint16_t> grey) {
    if (rows->settings.invert) {
        for (std::uint16_t& v : grey) {
            v = static_cast<std::uint16_t>(65535 - v);
        }
        rows->grey_inverted = !rows->grey_inverted;
    }
}

// How a held picture is made black and white: the first decision.
enum class held_way {
    as_it_is,    // black and white already: sent as it is, whatever the dither
    wire,        // the default (with the look or not) or --dither=wire
    other_dither // another dither, held for its budget
};

held_way way_for(const pixel_rows_settings& settings, std::span<const std::uint16_t> grey) {
    if (black_and_white(grey)) {
        return held_way::as_it_is;
    }
    return settings.wire ? held_way::wire : held_way::other_dither;
}

// Already black and white: its one dot a pixel, whatever the dither.
void send_as_it_is(pixel_rows* rows, std::span<std::uint16_t> grey) {
    invert_for_wire(rows, grey);
    const wire_picture picture = {grey, rows->width, rows->height, {}, {}};
    rows->choice.pixels = std::int64_t{rows->width} * rows->height;
    wire_screen(picture, 1, &rows->held);
    rows->choice.method = "as it is";
}

// Without a budget, after the look (or without it): the search's way for
// what the look left.
void search_what_is_left(pixel_rows* rows, wire_picture* picture, const look_result& look, shown* where) {
    pixel_rows_choice& choice = rows->choice;
    if (look.drawn_pixels == choice.pixels) {
        // Nothing left for the search.
        wire_screen(*picture, 1, &rows->held);
        choice.method = dither_name_of(true, true, dither_method::floyd_steinberg);
    } else if (choice.looked) {
        search_tone(rows, picture, where);
        choice.method = dither_name_of(true, true, dither_method::floyd_steinberg);
    } else {
        search(*picture, WIRE_LAMBDA_STEP_DEFAULT, rows->settings.passes, where, false, &rows->held);
        choice.method = dither_name_of(true, false, dither_method::floyd_steinberg);
        choice.has_lambda = true;
        choice.lambda = wire_lambda_value(WIRE_LAMBDA_STEP_DEFAULT);
    }
}

// The default (the look, then the search) or --dither=wire, within the
// budget when there is one.
void choose_wire(pixel_rows* rows, std::span<std::uint16_t> grey, shown* where) {
    const pixel_rows_settings& settings = rows->settings;
    invert_for_wire(rows, grey);
    wire_picture picture = {grey, rows->width, rows->height, {}, {}};
    look_result look;
    rows->choice.pixels = std::int64_t{rows->width} * rows->height;
    if (settings.wire && settings.look) {
        look_at(rows, &picture, &look, where);
    }
    if (settings.max_bytes > 0) {
        choose_looked_within(rows, &picture, where);
    } else {
        search_what_is_left(rows, &picture, look, where);
    }
}

// Another dither over its budget: what the default would make of the
// picture within it, for the message (nothing of it is sent).
void compare_with_default(pixel_rows* rows, std::span<std::uint16_t> grey, shown* where) {
    pixel_rows_choice& choice = rows->choice;
    const std::int64_t fixed_bytes = rows->held.stream_bytes;
    invert_for_wire(rows, grey);
    wire_picture picture = {grey, rows->width, rows->height, {}, {}};
    look_result look;
    look_at(rows, &picture, &look, where);
    choose_looked_within(rows, &picture, where);
    choice.looked = false;
    choice.default_fits = choice.smallest_bytes == 0;
    choice.default_bytes = choice.default_fits ? rows->held.stream_bytes : choice.smallest_bytes;
    choice.smallest_bytes = fixed_bytes;
    rows->held.stream_bytes = fixed_bytes;
    choice.method = dither_name_of(false, false, rows->settings.method);
    choice.has_lambda = false;
}

// Another dither under a budget: its rows as it makes them.
void dither_held(pixel_rows* rows, std::span<std::uint16_t> grey, shown* where) {
    const pixel_rows_settings& settings = rows->settings;
    const auto width = static_cast<std::size_t>(rows->width);
    const auto bytes_per_row = (width + 7) / 8;
    rows->choice.method = dither_name_of(false, false, settings.method);
    rows->held.bytes.assign(bytes_per_row * static_cast<std::size_t>(rows->height), 0);
    std::vector<std::uint8_t> pixels(width);
    for (std::int32_t y = 0; y < rows->height; ++y) {
        std::fill(pixels.begin(), pixels.end(), 0);
        dither_row(&rows->dither, grey.subspan(static_cast<std::size_t>(y) * width, width), pixels);
        packer_pack_row(pixels, std::span(rows->held.bytes).subspan(static_cast<std::size_t>(y) * bytes_per_row));
    }
    rows->held.stream_bytes = wire_stream_bytes(rows->held.bytes, rows->width, rows->height);
    if (rows->held.stream_bytes > settings.max_bytes) {
        compare_with_default(rows, grey, where);
    }
}

// The chosen rows' bytes against the budget, the last decision.
prepare_result within_budget(pixel_rows* rows) {
    pixel_rows_choice& choice = rows->choice;
    choice.stream_bytes = rows->held.stream_bytes;
    if (rows->settings.max_bytes > 0 && rows->held.stream_bytes > rows->settings.max_bytes) {
        if (choice.smallest_bytes == 0) {
            choice.smallest_bytes = rows->held.stream_bytes;
        }
        return prepare_result::over_budget;
    }
    return prepare_result::done;
}

// A pixel's shape beyond this is taken for a broken tag, not a picture.
constexpr double STRETCH_MOST = 16;
// A ratio this near a whole number is that number: a 204 x 98 fax page's
// rows are repeated twice, not averaged at 2.08.
constexpr double WHOLE_RATIO_TOLERANCE = 0.05;

// How a picture whose pixels are not square is stretched for square dots:
// rows or columns repeated a whole number of times, before any fit, so a
// black-and-white page stays crisp and exact; else the side of the smaller
// pixels averaged down, which the fit does; `width` x `height`, the
// picture's size with square pixels.
struct stretch_plan {
    std::int32_t rows = 1, columns = 1;
    std::int32_t width = 0, height = 0;
};

stretch_plan plan_stretch(const picture_info& info, bool stored_pixels, std::string* line, std::string* notice) {
    stretch_plan plan = {1, 1, info.width, info.height};
    const double across = info.density_across;
    const double down = info.density_down;
    if (stored_pixels || across <= 0 || down <= 0 || info.width <= 0 || info.height <= 0) {
        return plan;
    }
    // More pixels a unit across than down: each is taller than it is wide.
    const bool tall = across > down;
    const double ratio = tall ? across / down : down / across;
    char text[200];
    if (ratio > STRETCH_MOST) {
        std::snprintf(text, sizeof text,
                      "the picture's pixels are said to be %g x %g a unit, more than %g to 1: taken as square",
                      across, down, STRETCH_MOST);
        *notice += notice->empty() ? text : std::string("; ") + text;
        return plan;
    }
    const double whole = std::round(ratio);
    const auto n = static_cast<std::int32_t>(whole);
    if (std::abs(ratio - whole) <= whole * WHOLE_RATIO_TOLERANCE) {
        if (n == 1) {
            return plan;
        }
        if (tall && std::int64_t{info.height} * n <= INT32_MAX) {
            plan.rows = n;
            plan.height = info.height * n;
        } else if (!tall && std::int64_t{info.width} * n <= FIT_MAX_WIDTH) {
            plan.columns = n;
            plan.width = info.width * n;
        }
    }
    if (plan.rows == 1 && plan.columns == 1) {
        // Averaged: the side of the smaller pixels shrinks.
        if (tall) {
            plan.width = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(info.width / ratio)));
        } else {
            plan.height = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(info.height / ratio)));
        }
        std::snprintf(text, sizeof text, "stretched: to %" PRId32 " x %" PRId32 " (%g x %g pixels a unit)",
                      plan.width, plan.height, across, down);
    } else {
        std::snprintf(text, sizeof text, "stretched: each %s %" PRId32 " times (%g x %g pixels a unit)",
                      plan.rows > 1 ? "row" : "column", n, across, down);
    }
    *line = text;
    return plan;
}

} // namespace

namespace {

// Every step after the reader (or the kept picture), prepared for rows of
// `opened->info` as its settings ask: the stretch, the fit, whether the
// picture is held, the rows' buffers.
bool start_steps(pixel_rows* opened, std::string* error) {
    const pixel_rows_settings& settings = opened->settings;
    const picture_info& info = opened->info;
    const stretch_plan plan = plan_stretch(info, settings.stored_pixels, &opened->stretch, &opened->notice);
    opened->repeat_rows = plan.rows;
    opened->repeat_columns = plan.columns;
    // The rows as the fit takes them: their rows and columns repeated.
    const std::int32_t square_width = info.width * plan.columns;
    const std::int32_t square_height = info.height * plan.rows;
    std::int32_t out_width = plan.width;
    std::int32_t out_height = plan.height;
    if (settings.fit && plan.width > 0 && plan.height > 0) {
        fit_size(plan.width, plan.height, settings.fit_width, settings.fit_height, &out_width, &out_height);
    }
    opened->width = out_width;
    opened->height = out_height;
    opened->fitting = out_width != square_width || out_height != square_height;
    const bool repeating = plan.rows != 1 || plan.columns != 1;
    opened->grey_in_one_pass = !opened->fitting && !repeating && info.channels == 1 && !opened->from_kept;

    const std::int64_t pixels = std::int64_t{out_width} * out_height;
    const std::int64_t most = std::min(settings.max_held_pixels, settings.max_searched_pixels);
    if (settings.max_bytes > 0 || settings.wire) {
        opened->holding = pixels <= most;
        if (!opened->holding) {
            char text[200];
            std::snprintf(text, sizeof text,
                          settings.max_bytes > 0 ? "picture is too large for a budget: %" PRId32 " x %" PRId32
                                                   " after fitting, more than %" PRId64 " pixels"
                                                 : "picture is too large to hold for --dither=wire (%" PRId32
                                                   " x %" PRId32 ", more than %" PRId64
                                                   " pixels): dithered with fs as it streams",
                          out_width, out_height, most);
            if (settings.max_bytes > 0) {
                *error = text;
                return false;
            }
            opened->notice += opened->notice.empty() ? text : std::string("; ") + text;
        }
    }

    // Within the same bound, a fitted picture is looked at before the fit
    // (look_in_full), for the look the default or a budget takes; while the
    // fit at most halves it: beyond, strokes are too small to read whatever
    // the look keeps, and its work grows as the square of the ratio. Not a
    // kept picture: it was averaged once already, and a copy of it before
    // the fit would hold it twice.
    opened->look_in_full = opened->holding && opened->fitting && !opened->from_kept &&
                           (settings.wire ? settings.look : settings.max_bytes > 0) &&
                           std::int64_t{square_width} * square_height <= most && square_width <= 2 * out_width &&
                           square_height <= 2 * out_height;
    opened->full_width = square_width;
    opened->full_height = square_height;

    const auto in_width = static_cast<std::size_t>(info.width);
    opened->samples.resize(in_width * static_cast<std::size_t>(info.channels));
    opened->linear.resize(static_cast<std::size_t>(square_width));
    if (repeating) {
        opened->stored.resize(in_width);
    }
    luminance_start(&opened->luminance, picture_samples(info), settings.background);
    if (opened->fitting) {
        opened->fitted.resize(static_cast<std::size_t>(out_width));
        fit_start(&opened->fit, square_width, square_height, out_width, out_height);
    }
    dither_start(&opened->dither, out_width, settings.wire ? dither_method::floyd_steinberg : settings.method,
                 settings.threshold_percent, settings.invert);
    opened->dots.resize(static_cast<std::size_t>(out_width));
    return true;
}

} // namespace

bool pixel_rows_open(input_file* file, const picture_format* format, const pixel_rows_settings& settings,
                     pixel_rows** rows, std::int32_t* width, std::int32_t* height, std::string* error) {
    auto* opened = new (std::nothrow) pixel_rows;
    if (opened == nullptr) {
        *error = "out of memory";
        return false;
    }
    opened->settings = settings;
    picture_options options;
    options.max_held_pixels = settings.max_held_pixels;
    options.page = settings.page;
    options.count_pages = settings.count_pages;
    options.crop = settings.crop;
    options.quarter_turns = settings.quarter_turns;
    if (!picture_open(file, format, options, &opened->reader, &opened->info, error)) {
        pixel_rows_close(opened);
        return false;
    }
    if (picture_note(opened->reader) != nullptr) {
        opened->notice = picture_note(opened->reader);
    }
    if (!start_steps(opened, error)) {
        pixel_rows_close(opened);
        return false;
    }
    *rows = opened;
    *width = opened->width;
    *height = opened->height;
    return true;
}

bool pixel_rows_open_kept(const pixel_rows* from, const pixel_rows_settings& settings, pixel_rows** rows,
                          std::int32_t* width, std::int32_t* height, std::string* error) {
    auto* opened = new (std::nothrow) pixel_rows;
    if (opened == nullptr) {
        *error = "out of memory";
        return false;
    }
    opened->settings = settings;
    opened->settings.stored_pixels = true; // stretched already, if at all
    opened->from_kept = true;
    opened->source = from->kept;
    // Grey in linear light, 16 bits: what luminance_start is told is never
    // used, the rows being in light already.
    opened->info.width = from->width;
    opened->info.height = from->kept.empty() ? 0 : from->height;
    opened->info.channels = 1;
    opened->info.maxval = 65535;
    opened->info.transfer = transfer_curve::linear;
    opened->info.format_name = from->info.format_name;
    opened->info.pages = from->info.pages;
    if (opened->info.height == 0) {
        *error = "no picture kept";
        pixel_rows_close(opened);
        return false;
    }
    if (!start_steps(opened, error)) {
        pixel_rows_close(opened);
        return false;
    }
    *rows = opened;
    *width = opened->width;
    *height = opened->height;
    return true;
}

prepare_result pixel_rows_prepare(pixel_rows* rows, void (*show)(void* context, const char* text), void* context) {
    if (!rows->holding || rows->prepared) {
        return prepare_result::done;
    }
    rows->prepared = true;
    std::vector<std::uint16_t> grey;
    if (!read_whole(rows, &grey)) {
        return prepare_result::input_failed;
    }
    rows->choice.held = true;
    shown where = {show, context, rows->settings.max_bytes};
    switch (way_for(rows->settings, grey)) {
    case held_way::as_it_is:
        send_as_it_is(rows, grey);
        break;
    case held_way::wire:
        choose_wire(rows, grey, &where);
        break;
    case held_way::other_dither:
        dither_held(rows, grey, &where);
        break;
    }
    const prepare_result result = within_budget(rows);
    if (result == prepare_result::over_budget) {
        // Nothing of this picture is sent: what its reader holds goes now,
        // before any other width is tried, and the held picture stays only
        // where it cannot be read again, as it was read.
        picture_close(rows->reader);
        rows->reader = nullptr;
        if (rows->settings.keep_over_budget) {
            if (rows->grey_inverted) {
                invert_for_wire(rows, grey);
            }
            rows->kept = std::move(grey);
        }
    }
    return result;
}

bool pixel_rows_averaged(const pixel_rows* rows) {
    return rows->fitting;
}

const pixel_rows_choice& pixel_rows_chosen(const pixel_rows* rows) {
    return rows->choice;
}

const char* pixel_rows_stretch(const pixel_rows* rows) {
    return rows->stretch.empty() ? nullptr : rows->stretch.c_str();
}

const char* pixel_rows_notice(const pixel_rows* rows) {
    return rows->notice.empty() ? nullptr : rows->notice.c_str();
}

bool pixel_rows_next(pixel_rows* rows, std::span<std::uint8_t> packed) {
    const auto bytes_per_row = static_cast<std::size_t>((rows->width + 7) / 8);
    if (rows->holding) {
        if (!rows->prepared && pixel_rows_prepare(rows, nullptr, nullptr) == prepare_result::input_failed) {
            return false;
        }
        if (rows->next_row >= rows->height) {
            rows->error = "no rows left";
            return false;
        }
        // Packed already, as the search chose them. (A picture no pixel
        // wide holds no bytes at all: copy_n copies none from nowhere.)
        std::copy_n(rows->held.bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(rows->next_row) * bytes_per_row),
                    bytes_per_row, packed.begin());
        ++rows->next_row;
        return true;
    }
    if (rows->grey_in_one_pass) {
        if (!picture_read_row(rows->reader, rows->samples, &rows->error)) {
            return false;
        }
        dither_grey_row(&rows->dither, rows->samples, rows->luminance.linear, rows->dots);
    } else {
        const std::span<std::uint16_t> out = rows->fitting ? std::span(rows->fitted) : std::span(rows->linear);
        if (!next_linear_row(rows, out)) {
            return false;
        }
        dither_row(&rows->dither, out, rows->dots);
    }
    packer_pack_row(rows->dots, packed);
    return true;
}

const char* pixel_rows_error(const pixel_rows* rows) {
    return rows->error.c_str();
}

const char* pixel_rows_warning(const pixel_rows* rows) {
    return rows->reader != nullptr ? picture_warning(rows->reader) : nullptr;
}

const picture_pages& pixel_rows_pages(const pixel_rows* rows) {
    return rows->info.pages;
}

void pixel_rows_close(pixel_rows* rows) {
    if (rows != nullptr) {
        picture_close(rows->reader);
        delete rows;
    }
}

const dither_name* dither_named(std::string_view name) {
    if (name == "floyd-steinberg") {
        name = "fs";
    }
    for (const dither_name& dither : DITHER_NAMES) {
        if (name == dither.name) {
            return &dither;
        }
    }
    return nullptr;
}

const char* dither_name_of(bool wire, bool look, dither_method method) {
    for (const dither_name& dither : DITHER_NAMES) {
        if (dither.wire == wire && (wire ? dither.look == look : dither.method == method)) {
            return dither.name;
        }
    }
    return "";
}
