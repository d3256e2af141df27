// SPDX-License-Identifier: MIT
// The portable-map family reader (pnm.h) on arbitrary bytes: the header,
// then every row. A header read must be a consistent one; every row must
// either read with each sample at most maxval or fail with a one-line
// printable message, as must a failed header. A picture read whole is then
// written again in its other form (plain for raw, raw for plain; a PAM as
// PGM or PPM where its tuple has one) and read back: both readings must
// agree sample for sample. A PBM is also read by the PBM reader, whose
// pixels must be the samples inverted.
//
// Build and run (from the top folder; new inputs go to the scratch corpus):
//   cmake --preset fuzz && cmake --build --preset fuzz --target pnm_reader_fuzzer
//   mkdir -p build/fuzz/corpus-pnm_reader
//   build/fuzz/fuzz/pnm_reader_fuzzer -max_total_time=60 build/fuzz/corpus-pnm_reader fuzz/corpus/pnm_reader_fuzzer
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "portable_map/pnm.h"
#include "test_support.h"

namespace {

// The reader takes any width, but a row buffer for each is not worth it here.
constexpr std::size_t ROW_SAMPLES_BOUND = 1 << 16;

// Every row of width 1 or more takes at least one input byte, so only width-0
// pictures can go on for long: two billion empty rows are a valid picture.
constexpr std::int32_t EMPTY_ROWS_BOUND = 1 << 12;

// Pictures up to this many samples are kept and read again in the other form.
constexpr std::size_t KEPT_SAMPLES_BOUND = 1 << 16;

void check_message(std::string_view message) {
    if (!is_one_printable_line(message)) {
        std::abort();
    }
}

int tuple_depth(pam_tuple tuple) {
    switch (tuple) {
    case pam_tuple::blackandwhite:
    case pam_tuple::grayscale:
        return 1;
    case pam_tuple::blackandwhite_alpha:
    case pam_tuple::grayscale_alpha:
        return 2;
    case pam_tuple::rgb:
        return 3;
    case pam_tuple::rgb_alpha:
        return 4;
    }
    return 0;
}

void check_header(const pnm_header& h) {
    const bool pbm = h.format == PBM_FORMAT_PLAIN || h.format == PBM_FORMAT_RAW;
    const bool bilevel = h.tuple == pam_tuple::blackandwhite || h.tuple == pam_tuple::blackandwhite_alpha;
    if (h.width < 0 || h.height < 0 || h.maxval < 1 || h.maxval > PNM_MAXVAL_MAX || h.depth != tuple_depth(h.tuple) ||
        (pbm && (h.maxval != 1 || h.tuple != pam_tuple::blackandwhite)) || (bilevel && h.maxval != 1) ||
        h.format < PBM_FORMAT_PLAIN || h.format > PAM_FORMAT) {
        std::abort();
    }
}

// Reads every row of the picture on `file`; keeps them in `kept` while the
// picture is small enough. True when every row was read.
bool read_rows(input_file* file, const pnm_header& h, std::vector<std::uint16_t>* kept) {
    std::vector<std::uint16_t> row(static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.depth));
    for (std::int32_t r = 0; r < h.height; ++r) {
        if (!pnm_read_row(file, h, row)) {
            check_message(input_last_error(file));
            return false;
        }
        for (const std::uint16_t sample : row) {
            if (sample > h.maxval) {
                std::abort();
            }
        }
        if (kept->size() + row.size() <= KEPT_SAMPLES_BOUND) {
            kept->insert(kept->end(), row.begin(), row.end());
        }
    }
    return true;
}

// The same picture in its other form, or "" where it has none here.
std::string other_form(const pnm_header& h, const std::vector<std::uint16_t>& samples) {
    if (h.format == PBM_FORMAT_PLAIN || h.format == PBM_FORMAT_RAW) {
        picture rows(static_cast<std::size_t>(h.height));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::int32_t x = 0; x < h.width; ++x) {
                rows[r].push_back(static_cast<std::uint8_t>(
                    1 - samples[r * static_cast<std::size_t>(h.width) + static_cast<std::size_t>(x)]));
            }
        }
        return h.format == PBM_FORMAT_PLAIN ? raw_pbm(rows, h.width) : plain_pbm(rows, h.width);
    }
    int format = 0;
    switch (h.format) {
    case PGM_FORMAT_PLAIN:
        format = PGM_FORMAT_RAW;
        break;
    case PGM_FORMAT_RAW:
        format = PGM_FORMAT_PLAIN;
        break;
    case PPM_FORMAT_PLAIN:
        format = PPM_FORMAT_RAW;
        break;
    case PPM_FORMAT_RAW:
        format = PPM_FORMAT_PLAIN;
        break;
    default:
        if (h.tuple == pam_tuple::grayscale) {
            format = PGM_FORMAT_PLAIN;
        } else if (h.tuple == pam_tuple::rgb) {
            format = PPM_FORMAT_PLAIN;
        } else {
            return "";
        }
    }
    return pnm_picture(format, h.width, h.height, h.depth, h.maxval, samples);
}

void check_other_form(const pnm_header& h, const std::vector<std::uint16_t>& samples) {
    const std::string text = other_form(h, samples);
    if (text.empty()) {
        return;
    }
    input_file* file =
        input_open_memory(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), "other form");
    pnm_header again;
    std::vector<std::uint16_t> read_again;
    if (!pnm_read_header(file, &again) || again.width != h.width || again.height != h.height ||
        again.maxval != h.maxval || again.depth != h.depth || !read_rows(file, again, &read_again) ||
        read_again != samples) {
        std::abort();
    }
    input_close(file);
}

// The PBM reader's pixels (1 black) against the samples (1 white).
void check_pbm_reader(std::span<const std::uint8_t> input, const pnm_header& h,
                      const std::vector<std::uint16_t>& samples) {
    input_file* file = input_open_memory(input, "fuzz input");
    std::int32_t width = 0;
    std::int32_t height = 0;
    int format = 0;
    if (!pbm_read_header(file, &width, &height, &format) || width != h.width || height != h.height) {
        std::abort();
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width));
    std::size_t k = 0;
    for (std::int32_t r = 0; r < height; ++r) {
        if (!pbm_read_row(file, pixels, width, format)) {
            std::abort();
        }
        for (const std::uint8_t pixel : pixels) {
            if (pixel != 1 - samples[k++]) {
                std::abort();
            }
        }
    }
    input_close(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    input_file* file = input_open_memory(input, "fuzz input");
    pnm_header h;
    if (!pnm_read_header(file, &h)) {
        check_message(input_last_error(file));
    } else {
        check_header(h);
        const std::size_t row_samples = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.depth);
        if (row_samples <= ROW_SAMPLES_BOUND && (h.width > 0 || h.height <= EMPTY_ROWS_BOUND)) {
            std::vector<std::uint16_t> samples;
            const bool whole = read_rows(file, h, &samples);
            if (whole && samples.size() == row_samples * static_cast<std::size_t>(h.height) &&
                h.height <= EMPTY_ROWS_BOUND) {
                check_other_form(h, samples);
                if (h.format == PBM_FORMAT_PLAIN || h.format == PBM_FORMAT_RAW) {
                    check_pbm_reader(input, h, samples);
                }
            }
        }
    }
    input_close(file);
    return 0;
}
