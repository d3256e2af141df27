// SPDX-License-Identifier: MIT
#include "picture/webp_reader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

// "RIFF", the size of what follows it, "WEBP".
constexpr std::size_t RIFF_HEADER_SIZE = 12;
// The RIFF size is the little-endian 32-bit count at byte 4, just after "RIFF".
constexpr std::size_t RIFF_SIZE_AT = 4;

// WebP's own bound on a side (14 bits).
constexpr std::uint32_t WEBP_DIMENSION_MAX = 16384;

// `file` holds the whole file for the decoder, and `canvas` points at the decoder's RGBA pixels, 4
// bytes per pixel, for the chosen frame.
struct webp_reader {
    std::vector<std::uint8_t> file;
    WebPAnimDecoder* decoder = nullptr;
    const std::uint8_t* canvas = nullptr; // the chosen frame, RGBA; the decoder's
    picture_info info;
    std::int32_t next_row = 0;
};

// For example, bytes 10 00 00 00 give 16.
std::uint32_t little_endian_32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// Every status not named here, including any new ones, is reported as corrupt data.
std::string status_message(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "picture ends early";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "broken WebP picture: a feature this libwebp does not read";
    default:
        return "broken WebP picture: its data is corrupt";
    }
}

// The whole file, as long as its RIFF header says.
bool read_file(webp_reader* reader, pm_file* file, std::string* error) {
    std::uint8_t header[RIFF_HEADER_SIZE];
    std::size_t got = 0;
    if (!picture_read_fully(file, header, &got)) {
        *error = pm_last_error(file);
        return false;
    }
    // At least the 12 header bytes are needed before the size can be read.
    if (got < RIFF_HEADER_SIZE) {
        *error = "picture ends in its header";
        return false;
    }
    // RIFF pads to an even size; the size counts from the byte after it.
    const std::uint64_t size = std::uint64_t{little_endian_32(header + RIFF_SIZE_AT)} + 8;
    // The field plus 8 never overflows in 64 bits; a field below 4 leaves no room for "WEBP".
    if (size < RIFF_HEADER_SIZE) {
        *error = "broken WebP picture: its RIFF size is too small";
        return false;
    }
    // What arrives is read, up to the size claimed or just past the bound,
    // so that a wrong size is told from a file that is truly too large.
    const std::uint64_t wanted = std::min<std::uint64_t>(size, PICTURE_MAX_FILE_BYTES + 1);
    reader->file.assign(header, header + RIFF_HEADER_SIZE);
    // Appends the rest after the 12 header bytes already held; bytes past the RIFF size are never
    // read.
    if (!picture_read_more(file, static_cast<std::size_t>(wanted) - RIFF_HEADER_SIZE, &reader->file, error)) {
        return false;
    }
    if (reader->file.size() > PICTURE_MAX_FILE_BYTES) {
        *error = picture_file_too_large(PICTURE_MAX_FILE_BYTES);
        return false;
    }
    // If the file claims 100 bytes past the bound, wanted is capped at bound + 1; a file that
    // supplies that many is too large, and one that supplies fewer ends early.
    if (reader->file.size() < size) {
        char text[160];
        std::snprintf(text, sizeof text, "picture ends early: its RIFF header says %llu bytes, and there are %zu",
                      static_cast<unsigned long long>(size), reader->file.size());
        *error = text;
        return false;
    }
    return true;
}

bool open_webp(webp_reader* reader, pm_file* file, const picture_options& options, std::string* error) {
    if (!read_file(reader, file, error)) {
        return false;
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(reader->file.data(), reader->file.size(), &features);
    if (status != VP8_STATUS_OK) {
        *error = status_message(status);
        return false;
    }
    // The canvas's size, for an animation too: the decoder holds it whole.
    const auto width = static_cast<std::uint32_t>(features.width);
    const auto height = static_cast<std::uint32_t>(features.height);
    // A zero side, or a side beyond WebP's 14-bit limit, means the header is broken.
    if (width == 0 || height == 0 || width > WEBP_DIMENSION_MAX || height > WEBP_DIMENSION_MAX) {
        *error = "broken WebP picture: its size is out of range";
        return false;
    }
    // Checked before any decoding, since the decoder builds the whole canvas.
    if (!picture_held_fits(width, height, options, "a WebP picture is held whole", error)) {
        return false;
    }
    WebPAnimDecoderOptions decoder_options;
    // This fails when the libwebp headers the program was compiled against do not match the
    // library loaded at run time.
    if (!WebPAnimDecoderOptionsInit(&decoder_options)) {
        *error = "broken WebP picture: this libwebp is not the one graster was built with";
        return false;
    }
    // Forcing RGBA fixes the canvas at 4 bytes per pixel, which read_row's stride relies on;
    // threads are turned off.
    decoder_options.color_mode = MODE_RGBA;
    decoder_options.use_threads = 0;
    const WebPData data = {reader->file.data(), reader->file.size()};
    reader->decoder = WebPAnimDecoderNew(&data, &decoder_options);
    if (reader->decoder == nullptr) {
        *error = "broken WebP picture: its data is corrupt";
        return false;
    }
    WebPAnimInfo animation;
    if (!WebPAnimDecoderGetInfo(reader->decoder, &animation)) {
        *error = "broken WebP picture: its data is corrupt";
        return false;
    }
    // Pages count from 1, so page 3 needs at least 3 frames.
    if (static_cast<std::uint32_t>(options.page) > animation.frame_count) {
        *error = picture_no_such_page(options.page, animation.frame_count, "frame");
        return false;
    }
    std::uint8_t* frame = nullptr;
    // Each GetNext composes one more frame onto the canvas, so after `page` calls the canvas shows
    // that frame drawn over the ones before it; for page 3, it is called three times.
    for (std::int32_t f = 0; f < options.page; ++f) {
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(reader->decoder, &frame, &timestamp)) {
            char text[80];
            std::snprintf(text, sizeof text, "broken WebP picture: frame %d cannot be decoded", f + 1);
            *error = text;
            return false;
        }
    }
    reader->canvas = frame;
    // The frame count is clamped so that it fits the signed page count.
    reader->info.pages = {static_cast<std::int32_t>(std::min<std::uint32_t>(animation.frame_count, INT32_MAX)), false,
                          "frame"};
    reader->info.width = static_cast<std::int32_t>(animation.canvas_width);
    reader->info.height = static_cast<std::int32_t>(animation.canvas_height);
    // An animation's canvas is transparent where no frame has drawn.
    reader->info.channels = features.has_alpha || features.has_animation ? 4 : 3;
    reader->info.maxval = 255;
    reader->info.transfer = transfer_curve::srgb;
    reader->info.format_name = "WebP";
    return true;
}

void webp_reader_close(void* state) {
    picture_reader_end<webp_reader>(state, [](webp_reader* reader) { WebPAnimDecoderDelete(reader->decoder); });
}

void* webp_reader_open(pm_file* file, const picture_options& options, picture_info* info, std::string* error) {
    return picture_reader_start<webp_reader>(
        [&](webp_reader* reader) { return open_webp(reader, file, options, error); }, webp_reader_close, info, error);
}

// Row y starts at y * width * 4 bytes in the canvas; for a width of 10, row 2 starts at byte 80.
// picture_rgba_row turns that row into info.channels samples.
bool webp_reader_read_row(void* state, std::span<std::uint16_t> samples, std::string*) {
    auto* reader = static_cast<webp_reader*>(state);
    const auto width = static_cast<std::size_t>(reader->info.width);
    picture_rgba_row(reader->canvas + static_cast<std::size_t>(reader->next_row) * width * 4, reader->info.width,
                     reader->info.channels, samples);
    ++reader->next_row;
    return true;
}

} // namespace

const picture_reader_ops WEBP_READER_OPS = {webp_reader_open, webp_reader_read_row, webp_reader_close, true};
