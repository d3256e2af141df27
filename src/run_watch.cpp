// SPDX-License-Identifier: MIT
#include "run_watch.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "line/attention.h"
#include "line/interrupt.h"
#include "line/progress.h"
#include "line/serial_line.h"

namespace {

bool take_look(void*) {
    return attention_take();
}

bool stopped(void*) {
    return interrupt_signal() != 0;
}

void note(void*, const char* text) {
    progress_note(text);
}

void end_notes(void*) {
    progress_end_notes();
}

void while_waiting(void*) {
    attention_while_waiting();
}

bool input_waits(void*) {
    return attention_input_waits();
}

void input_blocks(void*, bool blocking) {
    attention_input_blocks(blocking);
}

double seconds_at(std::int64_t bytes, std::int32_t baud) {
    return static_cast<double>(bytes) * WIRE_BITS_PER_BYTE / baud;
}

std::string over_budget_message(const pixel_rows_choice& choice, std::int32_t baud) {
    char message[300];
    if (choice.default_bytes == 0) {
        std::snprintf(message, sizeof message,
                      "no stream fits the budget; the smallest is %" PRId64 " bytes (%.1f seconds at %" PRId32 " baud)",
                      choice.smallest_bytes, seconds_at(choice.smallest_bytes, baud), baud);
    } else {
        // A dither named on the command line: say what would fit.
        std::snprintf(message, sizeof message,
                      "--dither=%s needs %" PRId64 " bytes (%.1f seconds at %" PRId32
                      " baud), over the budget; %s %" PRId64 " bytes (%.1f seconds)",
                      choice.method, choice.smallest_bytes, seconds_at(choice.smallest_bytes, baud), baud,
                      choice.default_fits ? "without --dither the picture fits in"
                                          : "no stream fits it: the default's smallest is",
                      choice.default_bytes, seconds_at(choice.default_bytes, baud));
    }
    return message;
}

// The narrowest --fit the hint tries: a picture this narrow that still
// does not fit is no picture the user wants, and the stream's own set-up
// and closing bytes are most of it by then.
constexpr std::int32_t HINT_NARROWEST = 16;
// Each try is a whole conversion under the budget, as long as the one that
// failed or shorter, and the user has waited for that one already: the
// first guess from the area lands near, and a few halvings bring the rest
// within HINT_CLOSE; more would make the failure slower than the help is
// worth. The last try of a search that found nothing is the narrowest, so
// that "none" is said only where it was seen.
constexpr std::int32_t HINT_MOST_TRIES = 6;
// Widths this close are as good as the same: a byte of the raster.
constexpr std::int32_t HINT_CLOSE = 8;

// The largest --fit=W found to meet the budget, checked by converting at W.
struct width_hint {
    bool searched = false;  // false: stopped, or the picture failed on the way
    std::int32_t width = 0; // 0: none down to `narrowest`
    std::int64_t bytes = 0; // of its stream
    bool about = false;     // the bytes of a try scaled from a scaled picture
    std::int32_t narrowest = 0;
};

// The width whose picture makes about `budget` bytes, from one whose
// smallest stream at `width` is `bytes`: bytes grow about as the area
// does, the square of the width at a fixed shape. A little under the
// square root, since each row's own record or count shrinks only with
// the width.
std::int32_t width_for_budget(std::int32_t width, std::int64_t bytes, std::int64_t budget) {
    const double ratio = static_cast<double>(budget) / static_cast<double>(std::max<std::int64_t>(bytes, 1));
    return static_cast<std::int32_t>(width * std::sqrt(ratio) * 0.97);
}

// What a try shows on the progress line, ahead of the search's own notes.
struct trial_notes {
    const run_context* watch;
    std::int32_t width;
    std::int32_t number;
};

void trial_note(void* context, const char* text) {
    const auto* trial = static_cast<const trial_notes*>(context);
    char line[200];
    std::snprintf(line, sizeof line, "over the budget: --fit=%" PRId32 ", try %" PRId32 " of at most %" PRId32 ": %s",
                  trial->width, trial->number, HINT_MOST_TRIES, text);
    trial->watch->note(trial->watch->context, line);
}

void trial_notes_end(void* context) {
    const auto* trial = static_cast<const trial_notes*>(context);
    trial->watch->notes_end(trial->watch->context);
}

// One try: the picture converted at `width` under `budget`. False when it
// failed or a stop came; else whether it meets the budget, with the bytes
// of its stream, or of its smallest where none fits.
bool try_width(const picture_to_convert& picture, std::int32_t width, std::int64_t budget, std::int32_t number,
               const run_context& watch, bool* meets, std::int64_t* bytes) {
    trial_notes notes = {&watch, width, number};
    run_context told;
    if (watch.note != nullptr && watch.notes_end != nullptr) {
        told.note = trial_note;
        told.notes_end = trial_notes_end;
        told.context = &notes;
    }
    picture_to_convert trial;
    std::string error;
    bool done = false;
    if (conversion_open_at_width(picture, width, budget, watch, &trial, &error)) {
        const prepare_result prepared = conversion_prepare(trial, told, &error);
        done = prepared != prepare_result::input_failed;
        if (done) {
            const pixel_rows_choice& choice = pixel_rows_chosen(trial.rows);
            *meets = prepared == prepare_result::done;
            *bytes = *meets ? choice.stream_bytes : choice.smallest_bytes;
        }
    }
    conversion_close(&trial);
    return done && !(watch.stopped != nullptr && watch.stopped(watch.context));
}

// The largest --fit=W, narrower than the picture, whose stream meets the
// budget, found by trying widths: the first from the area, then halving
// between the widest that met it and the narrowest that did not.
width_hint find_width(const picture_to_convert& picture, std::int64_t smallest, const run_context& watch) {
    width_hint hint;
    hint.narrowest = std::min(HINT_NARROWEST, picture.width - 1);
    std::int64_t budget = picture.settings.picture.max_bytes;
    if (hint.narrowest < 1 || picture.rows == nullptr) {
        return hint;
    }
    hint.about = picture.input == nullptr && pixel_rows_averaged(picture.rows);
    if (hint.about) {
        // Scaled from a held picture that was itself scaled, a try's
        // pixels are averaged twice: blurred a little more than the
        // picture read again and scaled once, which makes up to some 6 %
        // fewer bytes on photographs. A tenth of the budget kept back
        // covers it. (Held as read, the try's pixels are the same.)
        budget -= budget / 10;
    }
    std::int32_t met = 0;                 // the widest that met it
    std::int32_t missed = picture.width;  // the narrowest that did not
    std::int64_t missed_bytes = smallest; // its smallest stream
    for (std::int32_t number = 1; number <= HINT_MOST_TRIES; ++number) {
        std::int32_t width = 0;
        if (met == 0) {
            width = number == HINT_MOST_TRIES
                        ? hint.narrowest
                        : std::clamp(width_for_budget(missed, missed_bytes, budget), hint.narrowest, missed - 1);
        } else if (missed - met > HINT_CLOSE) {
            width = met + (missed - met) / 2;
        } else {
            break;
        }
        bool meets = false;
        std::int64_t bytes = 0;
        if (!try_width(picture, width, budget, number, watch, &meets, &bytes)) {
            return {};
        }
        if (meets) {
            met = width;
            hint.bytes = bytes;
        } else {
            missed = width;
            missed_bytes = bytes;
            if (width == hint.narrowest) {
                break;
            }
        }
    }
    hint.searched = true;
    hint.width = met;
    return hint;
}

// The hint, to follow the message.
std::string hint_words(const width_hint& hint, const pixel_rows_choice& choice, std::int32_t baud) {
    if (!hint.searched) {
        return "";
    }
    char words[200];
    if (hint.width == 0) {
        std::snprintf(words, sizeof words, "; no width down to --fit=%" PRId32 " meets it", hint.narrowest);
    } else {
        const std::string with = choice.default_bytes == 0 ? "" : std::string("with --dither=") + choice.method + ", ";
        std::snprintf(words, sizeof words, "; %s--fit=%" PRId32 " meets it: %s%" PRId64 " bytes (%.1f seconds)",
                      with.c_str(), hint.width, hint.about ? "about " : "", hint.bytes, seconds_at(hint.bytes, baud));
    }
    return words;
}

} // namespace

run_context run_watch() {
    run_context watch;
    watch.flag = &interrupt_attention;
    watch.look = take_look;
    watch.rows = &attention_rows;
    watch.stopped = stopped;
    watch.note = note;
    watch.notes_end = end_notes;
    watch.while_waiting = while_waiting;
    watch.input_waits = input_waits;
    watch.input_blocks = input_blocks;
    return watch;
}

bool run_watch_prepare(const picture_to_convert& picture, const run_context& context, std::int32_t baud,
                       std::string* error) {
    switch (conversion_prepare(picture, context, error)) {
    case prepare_result::done:
        return true;
    case prepare_result::input_failed:
        return false;
    case prepare_result::over_budget:
        break;
    }
    const pixel_rows_choice& choice = pixel_rows_chosen(picture.rows);
    const width_hint hint = find_width(picture, choice.smallest_bytes, context);
    *error = over_budget_message(choice, baud) + hint_words(hint, choice, baud);
    return false;
}
