// SPDX-License-Identifier: MIT
#include "picture/pnm_reader.h"

#include <new>

#include "portable_map/pnm.h"

// The state that open hands out as a void pointer: the file, which close leaves open, and the
// parsed header, which pnm_read_row needs again for every row.
struct pnm_reader {
    input_file* file = nullptr;
    pnm_header header;
};

namespace {

const char* format_name(const pnm_header& header) {
    // Only the low byte of the format is looked at: the digits '1' and '4' name PBM, '2' and '5'
    // PGM, '3' and '6' PPM, and any other value falls to PAM.
    switch (header.format & 0xFF) {
    case '1':
    case '4':
        return "PBM";
    case '2':
    case '5':
        return "PGM";
    case '3':
    case '6':
        return "PPM";
    default:
        return "PAM";
    }
}

void* pnm_reader_open(input_file* file, const picture_options&, picture_info* info, std::string* error) {
    pnm_header header;
    if (!pnm_read_header(file, &header)) {
        *error = input_last_error(file);
        return nullptr;
    }
    // Signed in the header, never negative once read.
    if (!picture_width_fits(static_cast<std::uint64_t>(header.width), static_cast<std::uint64_t>(header.height),
                            error)) {
        return nullptr;
    }
    // With nothrow, a failed allocation becomes null and the "out of memory" line rather than an
    // exception.
    auto* opened = new (std::nothrow) pnm_reader{file, header};
    if (opened == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    info->width = header.width;
    info->height = header.height;
    info->channels = header.depth;
    info->maxval = header.maxval;
    // The header gives no transfer curve, so the rows are taken as sRGB and no gamma exponent is
    // set.
    info->transfer = transfer_curve::srgb;
    info->gamma_1e5 = 0;
    info->format_name = format_name(header);
    return opened;
}

bool pnm_reader_read_row(void* state, std::span<std::uint16_t> samples, std::string* error) {
    auto* reader = static_cast<pnm_reader*>(state);
    // Rows go straight into the caller's samples, with no conversion here.
    if (!pnm_read_row(reader->file, reader->header, samples)) {
        *error = input_last_error(reader->file);
        return false;
    }
    return true;
}

void pnm_reader_close(void* state) {
    delete static_cast<pnm_reader*>(state);
}

} // namespace

// Only open, read_row and close are given, so pages stays false and warning null: no page to
// choose, no warning to report.
const picture_reader_ops PNM_READER_OPS = {pnm_reader_open, pnm_reader_read_row, pnm_reader_close};
