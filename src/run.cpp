// SPDX-License-Identifier: MIT
#include "run.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <utility>

#include "input/input.h"
#include "stream/line_encoder.h"
#include "stream/stream_format.h"
#include "stream/stream_writer.h"

namespace {

// ROW_CAPACITY rounded up to a whole number of the widest steps a compiler
// takes through bytes (16 at a time on the common machines).
constexpr std::size_t ROW_SPAN = (ROW_CAPACITY + 15) / 16 * 16;
// The rows are held in LINE_SPAN bytes, so that the difference map is coded
// where it lies (line_encoder.h).
static_assert(ROW_SPAN <= LINE_SPAN);

// Fills `current_row` with the next row, packed, its pad bits clear: the
// one row source of the run. Every picture's rows come packed: a PBM's
// straight from its reader (raw rows as they arrive), any other picture's
// from its dither.
bool read_current_row(const picture_to_convert& picture, std::span<std::uint8_t, ROW_CAPACITY> current_row) {
    return picture.rows != nullptr ? pixel_rows_next(picture.rows, current_row)
                                   : pbm_read_row_packed(picture.file, current_row, picture.width, picture.format);
}

// read_current_row, and false where the row source runs out of memory:
// only a held picture not prepared before the run (conversion_prepare)
// allocates here, but whatever happens the stream is still closed.
bool read_current_row_or_note(const picture_to_convert& picture, std::span<std::uint8_t, ROW_CAPACITY> current_row,
                              bool* out_of_memory) {
    try {
        return read_current_row(picture, current_row);
    } catch (const std::bad_alloc&) {
        *out_of_memory = true;
        return false;
    }
}

} // namespace

conversion_result convert_picture(const picture_to_convert& picture_given, const run_context& run,
                                  conversion_figures* figures) {
    // A copy of its own, which nothing the loop writes can touch: the row
    // loop keeps the picture's fields at hand instead of reading them again
    // after every store.
    const picture_to_convert picture = picture_given;
    const std::int32_t width = picture.width;
    const std::int32_t height = picture.height;
    const std::int32_t bytes_per_row = (width + 7) / 8;
    const std::int32_t raster_width = bytes_per_row * 8;
    const auto row_bytes = static_cast<std::size_t>(bytes_per_row);

    // The rows are kept a little longer than ROW_CAPACITY, and zero past
    // the picture's bytes, so that the per-row passes below run a fixed
    // number of whole wide steps for every width. The row read and the row
    // above trade places after every row instead of being copied.
    std::array<std::uint8_t, LINE_SPAN> row_a{};
    std::array<std::uint8_t, LINE_SPAN> row_b{};
    std::span<std::uint8_t, LINE_SPAN> current_row = row_a;
    std::span<std::uint8_t, LINE_SPAN> previous_row = row_b;
    // The map just made and the last one sent trade places when a record
    // goes out, as the rows do.
    std::array<std::uint8_t, LINE_SPAN> map_a{};
    std::array<std::uint8_t, LINE_SPAN> map_b{};
    std::span<std::uint8_t, LINE_SPAN> difference_map = map_a;
    std::span<std::uint8_t, LINE_SPAN> last_sent_map = map_b;
    stream_writer stream;
    const std::span<std::uint8_t, CODING_SPAN> encoded_line = stream_coding(&stream);

    byte_sink* const sink = run.sink;
    stream_start(&stream, sink, height, raster_width);

    // The context's one flag, looked at before every row; a run watched by
    // nobody looks at a flag that is never raised.
    static const std::atomic<int> never{0};
    const std::atomic<int>& flag = run.flag != nullptr && run.look != nullptr ? *run.flag : never;
    std::int32_t unseen_rows = 0;
    std::int32_t& rows_seen = run.rows != nullptr ? *run.rows : unseen_rows;

    conversion_result result = conversion_result::done;
    bool out_of_memory = false;
    std::int32_t r = 0;
    for (; r < height; ++r) {
        // The slow side of the one flag: a tick, or a stop.
        rows_seen = r;
        if (flag.load(std::memory_order_relaxed) != 0 && run.look(run.context)) {
            result = conversion_result::interrupted;
            break;
        }
        if (!read_current_row_or_note(picture, current_row.first<ROW_CAPACITY>(), &out_of_memory)) {
            // A read that gave up its wait for a stop is a stop.
            const bool stopped = !out_of_memory && run.stopped != nullptr && run.stopped(run.context);
            result = stopped ? conversion_result::interrupted : conversion_result::input_failed;
            break;
        }
        // The difference map and its comparison with the last one sent in
        // one pass, which the compiler turns into wide operations.
        std::uint8_t differs = r == 0 ? 1 : 0;
        for (std::size_t i = 0; i < ROW_SPAN; ++i) {
            difference_map[i] = previous_row[i] ^ current_row[i];
            differs |= static_cast<std::uint8_t>(difference_map[i] ^ last_sent_map[i]);
        }
        if (differs != 0) {
            std::swap(difference_map, last_sent_map);
            stream_record(&stream, encode_line_in_place(last_sent_map, row_bytes, encoded_line));
        } else {
            stream_repeat(&stream);
        }
        std::swap(current_row, previous_row);
        if (sink->failed) {
            result = conversion_result::output_failed;
            ++r;
            break;
        }
    }
    if (result != conversion_result::output_failed) {
        stream_finish(&stream);
    }
    if (figures != nullptr) {
        *figures = {r, stream.records, out_of_memory};
    }
    return result;
}

namespace {

// Whether the picture named `input` can be read again from the start, as
// the same bytes: a regular file, not standard input or a pipe.
bool can_read_again(const char* input) {
    struct stat status {};
    return std::strcmp(input, "-") != 0 && stat(input, &status) == 0 && S_ISREG(status.st_mode);
}

// The picture's header read, and every step of its conversion prepared.
bool open_rows(const conversion_settings& settings, picture_to_convert* picture, std::string* error) {
    const picture_format* format = picture_sniff(picture->file);
    if (picture_is_pbm(format) && settings.pbm_straight) {
        if (!pbm_read_header(picture->file, &picture->width, &picture->height, &picture->format)) {
            *error = pm_last_error(picture->file);
            return false;
        }
        return true;
    }
    try {
        return pixel_rows_open(picture->file, format, settings.picture, &picture->rows, &picture->width,
                               &picture->height, error);
    } catch (const std::bad_alloc&) {
        // What the reader or the steps had taken stays taken until the
        // program ends, which it is about to.
        picture->rows = nullptr;
        *error = "out of memory preparing the picture's conversion";
        return false;
    }
}

// The picture on `file`, to be read again by the name `input` (null where
// it cannot be): a picture over its budget that cannot be read again keeps
// what it held, to try other widths on.
bool open_on(pm_file* file, const char* input, const conversion_settings& settings, picture_to_convert* picture,
             std::string* error) {
    *picture = {};
    picture->file = file;
    picture->input = input;
    picture->settings = settings;
    picture->settings.picture.keep_over_budget = input == nullptr && settings.picture.max_bytes > 0;
    if (!open_rows(picture->settings, picture, error)) {
        return false;
    }
    if (picture->width > MAX_WIDTH) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "picture is %d pixels wide; the terminal's raster holds at most %d; --fit scales it down",
                      picture->width, MAX_WIDTH);
        *error = message;
        return false;
    }
    return true;
}

} // namespace

bool conversion_open(const char* input, const conversion_settings& settings, const run_context& context,
                     picture_to_convert* picture, std::string* error) {
    *picture = {};
    int open_error = 0;
    pm_file* file = pm_open_file(input, &open_error, {context.input_waits, context.input_blocks, context.context});
    if (file == nullptr) {
        *error = std::strerror(open_error);
        return false;
    }
    // Only a budget may want the picture again (a stat the plain
    // conversion need not pay for).
    const bool again = settings.picture.max_bytes > 0 && can_read_again(input);
    return open_on(file, again ? input : nullptr, settings, picture, error);
}

bool conversion_open_stream(pm_file* file, const conversion_settings& settings, picture_to_convert* picture,
                            std::string* error) {
    return open_on(file, nullptr, settings, picture, error);
}

bool conversion_open_at_width(const picture_to_convert& picture, std::int32_t width, std::int64_t max_bytes,
                              const run_context& context, picture_to_convert* trial, std::string* error) {
    conversion_settings settings = picture.settings;
    settings.pbm_straight = false;
    settings.picture.fit = true;
    settings.picture.fit_width = width;
    settings.picture.fit_height = 0;
    settings.picture.max_bytes = max_bytes;
    settings.picture.count_pages = false;
    settings.picture.keep_over_budget = false;
    if (picture.input != nullptr) {
        return conversion_open(picture.input, settings, context, trial, error);
    }
    *trial = {};
    trial->settings = settings;
    try {
        return pixel_rows_open_kept(picture.rows, settings.picture, &trial->rows, &trial->width, &trial->height, error);
    } catch (const std::bad_alloc&) {
        trial->rows = nullptr;
        *error = CONVERSION_OUT_OF_MEMORY;
        return false;
    }
}

void conversion_close(picture_to_convert* picture) {
    pixel_rows_close(picture->rows);
    if (picture->file != nullptr) {
        pm_close(picture->file);
    }
    *picture = {};
}

namespace {

void tell(const run_context& run, const char* text) {
    if (run.note != nullptr) {
        run.note(run.context, text);
    }
}

void end_notes(const run_context& run) {
    if (run.notes_end != nullptr) {
        run.notes_end(run.context);
    }
}

void tell_run(void* context, const char* text) {
    tell(*static_cast<const run_context*>(context), text);
}

} // namespace

prepare_result conversion_prepare(const picture_to_convert& picture, const run_context& run, std::string* error) {
    if (picture.rows == nullptr) {
        return prepare_result::done;
    }
    prepare_result prepared = prepare_result::input_failed;
    run_context told = run; // the context the notes are handed
    try {
        prepared = pixel_rows_prepare(picture.rows, tell_run, &told);
    } catch (const std::bad_alloc&) {
        end_notes(run);
        char message[160];
        std::snprintf(message, sizeof message,
                      "out of memory holding the picture (%" PRId32 " x %" PRId32 ") to choose its dots", picture.width,
                      picture.height);
        *error = message;
        return prepare_result::input_failed;
    }
    end_notes(run);
    if (prepared == prepare_result::input_failed) {
        *error = pixel_rows_error(picture.rows);
    }
    return prepared;
}

const char* conversion_warning(const picture_to_convert& picture) {
    return picture.rows != nullptr ? pixel_rows_warning(picture.rows) : nullptr;
}

const char* conversion_input_error(const picture_to_convert& picture) {
    return picture.rows != nullptr ? pixel_rows_error(picture.rows) : pm_last_error(picture.file);
}

picture_pages conversion_pages(const picture_to_convert& picture) {
    return picture.rows != nullptr ? pixel_rows_pages(picture.rows) : picture_pages{};
}
