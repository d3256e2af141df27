// SPDX-License-Identifier: MIT
#include "info.h"

#include <cinttypes>
#include <cstdio>

#include "line/output.h"
#include "line/serial_line.h"
#include "program.h"

int show_picture_info(const picture_to_convert& picture, std::int32_t baud) {
    output_open(nullptr);
    conversion_figures figures;
    const conversion_result result = convert_picture(picture, &figures);
    output_flush();
    if (result == conversion_result::input_failed) {
        program_report(pm_display_name(picture.file), conversion_input_error(picture));
        return PROGRAM_EXIT_FAILURE;
    }
    const std::uint64_t bytes = output_bytes_sent();
    const double seconds = static_cast<double>(bytes) * WIRE_BITS_PER_BYTE / baud;
    char figures_text[400];
    std::snprintf(figures_text, sizeof figures_text,
                  "width: %" PRId32 "\n"
                  "height: %" PRId32 "\n"
                  "raster width: %" PRId32 "\n"
                  "records: %" PRId64 "\n"
                  "repeated lines: %" PRId64 "\n"
                  "stream bytes: %" PRIu64 "\n"
                  "baud: %" PRId32 "\n"
                  "seconds on the wire: %.1f\n",
                  picture.width, picture.height, (picture.width + 7) / 8 * 8, figures.records,
                  figures.rows - figures.records, bytes, baud, seconds);
    program_open_output();
    output_text(figures_text);
    return program_finish_output() ? 0 : PROGRAM_EXIT_FAILURE;
}
