// SPDX-License-Identifier: MIT
#include "picture/jpeg_reader.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

// jerror.h after jpeglib.h: its list depends on jconfig.h's settings.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "picture/exif.h"

namespace {

// Bytes taken from the input at a time, always this many until the input
// ends: the library decodes damaged data differently depending on how much
// of it is at hand (its fast path needs a full buffer), so the pieces it is
// handed must not depend on how a pipe delivers the file.
constexpr std::size_t JPEG_READ_BUFFER_SIZE = 16 * 1024;

// Exif lives in an APP1 segment, which is at most 64 KiB by the segment
// length's 16 bits.
constexpr unsigned int EXIF_MARKER = JPEG_APP0 + 1;
constexpr unsigned int EXIF_MARKER_MAX = 0xFFFF;

// Where the library holds a whole picture (progressive coefficients), it may
// use this much per pixel of the bound: two bytes a coefficient for up to
// four full-size components is eight.
constexpr long JPEG_HELD_BYTES_PER_PIXEL = 8;

// The library's message (at most JMSG_LENGTH_MAX) and our words before it.
constexpr std::size_t MESSAGE_SIZE = JMSG_LENGTH_MAX + 64;

// The warnings that mean the data is damaged and rows are lost (the library
// fills the rest of a segment with grey or decodes garbage): graster stops
// there instead. Stray bytes between segments are damage the library gets
// past with the whole picture (warning_is_recovered_damage); the rest (an
// unknown JFIF revision, an odd Adobe transform code, a bad ICC marker that
// is never used) are no damage to the picture at all.
bool warning_is_damage(int code) {
    switch (code) {
#if defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

bool warning_is_recovered_damage(int code) {
    return code == JWRN_EXTRANEOUS_DATA;
}

// SOF markers of the lossless processes; the other SOF markers libjpeg does
// not read are hierarchical (differential) ones.
bool lossless_process(int marker) {
    return marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
}

} // namespace

// Where a picture that ends too soon has ended, for the message.
enum class decoding_stage { header, whole, rows };

struct jpeg_reader {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error_manager{};
    jpeg_source_mgr source{};
    std::jmp_buf jump{};
    bool created = false;
    pm_file* file = nullptr;
    std::array<char, MESSAGE_SIZE> message{};
    std::array<char, MESSAGE_SIZE> warning{}; // the first damage recovered from; empty where none
    std::array<std::uint8_t, JPEG_READ_BUFFER_SIZE> buffer{};

    int orientation = EXIF_ORIENTATION_NORMAL;
    bool cmyk = false;                                // decoded as CMYK, handed out as RGB
    bool cmyk_inverted = false;                       // Adobe's CMYK is stored inverted (0 = full ink)
    int components = 1;                               // handed out a pixel: 1 or 3
    std::int32_t stored_width = 0, stored_height = 0; // decoded (scaled) picture, before orientation
    std::uint8_t* scanline = nullptr;                 // one decoded row (streaming)
    std::uint8_t* held = nullptr;                     // the whole decoded picture (turned by orientation)
    std::int32_t next_row = 0;
    decoding_stage stage = decoding_stage::header;
    picture_info info;
};

namespace {

jpeg_reader* reader_of(j_common_ptr cinfo) {
    return static_cast<jpeg_reader*>(cinfo->client_data);
}

[[noreturn]] void fail_with(jpeg_reader* reader, const char* text) {
    std::snprintf(reader->message.data(), reader->message.size(), "%s", text);
    std::longjmp(reader->jump, 1);
}

// The library's own message, as it wrote it.
[[noreturn]] void fail_with_library_message(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    char message[MESSAGE_SIZE];
    std::snprintf(message, sizeof message, "broken JPEG picture: %s", text);
    fail_with(reader_of(cinfo), message);
}

void on_error_exit(j_common_ptr cinfo) {
    if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) {
        fail_with(reader_of(cinfo), "out of memory");
    }
    // The library checks the size itself, while still reading the header.
    if (cinfo->err->msg_code == JERR_IMAGE_TOO_BIG) {
        const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
        char text[MESSAGE_SIZE];
        std::snprintf(text, sizeof text, "picture is too large: %u x %u (a JPEG is at most %ld pixels a side)",
                      decompress->image_width, decompress->image_height, static_cast<long>(JPEG_MAX_DIMENSION));
        fail_with(reader_of(cinfo), text);
    }
    // Valid pictures of a kind libjpeg is not built to read.
    char text[MESSAGE_SIZE] = "";
    if (cinfo->err->msg_code == JERR_BAD_PRECISION && cinfo->err->msg_parm.i[0] != 8) {
        std::snprintf(text, sizeof text, "unsupported JPEG picture: %d-bit samples (graster reads 8-bit ones)",
                      cinfo->err->msg_parm.i[0]);
    } else if (cinfo->err->msg_code == JERR_SOF_UNSUPPORTED) {
        const int marker = cinfo->err->msg_parm.i[0];
        std::snprintf(text, sizeof text, "unsupported JPEG picture: %s (SOF type 0x%02x)",
                      lossless_process(marker) ? "lossless" : "hierarchical", marker);
    }
    if (text[0] != '\0') {
        fail_with(reader_of(cinfo), text);
    }
    fail_with_library_message(cinfo);
}

void on_emit_message(j_common_ptr cinfo, int level) {
    if (level >= 0) {
        return;
    }
    if (warning_is_damage(cinfo->err->msg_code)) {
        fail_with_library_message(cinfo);
    }
    jpeg_reader* reader = reader_of(cinfo);
    if (warning_is_recovered_damage(cinfo->err->msg_code) && reader->warning[0] == '\0') {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        std::snprintf(reader->warning.data(), reader->warning.size(), "warning: %s; the picture is whole", text);
    }
}

void on_output_message(j_common_ptr) {}

void on_init_source(j_decompress_ptr) {}

// Called from inside libjpeg: no exception may pass through its frames,
// and the jump is made outside the handler.
boolean on_fill_input_buffer(j_decompress_ptr cinfo) {
    jpeg_reader* reader = reader_of(reinterpret_cast<j_common_ptr>(cinfo));
    std::size_t got = 0;
    bool read = false;
    bool out_of_memory = false;
    try {
        read = picture_read_fully(reader->file, reader->buffer, &got);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    }
    if (out_of_memory) {
        fail_with(reader, "out of memory");
    }
    if (!read) {
        fail_with(reader, pm_last_error(reader->file));
    }
    if (got == 0) {
        if (reader->stage != decoding_stage::rows) {
            fail_with(reader,
                      reader->stage == decoding_stage::header ? "picture ends in its header" : "picture ends early");
        }
        char text[MESSAGE_SIZE];
        std::snprintf(text, sizeof text, "picture ends in row %d of %d", reader->next_row + 1, reader->info.height);
        fail_with(reader, text);
    }
    reader->source.next_input_byte = reader->buffer.data();
    reader->source.bytes_in_buffer = got;
    return TRUE;
}

void on_skip_input_data(j_decompress_ptr cinfo, long count) {
    jpeg_reader* reader = reader_of(reinterpret_cast<j_common_ptr>(cinfo));
    if (count <= 0) {
        return;
    }
    auto left = static_cast<std::size_t>(count);
    while (left > reader->source.bytes_in_buffer) {
        left -= reader->source.bytes_in_buffer;
        on_fill_input_buffer(cinfo);
    }
    reader->source.next_input_byte += left;
    reader->source.bytes_in_buffer -= left;
}

void on_term_source(j_decompress_ptr) {}

int orientation_of(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == EXIF_MARKER) {
            const int orientation = exif_orientation(std::span(marker->data, marker->data_length));
            if (orientation != EXIF_ORIENTATION_NORMAL) {
                return orientation;
            }
        }
    }
    return EXIF_ORIENTATION_NORMAL;
}

// The stored pixels' density: the JFIF header's (whose unit may be none, a
// bare aspect ratio), else the first Exif block's resolutions.
void density_of(const jpeg_decompress_struct& cinfo, double* across, double* down) {
    if (cinfo.saw_JFIF_marker) {
        *across = cinfo.X_density;
        *down = cinfo.Y_density;
        return;
    }
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == EXIF_MARKER && exif_resolution(std::span(marker->data, marker->data_length), across, down)) {
            return;
        }
    }
}

// Fails as every reader does for a picture held whole past the bound, at
// the picture's own size (decoded at full size, the stored picture has it
// too). The message is copied out and its string gone before the jump,
// which would skip the string's destructor.
void check_held(jpeg_reader* reader, const picture_options& options, const char* how) {
    {
        std::string error;
        if (picture_held_fits(reader->cinfo.image_width, reader->cinfo.image_height, options, how, &error)) {
            return;
        }
        std::snprintf(reader->message.data(), reader->message.size(), "%s", error.c_str());
    }
    std::longjmp(reader->jump, 1);
}

void cmyk_to_rgb(const jpeg_reader* reader, const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t* ink = cmyk + 4 * x;
        const unsigned int k = reader->cmyk_inverted ? ink[3] : 255U - ink[3];
        for (std::size_t c = 0; c < 3; ++c) {
            const unsigned int v = reader->cmyk_inverted ? ink[c] : 255U - ink[c];
            rgb[3 * x + c] = static_cast<std::uint8_t>((v * k + 127) / 255);
        }
    }
}

// Decodes the next stored row into `row` (components bytes a pixel).
void decode_row(jpeg_reader* reader, std::uint8_t* row) {
    JSAMPROW target = reader->cmyk ? reader->scanline : row;
    // Our source never suspends, so no row is ever short of data.
    if (jpeg_read_scanlines(&reader->cinfo, &target, 1) != 1) {
        fail_with(reader, "broken JPEG picture: a row could not be decoded");
    }
    if (reader->cmyk) {
        cmyk_to_rgb(reader, reader->scanline, row, static_cast<std::size_t>(reader->stored_width));
    }
}

// Everything that calls into the library, behind one setjmp. Returns false
// with the reason in reader->message.
bool start(jpeg_reader* reader, const picture_options& options) {
    jpeg_decompress_struct& cinfo = reader->cinfo;
    cinfo.err = jpeg_std_error(&reader->error_manager);
    reader->error_manager.error_exit = on_error_exit;
    reader->error_manager.emit_message = on_emit_message;
    reader->error_manager.output_message = on_output_message;
    cinfo.client_data = reader;
    if (setjmp(reader->jump) != 0) {
        return false;
    }
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    reader->created = true;
    cinfo.client_data = reader;
    reader->source.init_source = on_init_source;
    reader->source.fill_input_buffer = on_fill_input_buffer;
    reader->source.skip_input_data = on_skip_input_data;
    reader->source.resync_to_restart = jpeg_resync_to_restart;
    reader->source.term_source = on_term_source;
    cinfo.src = &reader->source;
    jpeg_save_markers(&cinfo, EXIF_MARKER, EXIF_MARKER_MAX);
    jpeg_read_header(&cinfo, TRUE);

    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        // In colour: luminance comes from the colours in linear light, as
        // for any other picture; the JPEG's own luma mixes them gamma-coded.
        cinfo.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        reader->cmyk = true;
        reader->cmyk_inverted = cinfo.saw_Adobe_marker;
        break;
    default:
        fail_with(reader, "a JPEG picture in a colour space graster does not read");
    }
    reader->components = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    reader->orientation = orientation_of(cinfo);
    // At full size, without DCT scaling: that averages the gamma-coded
    // samples, which darkens fine detail (1-pixel stripes and small print
    // lose a third to a half of their light), before the fit can average
    // them in linear light.
    jpeg_calc_output_dimensions(&cinfo);

    if (jpeg_has_multiple_scans(&cinfo)) {
        check_held(reader, options, "a progressive JPEG is held whole");
    }
    const std::int64_t held_bytes =
        std::min<std::int64_t>(options.max_held_pixels, LONG_MAX / JPEG_HELD_BYTES_PER_PIXEL);
    cinfo.mem->max_memory_to_use = static_cast<long>(held_bytes) * JPEG_HELD_BYTES_PER_PIXEL;
    reader->stored_width = static_cast<std::int32_t>(cinfo.output_width);
    reader->stored_height = static_cast<std::int32_t>(cinfo.output_height);
    const bool turned = reader->orientation > EXIF_ORIENTATION_MIRRORED;
    if (turned) {
        check_held(reader, options, "a JPEG turned by its Exif orientation is held whole");
    }

    const bool transposed = exif_transposes(reader->orientation);
    reader->info.width = transposed ? reader->stored_height : reader->stored_width;
    reader->info.height = transposed ? reader->stored_width : reader->stored_height;
    reader->info.channels = reader->components;
    reader->info.maxval = 255;
    reader->info.transfer = transfer_curve::srgb;
    reader->info.format_name = "JPEG";
    double across = 0;
    double down = 0;
    density_of(cinfo, &across, &down);
    picture_set_density(&reader->info, transposed ? down : across, transposed ? across : down);

    // A progressive picture is read to its end here, a turned one below.
    reader->stage = decoding_stage::whole;
    jpeg_start_decompress(&cinfo);
    const auto row_size =
        static_cast<std::size_t>(reader->stored_width) * static_cast<std::size_t>(cinfo.output_components);
    reader->scanline = static_cast<std::uint8_t*>(std::malloc(row_size == 0 ? 1 : row_size));
    if (reader->scanline == nullptr) {
        fail_with(reader, "out of memory");
    }
    if (turned) {
        const std::size_t stride =
            static_cast<std::size_t>(reader->stored_width) * static_cast<std::size_t>(reader->components);
        reader->held =
            static_cast<std::uint8_t*>(std::malloc(stride * static_cast<std::size_t>(reader->stored_height)));
        if (reader->held == nullptr) {
            fail_with(reader, "out of memory: the picture is too large to hold");
        }
        for (std::int32_t y = 0; y < reader->stored_height; ++y) {
            decode_row(reader, reader->held + static_cast<std::size_t>(y) * stride);
        }
    } else {
        reader->stage = decoding_stage::rows;
    }
    return true;
}

bool read_stored_row(jpeg_reader* reader) {
    if (setjmp(reader->jump) != 0) {
        return false;
    }
    decode_row(reader, reader->scanline);
    return true;
}

// Bytes to 16-bit samples, a block at a time through a local array that
// nothing else can reach (the output could otherwise alias the decoded row
// as far as the compiler knows), so that the widening goes many samples an
// instruction: the rows that stream come this way, and it is a tenth of a
// photo's whole conversion when done a byte at a time.
void widen_samples(const std::uint8_t* bytes, std::uint16_t* samples, std::size_t count) {
    constexpr std::size_t BLOCK = 64;
    std::array<std::uint8_t, BLOCK> block;
    std::size_t i = 0;
    for (; i + BLOCK <= count; i += BLOCK) {
        std::memcpy(block.data(), bytes + i, BLOCK);
        for (std::size_t k = 0; k < BLOCK; ++k) {
            samples[i + k] = block[k];
        }
    }
    for (; i < count; ++i) {
        samples[i] = bytes[i];
    }
}

void jpeg_reader_close(void* state);

void* jpeg_reader_open(pm_file* file, const picture_options& options, picture_info* info, std::string* error) {
    return picture_reader_start<jpeg_reader>(
        [&](jpeg_reader* reader) {
            reader->file = file;
            if (!start(reader, options)) {
                *error = reader->message.data();
                return false;
            }
            return true;
        },
        jpeg_reader_close, info, error);
}

bool jpeg_reader_read_row(void* state, std::span<std::uint16_t> samples, std::string* error) {
    auto* reader = static_cast<jpeg_reader*>(state);
    const std::uint8_t* pixels = reader->held;
    std::int32_t y = reader->next_row;
    if (pixels == nullptr) {
        if (!read_stored_row(reader)) {
            *error = reader->message.data();
            return false;
        }
        // Only orientations 1 and 2 stream: the row just decoded is all there is.
        pixels = reader->scanline;
        y = 0;
    }
    const auto components = static_cast<std::size_t>(reader->components);
    if (reader->orientation == EXIF_ORIENTATION_NORMAL) {
        widen_samples(pixels, samples.data(), static_cast<std::size_t>(reader->info.width) * components);
    } else {
        exif_take_row(reader->orientation, reader->stored_width, reader->stored_height, y, pixels, components,
                      [&](std::size_t x, const std::uint8_t* pixel) {
                          std::copy_n(pixel, components, samples.begin() + static_cast<std::ptrdiff_t>(x * components));
                      });
    }
    ++reader->next_row;
    return true;
}

void jpeg_reader_close(void* state) {
    picture_reader_end<jpeg_reader>(state, [](jpeg_reader* reader) {
        if (reader->created) {
            // Destroying never fails, so no jump can come from here.
            jpeg_destroy_decompress(&reader->cinfo);
        }
        std::free(reader->scanline);
        std::free(reader->held);
    });
}

const char* jpeg_reader_warning(void* state) {
    const auto* reader = static_cast<const jpeg_reader*>(state);
    return reader->warning[0] != '\0' ? reader->warning.data() : nullptr;
}

} // namespace

const picture_reader_ops JPEG_READER_OPS = {jpeg_reader_open, jpeg_reader_read_row, jpeg_reader_close, false,
                                            jpeg_reader_warning};
