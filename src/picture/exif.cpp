// SPDX-License-Identifier: MIT
#include "picture/exif.h"

#include <cstring>

namespace {

constexpr std::uint8_t EXIF_HEADER[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t TIFF_MAGIC = 42;
constexpr std::uint16_t TAG_ORIENTATION = 0x0112;
constexpr std::uint16_t TYPE_SHORT = 3;
constexpr std::size_t IFD_ENTRY_SIZE = 12; // tag, type, count, value or offset

struct tiff_block {
    std::span<const std::uint8_t> bytes;
    bool little_endian = false;
};

std::uint32_t read_number(const tiff_block& tiff, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t k = tiff.little_endian ? size - 1 - i : i;
        value = (value << 8) | tiff.bytes[at + k];
    }
    return value;
}

} // namespace

int exif_orientation(std::span<const std::uint8_t> app1) {
    if (app1.size() < sizeof EXIF_HEADER || std::memcmp(app1.data(), EXIF_HEADER, sizeof EXIF_HEADER) != 0) {
        return EXIF_ORIENTATION_NORMAL;
    }
    tiff_block tiff{app1.subspan(sizeof EXIF_HEADER)};
    if (tiff.bytes.size() < 8) {
        return EXIF_ORIENTATION_NORMAL;
    }
    if (tiff.bytes[0] == 'I' && tiff.bytes[1] == 'I') {
        tiff.little_endian = true;
    } else if (tiff.bytes[0] != 'M' || tiff.bytes[1] != 'M') {
        return EXIF_ORIENTATION_NORMAL;
    }
    if (read_number(tiff, 2, 2) != TIFF_MAGIC) {
        return EXIF_ORIENTATION_NORMAL;
    }
    const std::size_t ifd = read_number(tiff, 4, 4);
    if (ifd > tiff.bytes.size() - 2) {
        return EXIF_ORIENTATION_NORMAL;
    }
    const std::size_t entries = read_number(tiff, ifd, 2);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + i * IFD_ENTRY_SIZE;
        if (entry + IFD_ENTRY_SIZE > tiff.bytes.size()) {
            break;
        }
        if (read_number(tiff, entry, 2) != TAG_ORIENTATION) {
            continue;
        }
        if (read_number(tiff, entry + 2, 2) != TYPE_SHORT || read_number(tiff, entry + 4, 4) != 1) {
            return EXIF_ORIENTATION_NORMAL;
        }
        const auto value = static_cast<int>(read_number(tiff, entry + 8, 2));
        return value >= EXIF_ORIENTATION_NORMAL && value <= EXIF_ORIENTATION_ROTATE_270 ? value
                                                                                        : EXIF_ORIENTATION_NORMAL;
    }
    return EXIF_ORIENTATION_NORMAL;
}

int exif_orientation_of_jpeg(std::span<const std::uint8_t> file) {
    constexpr std::uint8_t MARKER = 0xFF;
    constexpr std::uint8_t START_OF_IMAGE = 0xD8;
    constexpr std::uint8_t START_OF_SCAN = 0xDA;
    constexpr std::uint8_t APP1 = 0xE1;
    if (file.size() < 2 || file[0] != MARKER || file[1] != START_OF_IMAGE) {
        return EXIF_ORIENTATION_NORMAL;
    }
    std::size_t at = 2;
    while (at + 4 <= file.size()) {
        if (file[at] != MARKER) {
            return EXIF_ORIENTATION_NORMAL;
        }
        const std::uint8_t marker = file[at + 1];
        if (marker == MARKER) { // fill bytes before a marker
            ++at;
            continue;
        }
        if (marker == START_OF_SCAN) {
            break;
        }
        // The length counts its own two bytes.
        const std::size_t length = std::size_t{file[at + 2]} << 8 | file[at + 3];
        if (length < 2 || at + 2 + length > file.size()) {
            break;
        }
        if (marker == APP1) {
            const int orientation = exif_orientation(file.subspan(at + 4, length - 2));
            if (orientation != EXIF_ORIENTATION_NORMAL) {
                return orientation;
            }
        }
        at += 2 + length;
    }
    return EXIF_ORIENTATION_NORMAL;
}

void exif_viewed_row(int orientation, std::int32_t stored_width, std::int32_t stored_height, std::int32_t y,
                     std::ptrdiff_t* start, std::ptrdiff_t* step) {
    const std::ptrdiff_t w = stored_width;
    const std::ptrdiff_t h = stored_height;
    switch (orientation) {
    case EXIF_ORIENTATION_MIRRORED:
        *start = y * w + w - 1, *step = -1;
        break;
    case EXIF_ORIENTATION_ROTATE_180:
        *start = (h - 1 - y) * w + w - 1, *step = -1;
        break;
    case EXIF_ORIENTATION_FLIPPED:
        *start = (h - 1 - y) * w, *step = 1;
        break;
    case EXIF_ORIENTATION_TRANSPOSE:
        *start = y, *step = w;
        break;
    case EXIF_ORIENTATION_ROTATE_90:
        *start = (h - 1) * w + y, *step = -w;
        break;
    case EXIF_ORIENTATION_TRANSVERSE:
        *start = (h - 1) * w + w - 1 - y, *step = -w;
        break;
    case EXIF_ORIENTATION_ROTATE_270:
        *start = w - 1 - y, *step = w;
        break;
    default:
        *start = y * w, *step = 1;
        break;
    }
}
