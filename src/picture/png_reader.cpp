// SPDX-License-Identifier: MIT
#include "picture/png_reader.h"

#include <spng.h>

#include <array>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>

namespace {

// Ancillary chunks (text, ICC profiles, Exif) are kept by libspng until the
// context is freed; none is needed here, so a hostile file may not make it
// hold more than this. A real ICC profile or Exif block is well below it.
constexpr std::size_t PNG_CHUNK_SIZE_MAX = 4 * 1024 * 1024;
constexpr std::size_t PNG_CHUNK_CACHE_MAX = 16 * 1024 * 1024;

// PNG's own bound on width and height (2^31 - 1); our tighter width bound is
// checked after the header is read, so that the message can give both.
constexpr std::uint32_t PNG_DIMENSION_MAX = 0x7FFFFFFF;

} // namespace

struct png_reader {
    spng_ctx* ctx = nullptr;
    pm_file* file = nullptr;
    bool read_failed = false; // pm_read_bytes failed: its message is the reason
    bool out_of_memory = false; // ran out while reading for libspng
    spng_ihdr ihdr{};
    int native_channels = 1; // samples a pixel in the file: palette index, grey, grey+alpha, rgb, rgba
    std::size_t row_bytes = 0;
    std::uint8_t* row = nullptr;  // one row as decoded (streaming)
    std::uint8_t* held = nullptr; // every row (interlaced)
    std::int32_t next_row = 0;
    picture_info info;
    bool has_trns = false;
    std::array<std::uint16_t, 3> trns_colour{}; // grey in [0], or red, green, blue
    std::uint32_t palette_size = 0;
    std::array<std::array<std::uint8_t, 4>, 256> palette{}; // rgba
};

namespace {

int png_read_bytes(png_reader* reader, std::uint8_t* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        std::size_t got = 0;
        if (!pm_read_bytes(reader->file, std::span(out + done, length - done), &got)) {
            reader->read_failed = true;
            return SPNG_IO_ERROR;
        }
        if (got == 0) {
            return SPNG_IO_EOF;
        }
        done += got;
    }
    return 0;
}

// Called from inside libspng: no exception may pass through its frames.
int png_read(spng_ctx*, void* user, void* dest, std::size_t length) {
    auto* reader = static_cast<png_reader*>(user);
    try {
        return png_read_bytes(reader, static_cast<std::uint8_t*>(dest), length);
    } catch (const std::bad_alloc&) {
        reader->out_of_memory = true;
        return SPNG_IO_ERROR;
    }
}

// libspng's reason as ours: the end of input in words like the PBM reader's,
// a read error as the system gives it, anything else as a broken picture.
std::string png_failure(const png_reader* reader, int code, const char* where) {
    if (reader->out_of_memory || code == SPNG_EMEM) {
        return "out of memory";
    }
    if (reader->read_failed) {
        return pm_last_error(reader->file);
    }
    if (code == SPNG_IO_EOF || code == SPNG_EOF) {
        return std::string("picture ends ") + where;
    }
    std::string text = "broken PNG picture: ";
    text += spng_strerror(code);
    return text;
}

std::string row_place(const png_reader* reader) {
    char text[64];
    std::snprintf(text, sizeof text, "in row %d of %d", reader->next_row + 1, reader->info.height);
    return text;
}

int channels_of(std::uint8_t colour_type) {
    switch (colour_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR:
        return 3;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
        return 4;
    default: // grey, palette index
        return 1;
    }
}

// Rows as decoded (SPNG_FMT_PNG) are packed as packed_sample reads them.
std::uint16_t native_sample(const std::uint8_t* row, std::size_t index, int depth) {
    return packed_sample(row, index, depth);
}

bool convert_row(png_reader* reader, const std::uint8_t* row, std::span<std::uint16_t> samples, std::string* error) {
    const int depth = reader->ihdr.bit_depth;
    const auto width = static_cast<std::size_t>(reader->info.width);
    const auto channels = static_cast<std::size_t>(reader->native_channels);
    std::size_t out = 0;
    if (reader->ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint16_t index = native_sample(row, x, depth);
            if (index >= reader->palette_size) {
                char text[96];
                std::snprintf(text, sizeof text, "broken PNG picture: colour %u in row %d beyond its %u-colour palette",
                              index, reader->next_row + 1, reader->palette_size);
                *error = text;
                return false;
            }
            const auto& colour = reader->palette[index];
            for (int c = 0; c < reader->info.channels; ++c) {
                samples[out++] = colour[static_cast<std::size_t>(c)];
            }
        }
        return true;
    }
    if (!reader->has_trns) {
        const std::size_t count = width * channels;
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = native_sample(row, i, depth);
        }
        return true;
    }
    // Grey or RGB with a tRNS colour: that one colour is transparent.
    const auto opaque = static_cast<std::uint16_t>(reader->info.maxval);
    for (std::size_t x = 0; x < width; ++x) {
        bool transparent = true;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::uint16_t value = native_sample(row, x * channels + c, depth);
            transparent = transparent && value == reader->trns_colour[c];
            samples[out++] = value;
        }
        samples[out++] = transparent ? 0 : opaque;
    }
    return true;
}

// Palette, transparency and transfer curve, from the chunks before the image.
bool read_colour_chunks(png_reader* reader, std::string* error) {
    const std::uint8_t type = reader->ihdr.color_type;
    spng_trns trns{};
    int code = spng_get_trns(reader->ctx, &trns);
    if (code != 0 && code != SPNG_ECHUNKAVAIL) {
        *error = png_failure(reader, code, "before its first row");
        return false;
    }
    const bool trns_found = code == 0;
    if (type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        code = spng_get_plte(reader->ctx, &plte);
        if (code != 0) {
            *error = code == SPNG_ECHUNKAVAIL ? "broken PNG picture: no palette"
                                              : png_failure(reader, code, "in its header");
            return false;
        }
        reader->palette_size = plte.n_entries;
        for (std::uint32_t i = 0; i < plte.n_entries && i < reader->palette.size(); ++i) {
            const std::uint8_t alpha = trns_found && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
            reader->palette[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, alpha};
        }
        reader->info.channels = trns_found && trns.n_type3_entries > 0 ? 4 : 3;
        reader->info.maxval = 255;
    } else {
        reader->info.maxval = (std::uint32_t{1} << reader->ihdr.bit_depth) - 1;
        reader->info.channels = reader->native_channels;
        if (trns_found && (type == SPNG_COLOR_TYPE_GRAYSCALE || type == SPNG_COLOR_TYPE_TRUECOLOR)) {
            reader->has_trns = true;
            reader->trns_colour = {trns.gray, trns.green, trns.blue};
            if (type == SPNG_COLOR_TYPE_TRUECOLOR) {
                reader->trns_colour = {trns.red, trns.green, trns.blue};
            }
            reader->info.channels += 1;
        }
    }

    std::uint8_t intent = 0;
    std::uint32_t gamma = 0;
    if (spng_get_srgb(reader->ctx, &intent) == 0) {
        reader->info.transfer = transfer_curve::srgb;
    } else if (spng_get_gama_int(reader->ctx, &gamma) == 0 && gamma != 0) {
        // gAMA holds the exponent that encoded the samples, times 100000.
        reader->info.transfer = gamma == 100000 ? transfer_curve::linear : transfer_curve::gamma;
        reader->info.gamma_1e5 = gamma;
    } else {
        reader->info.transfer = transfer_curve::srgb;
    }
    spng_phys phys{};
    if (spng_get_phys(reader->ctx, &phys) == 0) {
        picture_set_density(&reader->info, phys.ppu_x, phys.ppu_y);
    }
    return true;
}

bool open_png(png_reader* reader, const picture_options& options, std::string* error) {
    reader->ctx = spng_ctx_new(0);
    if (reader->ctx == nullptr) {
        *error = "out of memory";
        return false;
    }
    spng_set_png_stream(reader->ctx, png_read, reader);
    spng_set_image_limits(reader->ctx, PNG_DIMENSION_MAX, PNG_DIMENSION_MAX);
    spng_set_chunk_limits(reader->ctx, PNG_CHUNK_SIZE_MAX, PNG_CHUNK_CACHE_MAX);
    // libspng drops an ancillary chunk whose checksum is wrong and goes on:
    // a damaged tRNS or gAMA would change the picture without a word. Such
    // damage is refused, as damage to the pixels is.
    spng_set_crc_action(reader->ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);

    int code = spng_get_ihdr(reader->ctx, &reader->ihdr);
    if (code != 0) {
        *error = png_failure(reader, code, "in its header");
        return false;
    }
    const spng_ihdr& ihdr = reader->ihdr;
    if (!picture_width_fits(ihdr.width, ihdr.height, error)) {
        return false;
    }
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    if (interlaced && !picture_held_fits(ihdr.width, ihdr.height, options, "an interlaced PNG is held whole", error)) {
        return false;
    }
    reader->native_channels = channels_of(ihdr.color_type);
    reader->info.width = static_cast<std::int32_t>(ihdr.width);
    reader->info.height = static_cast<std::int32_t>(ihdr.height);
    reader->info.format_name = "PNG";
    if (!read_colour_chunks(reader, error)) {
        return false;
    }

    reader->row_bytes =
        (static_cast<std::size_t>(ihdr.width) * static_cast<std::size_t>(reader->native_channels) * ihdr.bit_depth +
         7) /
        8;
    if (interlaced) {
        std::size_t size = 0;
        code = spng_decoded_image_size(reader->ctx, SPNG_FMT_PNG, &size);
        // Zeroed: libspng sets the bits of pixels below 8 bits deep into it
        // without clearing them first.
        reader->held = code == 0 ? static_cast<std::uint8_t*>(std::calloc(size, 1)) : nullptr;
        if (reader->held == nullptr) {
            *error = code == 0 ? "out of memory: the interlaced picture is too large to hold"
                               : png_failure(reader, code, "early");
            return false;
        }
        code = spng_decode_image(reader->ctx, reader->held, size, SPNG_FMT_PNG, 0);
        if (code != 0) {
            *error = png_failure(reader, code, "early");
            return false;
        }
        return true;
    }
    reader->row = static_cast<std::uint8_t*>(std::malloc(reader->row_bytes));
    if (reader->row == nullptr) {
        *error = "out of memory";
        return false;
    }
    code = spng_decode_image(reader->ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
    if (code != 0) {
        *error = png_failure(reader, code, "before its first row");
        return false;
    }
    return true;
}

void png_reader_close(void* state);

void* png_reader_open(pm_file* file, const picture_options& options, picture_info* info, std::string* error) {
    return picture_reader_start<png_reader>(
        [&](png_reader* reader) {
            reader->file = file;
            return open_png(reader, options, error);
        },
        png_reader_close, info, error);
}

bool png_reader_read_row(void* state, std::span<std::uint16_t> samples, std::string* error) {
    auto* reader = static_cast<png_reader*>(state);
    const std::uint8_t* row = nullptr;
    if (reader->held != nullptr) {
        row = reader->held + static_cast<std::size_t>(reader->next_row) * reader->row_bytes;
    } else {
        const int code = spng_decode_row(reader->ctx, reader->row, reader->row_bytes);
        // The last row's call also says that the image data is over.
        if (code != 0 && !(code == SPNG_EOI && reader->next_row + 1 == reader->info.height)) {
            *error = png_failure(reader, code, row_place(reader).c_str());
            return false;
        }
        row = reader->row;
    }
    if (!convert_row(reader, row, samples, error)) {
        return false;
    }
    ++reader->next_row;
    return true;
}

void png_reader_close(void* state) {
    picture_reader_end<png_reader>(state, [](png_reader* reader) {
        if (reader->ctx != nullptr) {
            spng_ctx_free(reader->ctx);
        }
        std::free(reader->row);
        std::free(reader->held);
    });
}

} // namespace

const picture_reader_ops PNG_READER_OPS = {png_reader_open, png_reader_read_row, png_reader_close};
