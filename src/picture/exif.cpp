// SPDX-License-Identifier: MIT
#include "picture/exif.h"

#include <cstring>

namespace {

// The six bytes that open an APP1 Exif payload, ahead of the TIFF block.
constexpr std::uint8_t EXIF_HEADER[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t TIFF_MAGIC = 42;
constexpr std::uint16_t TAG_WIDTH = 0x0100;
constexpr std::uint16_t TAG_HEIGHT = 0x0101;
constexpr std::uint16_t TAG_ORIENTATION = 0x0112;
constexpr std::uint16_t TAG_X_RESOLUTION = 0x011A;
constexpr std::uint16_t TAG_Y_RESOLUTION = 0x011B;
constexpr std::uint16_t TYPE_SHORT = 3;
constexpr std::uint16_t TYPE_LONG = 4;
constexpr std::uint16_t TYPE_RATIONAL = 5;
constexpr std::size_t IFD_ENTRY_SIZE = 12; // tag, type, count, value or offset

// Every offset read from a TIFF block counts from bytes[0]; first_directory is the offset of its
// first directory.
struct tiff_block {
    std::span<const std::uint8_t> bytes;
    bool little_endian = false;
    std::size_t first_directory = 0;
};

// Builds a number from `size` bytes at `at` in the block's byte order. For example, bytes 2A 00
// read little-endian give k=1 then k=0, so the value is 0x002A, or 42. Callers keep at+size inside
// the block.
std::uint32_t read_number(const tiff_block& tiff, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t k = tiff.little_endian ? size - 1 - i : i;
        value = (value << 8) | tiff.bytes[at + k];
    }
    return value;
}

// The byte order and the first directory of a TIFF block; false when it is
// none.
bool open_tiff(std::span<const std::uint8_t> bytes, tiff_block* tiff) {
    tiff->bytes = bytes;
    if (bytes.size() < 8) {
        return false;
    }
    // "II" marks little-endian and "MM" big-endian; anything else is not TIFF.
    if (bytes[0] == 'I' && bytes[1] == 'I') {
        tiff->little_endian = true;
    } else if (bytes[0] != 'M' || bytes[1] != 'M') {
        return false;
    }
    if (read_number(*tiff, 2, 2) != TIFF_MAGIC) {
        return false;
    }
    tiff->first_directory = read_number(*tiff, 4, 4);
    // The directory's two-byte entry count must lie inside the block; the block is at least 8
    // bytes, so the subtraction cannot wrap.
    return tiff->first_directory <= bytes.size() - 2;
}

// Where the entry of `tag` in the first directory starts; false when it is
// missing.
bool first_directory_entry(const tiff_block& tiff, std::uint16_t tag, std::size_t* at) {
    const std::size_t ifd = tiff.first_directory;
    // An entry running past the block ends the search, so a truncated directory reads as the tag
    // missing.
    const std::size_t entries = read_number(tiff, ifd, 2);
    for (std::size_t i = 0; i < entries; ++i) {
        // Entries follow the two-byte count, 12 bytes each. For example, with the directory at 8,
        // entry 1 starts at 8+2+12=22.
        const std::size_t entry = ifd + 2 + i * IFD_ENTRY_SIZE;
        if (entry + IFD_ENTRY_SIZE > tiff.bytes.size()) {
            break;
        }
        if (read_number(tiff, entry, 2) == tag) {
            *at = entry;
            return true;
        }
    }
    return false;
}

// The one value of `tag` in the first directory, of one of the types
// `short_only` allows (SHORT, or SHORT and LONG); false when it is missing
// or is anything else.
bool first_directory_value(const tiff_block& tiff, std::uint16_t tag, bool short_only, std::uint32_t* value) {
    std::size_t entry = 0;
    if (!first_directory_entry(tiff, tag, &entry)) {
        return false;
    }
    const std::uint32_t type = read_number(tiff, entry + 2, 2);
    // SHORT is always accepted and LONG only when short_only is false; the count must be exactly
    // 1.
    if ((type != TYPE_SHORT && (short_only || type != TYPE_LONG)) || read_number(tiff, entry + 4, 4) != 1) {
        return false;
    }
    *value = read_number(tiff, entry + 8, type == TYPE_SHORT ? 2 : 4);
    return true;
}

// The one RATIONAL value of `tag` in the first directory, as a number;
// false when it is missing, is anything else, lies outside the block or
// divides by 0.
bool first_directory_rational(const tiff_block& tiff, std::uint16_t tag, double* value) {
    std::size_t entry = 0;
    if (!first_directory_entry(tiff, tag, &entry) || read_number(tiff, entry + 2, 2) != TYPE_RATIONAL ||
        read_number(tiff, entry + 4, 4) != 1) {
        return false;
    }
    // A RATIONAL's 8 bytes do not fit the 4-byte field, so the field holds their offset in the
    // block.
    const std::size_t at = read_number(tiff, entry + 8, 4);
    // Written as a subtraction so a large offset cannot overflow at+8.
    if (at > tiff.bytes.size() || tiff.bytes.size() - at < 8) {
        return false;
    }
    const std::uint32_t numerator = read_number(tiff, at, 4);
    const std::uint32_t denominator = read_number(tiff, at + 4, 4);
    if (denominator == 0) {
        return false;
    }
    *value = static_cast<double>(numerator) / denominator;
    return true;
}

// The TIFF block starts after the six header bytes, and its offsets count from there.
bool exif_block_tiff(std::span<const std::uint8_t> app1, tiff_block* tiff) {
    return app1.size() >= sizeof EXIF_HEADER && std::memcmp(app1.data(), EXIF_HEADER, sizeof EXIF_HEADER) == 0 &&
           open_tiff(app1.subspan(sizeof EXIF_HEADER), tiff);
}

} // namespace

// Both values must read. `across` may already be written when `down` then fails.
bool exif_resolution(std::span<const std::uint8_t> app1, double* across, double* down) {
    tiff_block tiff;
    return exif_block_tiff(app1, &tiff) && first_directory_rational(tiff, TAG_X_RESOLUTION, across) &&
           first_directory_rational(tiff, TAG_Y_RESOLUTION, down);
}

int exif_orientation(std::span<const std::uint8_t> app1) {
    tiff_block tiff;
    std::uint32_t value = 0;
    if (!exif_block_tiff(app1, &tiff) || !first_directory_value(tiff, TAG_ORIENTATION, true, &value)) {
        return EXIF_ORIENTATION_NORMAL;
    }
    // Orientation values outside 1 to 8 count as normal.
    return value >= EXIF_ORIENTATION_NORMAL && value <= EXIF_ORIENTATION_ROTATE_270 ? static_cast<int>(value)
                                                                                    : EXIF_ORIENTATION_NORMAL;
}

// Width and height may each be SHORT or LONG.
bool tiff_first_size(std::span<const std::uint8_t> file, std::uint32_t* width, std::uint32_t* height) {
    tiff_block tiff;
    return open_tiff(file, &tiff) && first_directory_value(tiff, TAG_WIDTH, false, width) &&
           first_directory_value(tiff, TAG_HEIGHT, false, height);
}

bool jpeg_next_segment(std::span<const std::uint8_t> file, std::size_t* at, jpeg_segment* segment) {
    constexpr std::uint8_t MARKER = 0xFF;
    constexpr std::uint8_t START_OF_IMAGE = 0xD8;
    constexpr std::uint8_t START_OF_SCAN = 0xDA;
    // A starting position of 0 means the file must first open with the start-of-image marker.
    if (*at == 0) {
        if (file.size() < 2 || file[0] != MARKER || file[1] != START_OF_IMAGE) {
            return false;
        }
        *at = 2;
    }
    // Each step needs four bytes: the 0xFF, the marker code and the two length bytes.
    while (*at + 4 <= file.size()) {
        if (file[*at] != MARKER) {
            return false;
        }
        const std::uint8_t marker = file[*at + 1];
        // A fill byte moves the position by one, so the next 0xFF is then read as the marker's
        // first byte.
        if (marker == MARKER) { // fill bytes before a marker
            ++*at;
            continue;
        }
        if (marker == START_OF_SCAN) {
            return false;
        }
        // The length counts its own two bytes.
        const std::size_t length = std::size_t{file[*at + 2]} << 8 | file[*at + 3];
        // For example, length 16 gives a 14-byte payload at at+4, and the next segment at at+18.
        if (length < 2 || *at + 2 + length > file.size()) {
            return false;
        }
        segment->marker = marker;
        segment->payload = file.subspan(*at + 4, length - 2);
        *at += 2 + length;
        return true;
    }
    return false;
}

// Scans APP1 segments in order. One without Exif, or with a normal orientation, does not end the
// search; the first one that turns the picture wins.
int exif_orientation_of_jpeg(std::span<const std::uint8_t> file) {
    constexpr std::uint8_t APP1 = 0xE1;
    std::size_t at = 0;
    jpeg_segment segment;
    while (jpeg_next_segment(file, &at, &segment)) {
        if (segment.marker == APP1) {
            const int orientation = exif_orientation(segment.payload);
            if (orientation != EXIF_ORIENTATION_NORMAL) {
                return orientation;
            }
        }
    }
    return EXIF_ORIENTATION_NORMAL;
}

// Worked example for ROTATE_90 with w=4 and h=3: row 0 starts at 2*4+0=8 with step -4, reading 8,
// 4, 0. That is stored column 0 from bottom to top, and the viewed row is h=3 pixels wide.
void exif_viewed_row(int orientation, std::int32_t stored_width, std::int32_t stored_height, std::int32_t y,
                     std::ptrdiff_t* start, std::ptrdiff_t* step) {
    // The dimensions are widened before multiplying so that y*w cannot overflow 32 bits.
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
    // Viewed row y is stored column y, read from top to bottom.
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
    // Orientation 1 and any unknown value keep the stored row as it is.
    default:
        *start = y * w, *step = 1;
        break;
    }
}
