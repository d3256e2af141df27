// SPDX-License-Identifier: MIT
#include "picture/picture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "picture/gif_reader.h"
#include "picture/jpeg_reader.h"
#include "picture/png_reader.h"
#include "picture/pnm_reader.h"
#include "picture/tiff_reader.h"
#include "picture/view.h"
#include "picture/webp_reader.h"
#include "picture/wic_reader.h"

namespace {

// Running out of memory in a reader's own steps, as the readers say it of
// their libraries.
constexpr const char* PICTURE_OUT_OF_MEMORY = "out of memory";

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view signature) {
    return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

bool sniff_pbm(std::span<const std::uint8_t> first) {
    return starts_with(first, "P1") || starts_with(first, "P4");
}

// PGM, PPM and PAM.
bool sniff_pnm(std::span<const std::uint8_t> first) {
    return first.size() >= 2 && first[0] == 'P' &&
           std::string_view("23567").find(static_cast<char>(first[1])) != std::string_view::npos;
}

bool sniff_png(std::span<const std::uint8_t> first) {
    return starts_with(first, "\x89PNG\r\n\x1A\n");
}

// Start of image, then the first marker's FF.
bool sniff_jpeg(std::span<const std::uint8_t> first) {
    return starts_with(first, "\xFF\xD8\xFF");
}

// A RIFF container holding WebP.
bool sniff_webp(std::span<const std::uint8_t> first) {
    return starts_with(first, "RIFF") && first.size() >= 12 && starts_with(first.subspan(8), "WEBP");
}

bool sniff_gif(std::span<const std::uint8_t> first) {
    return starts_with(first, "GIF87a") || starts_with(first, "GIF89a");
}

// Little- ("II") or big-endian ("MM"), then 42 (classic) or 43 (BigTIFF) in
// that order.
bool sniff_tiff(std::span<const std::uint8_t> first) {
    return starts_with(first, std::string_view("II*\0", 4)) || starts_with(first, std::string_view("MM\0*", 4)) ||
           starts_with(first, std::string_view("II+\0", 4)) || starts_with(first, std::string_view("MM\0+", 4));
}

#if GRASTER_HAVE_WIC
bool sniff_bmp(std::span<const std::uint8_t> first) {
    return starts_with(first, "BM");
}
#endif

// The system's codecs where this graster has them (Windows), else our own
// readers.
constexpr const picture_reader_ops* either(const picture_reader_ops* system, const picture_reader_ops* ours) {
    return system != nullptr ? system : ours;
}

// Every format graster knows, PBM first (picture_is_pbm).
constexpr picture_format FORMATS[] = {
    {"PBM", sniff_pbm, PNM_READER},
    {"PNM", sniff_pnm, PNM_READER},
    {"PNG", sniff_png, either(WIC_PNG_READER, PNG_READER)},
    {"JPEG", sniff_jpeg, either(WIC_JPEG_READER, JPEG_READER)},
    {"GIF", sniff_gif, either(WIC_GIF_READER, GIF_READER)},
    {"TIFF", sniff_tiff, either(WIC_TIFF_READER, TIFF_READER)},
#if GRASTER_HAVE_WIC
    {"BMP", sniff_bmp, WIC_BMP_READER},
#endif
    {"WebP", sniff_webp, either(WIC_WEBP_READER, WEBP_READER)},
};

// What the message for a picture no format knows lists.
#if GRASTER_HAVE_WIC
constexpr const char* FORMATS_READ = "PBM, PGM, PPM, PAM, PNG, JPEG, GIF, TIFF, BMP or WebP";
#else
constexpr const char* FORMATS_READ = "PBM, PGM, PPM, PAM, PNG, JPEG, GIF, TIFF or WebP";
#endif

std::string not_built_in(const char* format) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "a %s picture, and this graster was built without %s support; convert it to PNM first", format,
                  format);
    return text;
}

// Why a picture no format knows cannot be opened.
std::string not_a_picture(input_file* file) {
    std::array<std::uint8_t, 1> first{};
    std::size_t got = 0;
    if (!input_peek(file, first, &got)) {
        return input_last_error(file);
    }
    if (got == 0) {
        return "empty input, not a picture";
    }
    return std::string("not a picture graster reads (") + FORMATS_READ + ")";
}

} // namespace

struct picture_reader {
    const picture_reader_ops* ops = nullptr;
    void* state = nullptr;
    std::int32_t height = 0;
    std::int32_t rows_read = 0;
    bool failed = false; // a row failed: the rest cannot be trusted
    picture_view* view = nullptr; // the part and turn asked for, if any
    std::string note;
};

namespace {

bool read_source_row(void* context, std::span<std::uint16_t> samples, std::string* error) {
    const auto* reader = static_cast<const picture_reader*>(context);
    return reader->ops->read_row(reader->state, samples, error);
}

} // namespace

const picture_format* picture_sniff(input_file* file) {
    std::array<std::uint8_t, PICTURE_SNIFF_BYTES> first{};
    std::size_t got = 0;
    if (!input_peek(file, first, &got)) {
        return nullptr;
    }
    const std::span<const std::uint8_t> bytes(first.data(), got);
    for (const picture_format& format : FORMATS) {
        if (format.sniff(bytes)) {
            return &format;
        }
    }
    return nullptr;
}

bool picture_is_pbm(const picture_format* format) {
    return format == &FORMATS[0];
}

bool picture_open(input_file* file, const picture_format* format, const picture_options& options,
                  picture_reader** reader, picture_info* info, std::string* error) {
    if (format == nullptr) {
        *error = not_a_picture(file);
        return false;
    }
    if (format->reader == nullptr) {
        *error = not_built_in(format->name);
        return false;
    }
    if (options.page > 1 && !format->reader->pages) {
        *error = picture_no_such_page(options.page, 1, "page");
        return false;
    }
    auto* opened = new (std::nothrow) picture_reader;
    if (opened == nullptr) {
        *error = "out of memory";
        return false;
    }
    opened->ops = format->reader;
    try {
        opened->state = format->reader->open(file, options, info, error);
    } catch (const std::bad_alloc&) {
        // Out of memory in the reader's own steps (its libraries' are its
        // own errors). What it had taken stays taken: the program ends.
        opened->state = nullptr;
        *error = PICTURE_OUT_OF_MEMORY;
    }
    if (opened->state == nullptr) {
        delete opened;
        return false;
    }
    if (picture_view_wanted(options)) {
        const picture_info source = *info;
        opened->view = picture_view_open(source, options, info, &opened->note, error);
        if (opened->view == nullptr) {
            picture_close(opened);
            return false;
        }
    }
    opened->height = info->height;
    *reader = opened;
    return true;
}

bool picture_read_row(picture_reader* reader, std::span<std::uint16_t> samples, std::string* error) {
    // A file may hold more after the picture (several PBM pictures, say):
    // the reader never hands out what lies past its last row.
    if (reader->failed || reader->rows_read >= reader->height) {
        *error = reader->failed ? "the picture failed before" : "no rows left in the picture";
        return false;
    }
    bool read = false;
    try {
        read = reader->view != nullptr ? picture_view_row(reader->view, read_source_row, reader, samples, error)
                                       : reader->ops->read_row(reader->state, samples, error);
    } catch (const std::bad_alloc&) {
        *error = PICTURE_OUT_OF_MEMORY;
    }
    if (!read) {
        reader->failed = true;
        return false;
    }
    ++reader->rows_read;
    return true;
}

const char* picture_warning(const picture_reader* reader) {
    return reader->ops->warning != nullptr ? reader->ops->warning(reader->state) : nullptr;
}

const char* picture_note(const picture_reader* reader) {
    return reader->note.empty() ? nullptr : reader->note.c_str();
}

void picture_close(picture_reader* reader) {
    if (reader == nullptr) {
        return;
    }
    picture_view_close(reader->view);
    reader->ops->close(reader->state);
    delete reader;
}
