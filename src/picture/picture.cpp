// SPDX-License-Identifier: MIT
#include "picture/picture.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if GRASTER_HAVE_PNG
#include "picture/png_reader.h"
#endif
#if GRASTER_HAVE_JPEG
#include "picture/jpeg_reader.h"
#endif
#if GRASTER_HAVE_PNM_SOURCE
#include "picture/pnm_source.h"
#endif

namespace {

constexpr std::uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Start of image, then the first marker's FF.
constexpr std::uint8_t JPEG_SIGNATURE[] = {0xFF, 0xD8, 0xFF};

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature) {
    return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

std::string too_large(std::int32_t width, std::int32_t height) {
    char text[80];
    std::snprintf(text, sizeof text, "picture is too large: %d x %d", width, height);
    return text;
}

[[maybe_unused]] std::string not_built_in(const char* format) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "a %s picture, and this graster was built without %s support; convert it to PNM first", format,
                  format);
    return text;
}

} // namespace

// A PBM through the classic reader, which every build has; 1 (black) in the
// file becomes sample 0 here.
struct pbm_source {
    pm_file* file = nullptr;
    std::int32_t width = 0;
    int format = 0;
    std::uint8_t* pixels = nullptr;
};

struct picture_reader {
    picture_format format = picture_format::unknown;
    std::int32_t height = 0;
    std::int32_t rows_read = 0;
    bool failed = false; // a row failed: the rest cannot be trusted
    pbm_source pbm;
#if GRASTER_HAVE_PNM_SOURCE
    pnm_source* pnm = nullptr;
#endif
#if GRASTER_HAVE_PNG
    png_reader* png = nullptr;
#endif
#if GRASTER_HAVE_JPEG
    jpeg_reader* jpeg = nullptr;
#endif
};

picture_format picture_sniff(pm_file* file) {
    std::array<std::uint8_t, sizeof PNG_SIGNATURE> first{};
    std::size_t got = 0;
    if (!pm_peek(file, first, &got)) {
        return picture_format::unknown;
    }
    const std::span<const std::uint8_t> bytes(first.data(), got);
    if (starts_with(bytes, PNG_SIGNATURE)) {
        return picture_format::png;
    }
    if (starts_with(bytes, JPEG_SIGNATURE)) {
        return picture_format::jpeg;
    }
    if (got >= 2 && bytes[0] == 'P') {
        switch (bytes[1]) {
        case '1':
        case '4':
            return picture_format::pbm;
        case '2':
        case '3':
        case '5':
        case '6':
        case '7':
            return picture_format::pnm;
        default:
            break;
        }
    }
    return picture_format::unknown;
}

namespace {

[[maybe_unused]] bool open_pbm(pm_file* file, picture_reader* reader, picture_info* info, std::string* error) {
    pbm_source& pbm = reader->pbm;
    std::int32_t height = 0;
    if (!pbm_read_header(file, &pbm.width, &height, &pbm.format)) {
        *error = pm_last_error(file);
        return false;
    }
    if (pbm.width > PICTURE_MAX_WIDTH) {
        *error = too_large(pbm.width, height);
        return false;
    }
    pbm.file = file;
    pbm.pixels = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(pbm.width) + 1));
    if (pbm.pixels == nullptr) {
        *error = "out of memory";
        return false;
    }
    info->width = pbm.width;
    info->height = height;
    info->channels = 1;
    info->maxval = 1;
    info->transfer = transfer_curve::srgb;
    info->gamma_1e5 = 0;
    info->bilevel = true;
    info->format_name = "PBM";
    return true;
}

bool read_pbm_row(pbm_source* pbm, std::span<std::uint16_t> samples, std::string* error) {
    const auto width = static_cast<std::size_t>(pbm->width);
    if (!pbm_read_row(pbm->file, std::span(pbm->pixels, width), pbm->width, pbm->format)) {
        *error = pm_last_error(pbm->file);
        return false;
    }
    for (std::size_t x = 0; x < width; ++x) {
        samples[x] = static_cast<std::uint16_t>(1 - pbm->pixels[x]);
    }
    return true;
}

bool open_reader(pm_file* file, picture_format format, [[maybe_unused]] const picture_options& options,
                 picture_reader* reader, picture_info* info, std::string* error) {
    switch (format) {
    case picture_format::pbm:
#if GRASTER_HAVE_PNM_SOURCE
        return pnm_source_open(file, &reader->pnm, info, error);
#else
        return open_pbm(file, reader, info, error);
#endif
    case picture_format::pnm:
#if GRASTER_HAVE_PNM_SOURCE
        return pnm_source_open(file, &reader->pnm, info, error);
#else
        *error = "a PGM, PPM or PAM picture, and this graster reads only PBM";
        return false;
#endif
    case picture_format::png:
#if GRASTER_HAVE_PNG
        return png_reader_open(file, options, &reader->png, info, error);
#else
        *error = not_built_in("PNG");
        return false;
#endif
    case picture_format::jpeg:
#if GRASTER_HAVE_JPEG
        return jpeg_reader_open(file, options, &reader->jpeg, info, error);
#else
        *error = not_built_in("JPEG");
        return false;
#endif
    case picture_format::unknown:
        break;
    }
    *error = "not a picture graster reads (PBM, PGM, PPM, PAM, PNG or JPEG)";
    return false;
}

} // namespace

bool picture_open(pm_file* file, picture_format format, const picture_options& options, picture_reader** reader,
                  picture_info* info, std::string* error) {
    auto* opened = new (std::nothrow) picture_reader;
    if (opened == nullptr) {
        *error = "out of memory";
        return false;
    }
    opened->format = format;
    if (!open_reader(file, format, options, opened, info, error)) {
        picture_close(opened);
        return false;
    }
    opened->height = info->height;
    *reader = opened;
    return true;
}

namespace {

bool read_row(picture_reader* reader, std::span<std::uint16_t> samples, std::string* error) {
#if GRASTER_HAVE_PNM_SOURCE
    if (reader->pnm != nullptr) {
        return pnm_source_read_row(reader->pnm, samples, error);
    }
#endif
#if GRASTER_HAVE_PNG
    if (reader->png != nullptr) {
        return png_reader_read_row(reader->png, samples, error);
    }
#endif
#if GRASTER_HAVE_JPEG
    if (reader->jpeg != nullptr) {
        return jpeg_reader_read_row(reader->jpeg, samples, error);
    }
#endif
    return read_pbm_row(&reader->pbm, samples, error);
}

} // namespace

bool picture_read_row(picture_reader* reader, std::span<std::uint16_t> samples, std::string* error) {
    // A file may hold more after the picture (several PBM pictures, say):
    // the reader never hands out what lies past its last row.
    if (reader->failed || reader->rows_read >= reader->height) {
        *error = reader->failed ? "the picture failed before" : "no rows left in the picture";
        return false;
    }
    if (!read_row(reader, samples, error)) {
        reader->failed = true;
        return false;
    }
    ++reader->rows_read;
    return true;
}

void picture_close(picture_reader* reader) {
    if (reader == nullptr) {
        return;
    }
#if GRASTER_HAVE_PNM_SOURCE
    pnm_source_close(reader->pnm);
#endif
#if GRASTER_HAVE_PNG
    png_reader_close(reader->png);
#endif
#if GRASTER_HAVE_JPEG
    jpeg_reader_close(reader->jpeg);
#endif
    std::free(reader->pbm.pixels);
    delete reader;
}
