// SPDX-License-Identifier: MIT
// What graster wants from a photo's Exif block: which way up it stands,
// and the shape of its pixels where no JFIF density tells it. A camera or phone stores the sensor's rows as they came and notes
// in the Orientation tag how they are to be turned for viewing. With it, the
// little of the JPEG and TIFF structures that finding it takes, for readers
// that hold the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Orientation values (TIFF tag 0x0112): where the stored first row and first
// column belong when the picture is viewed.
constexpr int EXIF_ORIENTATION_NORMAL = 1;     // row 0 top, column 0 left
constexpr int EXIF_ORIENTATION_MIRRORED = 2;   // row 0 top, column 0 right
constexpr int EXIF_ORIENTATION_ROTATE_180 = 3; // row 0 bottom, column 0 right
constexpr int EXIF_ORIENTATION_FLIPPED = 4;    // row 0 bottom, column 0 left
constexpr int EXIF_ORIENTATION_TRANSPOSE = 5;  // row 0 left, column 0 top
constexpr int EXIF_ORIENTATION_ROTATE_90 = 6;  // row 0 right, column 0 top: turn a quarter clockwise
constexpr int EXIF_ORIENTATION_TRANSVERSE = 7; // row 0 right, column 0 bottom
constexpr int EXIF_ORIENTATION_ROTATE_270 = 8; // row 0 left, column 0 bottom: turn a quarter anticlockwise

// The orientation in a JPEG APP1 segment's contents ("Exif\0\0" and a TIFF
// block). Anything missing, malformed or out of range gives
// EXIF_ORIENTATION_NORMAL: a bad tag must not stop a picture from showing.
int exif_orientation(std::span<const std::uint8_t> app1);

// The resolutions across and down (XResolution and YResolution) in a JPEG
// APP1 segment's contents, in its one unit; false where either is missing
// or malformed.
bool exif_resolution(std::span<const std::uint8_t> app1, double* across, double* down);

// The orientation of a whole JPEG file held in memory: its APP1 segments
// before the first scan, read as the libjpeg reader reads its saved markers
// (the first one that turns the picture counts), for readers that get the
// file's bytes rather than the markers.
int exif_orientation_of_jpeg(std::span<const std::uint8_t> file);

// The width and height in the first directory of a whole TIFF file; false
// when they cannot be read there.
bool tiff_first_size(std::span<const std::uint8_t> file, std::uint32_t* width, std::uint32_t* height);

// A segment of a JPEG file before its first scan: the marker's second byte
// and what follows its length.
struct jpeg_segment {
    std::uint8_t marker = 0;
    std::span<const std::uint8_t> payload;
};

// The segment at `*at` of a whole JPEG file (0 for the first one, after the
// start of image), `*at` moved past it. False at the first scan, at the end
// and at anything malformed.
bool jpeg_next_segment(std::span<const std::uint8_t> file, std::size_t* at, jpeg_segment* segment);

// True for the orientations whose rows are the stored columns (5 to 8).
constexpr bool exif_transposes(int orientation) {
    return orientation >= EXIF_ORIENTATION_TRANSPOSE && orientation <= EXIF_ORIENTATION_ROTATE_270;
}

// Where row `y` of the picture as viewed starts in the stored one
// (stored_width x stored_height pixels, rows one after the other) and the
// step from one of its pixels to the next, both in pixels.
void exif_viewed_row(int orientation, std::int32_t stored_width, std::int32_t stored_height, std::int32_t y,
                     std::ptrdiff_t* start, std::ptrdiff_t* step);

// Row `y` of the picture as viewed, taken out of the stored picture `stored`
// (stored_width x stored_height pixels of `pixel_size` elements each, rows
// one after the other): `put(x, pixel)` for each of its pixels left to
// right, `pixel` pointing at the pixel's first element. The readers that
// turn a picture take every row through this. Where the orientation keeps
// rows whole (1 and 2) a reader streams: it holds only the row just
// decoded, and passes that row as `stored` with `y` 0.
template <typename Element, typename Put>
void exif_take_row(int orientation, std::int32_t stored_width, std::int32_t stored_height, std::int32_t y,
                   const Element* stored, std::size_t pixel_size, Put&& put) {
    std::ptrdiff_t at = 0;
    std::ptrdiff_t step = 1;
    exif_viewed_row(orientation, stored_width, stored_height, y, &at, &step);
    const std::int32_t width = exif_transposes(orientation) ? stored_height : stored_width;
    const auto size = static_cast<std::ptrdiff_t>(pixel_size);
    for (std::int32_t x = 0; x < width; ++x, at += step) {
        put(static_cast<std::size_t>(x), stored + at * size);
    }
}
