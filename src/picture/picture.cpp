// SPDX-License-Identifier: MIT
#include "picture/picture.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "picture/pnm_source.h"

#if GRASTER_HAVE_PNG
#include "picture/png_reader.h"
#endif
#if GRASTER_HAVE_JPEG
#include "picture/jpeg_reader.h"
#endif
#if GRASTER_HAVE_WIC
#include "picture/wic_reader.h"
#endif

namespace {

constexpr std::uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Start of image, then the first marker's FF.
constexpr std::uint8_t JPEG_SIGNATURE[] = {0xFF, 0xD8, 0xFF};
constexpr std::uint8_t GIF_SIGNATURE[] = {'G', 'I', 'F', '8'};
constexpr std::uint8_t TIFF_LITTLE_SIGNATURE[] = {'I', 'I', 42, 0};
constexpr std::uint8_t TIFF_BIG_SIGNATURE[] = {'M', 'M', 0, 42};
constexpr std::uint8_t BMP_SIGNATURE[] = {'B', 'M'};
// "RIFF", the length, then "WEBP".
constexpr std::uint8_t RIFF_SIGNATURE[] = {'R', 'I', 'F', 'F'};
constexpr std::uint8_t WEBP_FORM[] = {'W', 'E', 'B', 'P'};
constexpr std::size_t WEBP_FORM_AT = 8;

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature) {
    return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

[[maybe_unused]] std::string not_built_in(const char* format) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "a %s picture, and this graster was built without %s support; convert it to PNM first", format,
                  format);
    return text;
}

} // namespace

struct picture_reader {
    picture_format format = picture_format::unknown;
    std::int32_t height = 0;
    std::int32_t rows_read = 0;
    bool failed = false; // a row failed: the rest cannot be trusted
    pnm_source* pnm = nullptr;
#if GRASTER_HAVE_PNG
    png_reader* png = nullptr;
#endif
#if GRASTER_HAVE_JPEG
    jpeg_reader* jpeg = nullptr;
#endif
#if GRASTER_HAVE_WIC
    wic_reader* wic = nullptr;
#endif
};

picture_format picture_sniff(pm_file* file) {
    std::array<std::uint8_t, WEBP_FORM_AT + sizeof WEBP_FORM> first{};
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
    if (starts_with(bytes, GIF_SIGNATURE)) {
        return picture_format::gif;
    }
    if (starts_with(bytes, TIFF_LITTLE_SIGNATURE) || starts_with(bytes, TIFF_BIG_SIGNATURE)) {
        return picture_format::tiff;
    }
    if (starts_with(bytes, BMP_SIGNATURE)) {
        return picture_format::bmp;
    }
    if (starts_with(bytes, RIFF_SIGNATURE) && bytes.size() >= WEBP_FORM_AT + sizeof WEBP_FORM &&
        starts_with(bytes.subspan(WEBP_FORM_AT), WEBP_FORM)) {
        return picture_format::webp;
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

#if GRASTER_HAVE_WIC
// The formats the system's codecs read.
bool wic_format_of(picture_format format, wic_format* wic) {
    switch (format) {
    case picture_format::png:
        *wic = wic_format::png;
        return true;
    case picture_format::jpeg:
        *wic = wic_format::jpeg;
        return true;
    case picture_format::gif:
        *wic = wic_format::gif;
        return true;
    case picture_format::tiff:
        *wic = wic_format::tiff;
        return true;
    case picture_format::bmp:
        *wic = wic_format::bmp;
        return true;
    case picture_format::webp:
        *wic = wic_format::webp;
        return true;
    default:
        return false;
    }
}
#endif

bool open_reader(pm_file* file, picture_format format, [[maybe_unused]] const picture_options& options,
                 picture_reader* reader, picture_info* info, std::string* error) {
#if GRASTER_HAVE_WIC
    if (wic_format wic{}; wic_format_of(format, &wic)) {
        return wic_reader_open(file, wic, options, &reader->wic, info, error);
    }
#endif
    switch (format) {
    case picture_format::pbm:
    case picture_format::pnm:
        return pnm_source_open(file, &reader->pnm, info, error);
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
    case picture_format::gif:
    case picture_format::tiff:
    case picture_format::bmp:
    case picture_format::webp:
    case picture_format::unknown:
        break;
    }
    std::array<std::uint8_t, 1> first{};
    std::size_t got = 0;
    if (!pm_peek(file, first, &got)) {
        *error = pm_last_error(file);
    } else {
        *error =
            got == 0 ? "empty input, not a picture" : "not a picture graster reads (PBM, PGM, PPM, PAM, PNG or JPEG)";
    }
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
    if (reader->pnm != nullptr) {
        return pnm_source_read_row(reader->pnm, samples, error);
    }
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
#if GRASTER_HAVE_WIC
    if (reader->wic != nullptr) {
        return wic_reader_read_row(reader->wic, samples, error);
    }
#endif
    *error = "no picture open";
    return false;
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
    pnm_source_close(reader->pnm);
#if GRASTER_HAVE_PNG
    png_reader_close(reader->png);
#endif
#if GRASTER_HAVE_JPEG
    jpeg_reader_close(reader->jpeg);
#endif
#if GRASTER_HAVE_WIC
    wic_reader_close(reader->wic);
#endif
    delete reader;
}
