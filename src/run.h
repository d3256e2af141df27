// SPDX-License-Identifier: MIT
// The conversion run: a single pass over the picture's
// rows that sends each row as its difference from the row above, writes a
// line record whenever that difference changes, and counts the rows where it
// repeats. The stream's layout is in stream_format.h.
//
// The run takes a picture and writes bytes to the sink its caller hands it;
// where those bytes go, and what is said about them, is its callers'
// business (send.h, info.h): it hears of stops and tells how far it is only
// through the run context its caller hands it, and words nothing that names
// an option.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "conversion/pixel_rows.h"
#include "line/byte_sink.h"
#include "portable_map/pbm.h"

enum class conversion_result { done, input_failed, output_failed, interrupted };

// How far a conversion got.
struct conversion_figures {
    std::int32_t rows = 0;    // rows taken from the picture and sent
    std::int64_t records = 0; // records that draw a line; the other rows repeat one
    // The picture's row source ran out of memory (input_failed): the
    // reason is CONVERSION_OUT_OF_MEMORY, not conversion_input_error.
    bool out_of_memory = false;
};

// Why a conversion that ran out of memory failed, as one line. Running out
// of memory is a failure like any other: one line, the stream closed, no
// abort.
constexpr const char* CONVERSION_OUT_OF_MEMORY = "out of memory";

// What the program hands down for a run, gathered in one place: where the
// stream goes, and every hook through which the run and the modules under
// it (the input, the output, the serial line) stop, wait and tell how far
// they are. The run knows no sender, no signal and no progress line
// (run_watch.h makes graster's). Every hook may be left null: a run that
// never stops and tells nothing.
struct run_context {
    // Where the stream goes: the sink convert_picture writes to.
    byte_sink* sink = nullptr;
    // Looked at before every row: while it holds 0 the rows go on without a
    // call; otherwise `look` is asked, and true stops the run (interrupted).
    const std::atomic<int>* flag = nullptr;
    bool (*look)(void* context) = nullptr;
    // The rows sent so far, written before every row, for a look taken
    // while a read waits.
    std::int32_t* rows = nullptr;
    // Whether a read that failed was given up for a stop: then the run was
    // interrupted, not failed.
    bool (*stopped)(void* context) = nullptr;
    // How far the choice of a held picture's dots is ("choosing dots: pass
    // 2 of 5"), and the end of those notes.
    void (*note)(void* context, const char* text) = nullptr;
    void (*notes_end)(void* context) = nullptr;
    // The look of a wait on the way out (a write interrupted by a signal, a
    // serial line's full queue, its drain), for whoever opens the output.
    void (*while_waiting)(void* context) = nullptr;
    // A read of the picture's file that waits (input.h's wait hooks):
    // whether to read on after an interruption, and each read's start
    // (true) and end (false).
    bool (*input_waits)(void* context) = nullptr;
    void (*input_blocks)(void* context, bool blocking) = nullptr;
    void* context = nullptr;
};

// How a picture becomes the rows the run sends.
struct conversion_settings {
    // How a picture becomes black and white rows of at most MAX_WIDTH.
    pixel_rows_settings picture;
    // A PBM picture is black and white already: its rows go straight to the
    // stream (raw rows as they arrive, packed), without `picture`. Cleared
    // when the settings ask for a change that a PBM picture takes too.
    bool pbm_straight = true;
};

// The picture to convert, its header read: what the run takes, and with it
// everyone who sends the run's stream or counts it.
struct picture_to_convert {
    pm_file* file = nullptr;
    // Any picture, made black and white; null for a PBM picture whose rows
    // come straight from `file` in `format`.
    pixel_rows* rows = nullptr;
    std::int32_t width = 0; // at most MAX_WIDTH
    std::int32_t height = 0;
    int format = 0;
    // How it was opened, to open it again at another width: the settings,
    // and the name of the file where it can be read again (a regular file;
    // null for standard input, a pipe or a stream).
    conversion_settings settings;
    const char* input = nullptr;
};

// Opens the picture named `input` ("-": standard input), its reads waiting
// through `context`'s input hooks, and reads its header. False with a one-line reason in `*error` for a picture that
// cannot be taken: unopenable (`picture->file` is then null), unreadable,
// not a picture, corrupt, or too wide. Either way conversion_close is to
// be called after, and `picture->file`, when there is one, names the
// picture in messages (pm_display_name). A read that gave up its wait for a
// stop signal fails too: interrupt_signal() tells.
bool conversion_open(const char* input, const conversion_settings& settings, const run_context& context,
                     picture_to_convert* picture, std::string* error);

// The same for a picture on a stream already open, such as one in memory
// (pm_open_memory); conversion_close closes it.
bool conversion_open_stream(pm_file* file, const conversion_settings& settings, picture_to_convert* picture,
                            std::string* error);

// For a picture over its budget (conversion_prepare said over_budget): the
// same picture as --fit=WIDTH would make it, its other settings as they
// were but the budget `max_bytes`, into `*trial`, to be prepared and
// closed as any other. Read again where it can be (`picture.input`), else
// scaled from the picture held over the budget
// (pixel_rows_settings::keep_over_budget), a file read again waiting
// through `context` as conversion_open does. False with a one-line reason.
bool conversion_open_at_width(const picture_to_convert& picture, std::int32_t width, std::int64_t max_bytes,
                              const run_context& context, picture_to_convert* trial, std::string* error);

// Frees what conversion_open took and closes the picture's stream.
void conversion_close(picture_to_convert* picture);

// For a picture held whole (the wire dither, a budget): reads it and
// chooses its dots, before the first byte of the stream, telling how far
// the choice is through `context`. input_failed with a one-line reason in
// `*error` when the picture fails (or memory runs out); over_budget when no
// stream fits the budget (pixel_rows_chosen says what the smallest is, for
// the caller to word). done at once for other pictures.
prepare_result conversion_prepare(const picture_to_convert& picture, const run_context& context, std::string* error);

// Writes the whole stream for the picture to `context.sink`.
// When a row cannot be read, or the context stops the run (asked before
// every row its flag is raised), the stream is still finished (pending count
// byte, closing sequences), so that the terminal leaves raster mode;
// conversion_input_error says why a row failed. Stops early once the sink
// fails. `figures`, when not null, gets how far it got.
conversion_result convert_picture(const picture_to_convert& picture, const run_context& context,
                                  conversion_figures* figures = nullptr);

// How many pages or frames the picture has: counted where the settings
// asked (pixel_rows_settings::count_pages); a PBM taken straight has one.
picture_pages conversion_pages(const picture_to_convert& picture);

// Why the picture's last row could not be read, as one line.
const char* conversion_input_error(const picture_to_convert& picture);

// After a whole conversion: the damage the picture's library met and
// recovered from with the picture whole ("warning: ..."), which the program
// prints as it exits with success; null where there was none.
const char* conversion_warning(const picture_to_convert& picture);
