// SPDX-License-Identifier: MIT
#include "info.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "line/interrupt.h"
#include "line/output.h"
#include "line/serial_line.h"
#include "program.h"
#include "run_watch.h"

// Runs the whole conversion into a byte counter instead of the caller's sink, then works out the
// time on the wire from the count and prints the held picture's dither text before the figures.
int show_picture_info(const picture_to_convert& picture, std::int32_t page, std::int32_t baud,
                      const run_context& context) {
    std::string error;
    if (!run_watch_prepare(picture, context, baud, &error)) {
        program_report(pm_display_name(picture.file), error.c_str());
        return PROGRAM_EXIT_FAILURE;
    }
    // The stream counted, nothing written.
    byte_count count;
    byte_count_open(&count);
    // The context is copied so that only this run's sink changes: the conversion's bytes go to the
    // counter, and the caller's context keeps its own sink.
    run_context run = context;
    run.sink = &count.sink;
    conversion_figures figures;
    const conversion_result result = convert_picture(picture, run, &figures);
    if (result == conversion_result::input_failed) {
        program_report(pm_display_name(picture.file),
                       figures.out_of_memory ? CONVERSION_OUT_OF_MEMORY : conversion_input_error(picture));
        return PROGRAM_EXIT_FAILURE;
    }
    // A stop during the conversion leaves no figures, and the exit status comes from the signal
    // that was caught.
    if (result == conversion_result::interrupted) {
        program_report(nullptr, "interrupted; no figures");
        return interrupt_exit_status(interrupt_signal());
    }
    // The total hands over the bytes still in the counter's buffer, so bytes never flushed by a
    // full buffer are counted too.
    const std::uint64_t bytes = byte_count_total(&count);
    const double seconds = static_cast<double>(bytes) * WIRE_BITS_PER_BYTE / baud;
    // A held picture's dither, as chosen.
    std::string dither;
    if (picture.rows != nullptr && pixel_rows_chosen(picture.rows).held) {
        const pixel_rows_choice& choice = pixel_rows_chosen(picture.rows);
        char text[120];
        std::snprintf(text, sizeof text, "dither: %s\n", choice.method);
        dither = text;
        if (choice.looked && choice.pixels > 0) {
            // Whole percents that add up to 100.
            const auto drawn = static_cast<int>((choice.drawn_pixels * 100 + choice.pixels / 2) / choice.pixels);
            std::snprintf(text, sizeof text, "text and lines: %d %%\ntone: %d %%\n", drawn, 100 - drawn);
            dither += text;
        }
        if (choice.has_lambda) {
            std::snprintf(text, sizeof text, "lambda: %.3g\n", choice.lambda);
            dither += text;
        }
    }
    // The stretch line is added whether or not the picture was held.
    if (picture.rows != nullptr && pixel_rows_stretch(picture.rows) != nullptr) {
        dither += pixel_rows_stretch(picture.rows);
        dither += '\n';
    }
    const picture_pages pages = conversion_pages(picture);
    char figures_text[500];
    std::snprintf(figures_text, sizeof figures_text,
                  "%s: %" PRId32 " of %" PRId32 "%s\n"
                  "width: %" PRId32 "\n"
                  "height: %" PRId32 "\n"
                  "raster width: %" PRId32 "\n"
                  "records: %" PRId64 "\n"
                  "repeated lines: %" PRId64 "\n"
                  "stream bytes: %" PRIu64 "\n"
                  "baud: %" PRId32 "\n"
                  "seconds on the wire: %.1f\n",
                  pages.kind, page, pages.count, pages.at_least ? " or more" : "",
                  picture.width, picture.height, (picture.width + 7) / 8 * 8, figures.records,
                  figures.rows - figures.records, bytes, baud, seconds);
    byte_sink* out = program_open_output();
    sink_text(out, dither);
    sink_text(out, figures_text);
    // The conversion's warning is reported only after the figures have been written out
    // successfully.
    if (!program_finish_output()) {
        return PROGRAM_EXIT_FAILURE;
    }
    if (conversion_warning(picture) != nullptr) {
        program_report(pm_display_name(picture.file), conversion_warning(picture));
    }
    return 0;
}
