// SPDX-License-Identifier: MIT
// libjpeg's operations as graster uses them, through one table. Where the
// build loads the library at run time (GRASTER_JPEG_AT_RUN_TIME, Linux), it
// is opened when the first JPEG needs it, so that every other picture starts
// without the cost of loading it. Elsewhere the table holds the linked
// functions.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <jpeglib.h>

struct jpeg_library {
    decltype(&::jpeg_std_error) std_error;
    decltype(&::jpeg_CreateDecompress) create_decompress; // what jpeg_create_decompress stands for
    decltype(&::jpeg_destroy_decompress) destroy_decompress;
    decltype(&::jpeg_save_markers) save_markers;
    decltype(&::jpeg_read_header) read_header;
    decltype(&::jpeg_calc_output_dimensions) calc_output_dimensions;
    decltype(&::jpeg_has_multiple_scans) has_multiple_scans;
    decltype(&::jpeg_start_decompress) start_decompress;
    decltype(&::jpeg_read_scanlines) read_scanlines;
    decltype(&::jpeg_resync_to_restart) resync_to_restart;
};

// The library, opened at the first call. Null with a one-line reason in
// `*error` when it cannot be loaded.
const jpeg_library* jpeg_library_get(std::string* error);
