// SPDX-License-Identifier: MIT
#include "picture_fixtures.h"

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

// Counts samples per pixel from the PNG colour type: 2 gives three, 4 gives two, 6 gives four, and
// 0, 3 or any other value falls to the default of one.
int png_fixture_channels(std::uint8_t colour_type) {
    switch (colour_type) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// Packs the fixture's samples into the raw rows the encoder takes, then sets the header and each
// optional chunk the fixture asks for, and encodes to a buffer; any encoder failure aborts the
// test process after one line on standard error.
bytes make_png(const png_fixture& fixture) {
    const auto channels = static_cast<std::size_t>(png_fixture_channels(fixture.colour_type));
    const std::size_t row_samples = fixture.width * channels;
    // Rows round up to whole bytes: a grey picture 3 wide at depth 1 has (3 * 1 + 7) / 8 = 1 byte
    // a row.
    const std::size_t row_bytes = (row_samples * fixture.bit_depth + 7) / 8;
    bytes image(row_bytes * fixture.height, 0);
    for (std::size_t y = 0; y < fixture.height; ++y) {
        std::uint8_t* row = image.data() + y * row_bytes;
        for (std::size_t i = 0; i < row_samples; ++i) {
            const std::uint16_t value = fixture.samples[y * row_samples + i];
            if (fixture.bit_depth == 16) {
                std::memcpy(row + 2 * i, &value, 2); // the library's host order
            } else if (fixture.bit_depth == 8) {
                row[i] = static_cast<std::uint8_t>(value);
            } else {
                // Depths below 8 pack samples from the byte's high bits down: at depth 2, sample 1
                // has bit 2 and shifts by 8 - 2 - 2 = 4, and sample 3 has bit 6 and shifts by 0.
                // The row starts zeroed, so OR-ing places each sample.
                const std::size_t bit = i * fixture.bit_depth;
                row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - fixture.bit_depth - bit % 8));
            }
        }
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = fixture.width;
    ihdr.height = fixture.height;
    ihdr.bit_depth = fixture.bit_depth;
    ihdr.color_type = fixture.colour_type;
    ihdr.interlace_method = fixture.interlaced ? 1 : 0;
    spng_set_ihdr(ctx, &ihdr);
    if (!fixture.palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(fixture.palette.size());
        for (std::size_t i = 0; i < fixture.palette.size(); ++i) {
            // Palette entries are written with alpha 255; transparency for a palette comes only
            // from the tRNS chunk below.
            plte.entries[i] = {fixture.palette[i][0], fixture.palette[i][1], fixture.palette[i][2], 255};
        }
        spng_set_plte(ctx, &plte);
    }
    // One tRNS chunk carries both cases: the grey and rgb values from `transparent`, and one alpha
    // for each entry of `palette_alpha`.
    if (!fixture.palette_alpha.empty() || fixture.transparent_colour) {
        spng_trns trns{};
        trns.gray = fixture.transparent[0];
        trns.red = fixture.transparent[0];
        trns.green = fixture.transparent[1];
        trns.blue = fixture.transparent[2];
        trns.n_type3_entries = static_cast<std::uint32_t>(fixture.palette_alpha.size());
        for (std::size_t i = 0; i < fixture.palette_alpha.size(); ++i) {
            trns.type3_alpha[i] = fixture.palette_alpha[i];
        }
        spng_set_trns(ctx, &trns);
    }
    if (fixture.srgb) {
        spng_set_srgb(ctx, 0);
    }
    if (fixture.gamma_1e5 != 0) {
        spng_set_gama_int(ctx, fixture.gamma_1e5);
    }
    if (fixture.phys_x != 0) {
        spng_phys phys{fixture.phys_x, fixture.phys_y, 1};
        spng_set_phys(ctx, &phys);
    }
    int code = spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    // The buffer is fetched only after a successful encode; either failure leaves it null with
    // `code` holding the reason.
    void* encoded = code == 0 ? spng_get_png_buffer(ctx, &size, &code) : nullptr;
    if (encoded == nullptr) {
        std::fprintf(stderr, "make_png: %s\n", spng_strerror(code));
        std::abort();
    }
    // The encoded bytes are copied out before the buffer is freed and the context released.
    bytes png(static_cast<std::uint8_t*>(encoded), static_cast<std::uint8_t*>(encoded) + size);
    std::free(encoded);
    spng_ctx_free(ctx);
    return png;
}

bytes exif_resolution_block(std::uint32_t across, std::uint32_t down) {
    // Big-endian: a directory of two RATIONAL entries, their values (the
    // dots, over 1) after it.
    const auto be32 = [](bytes* out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out->push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    // The TIFF header starts at byte 6, after "Exif\0\0": "MM" for big-endian, 42, the directory
    // at offset 8, then that directory's entry count of 2.
    bytes block = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2};
    // Offsets count from the TIFF header: 8 header bytes, the 2-byte count, two 12-byte entries
    // and the 4-byte next-directory link put the first value at 38 and the second at 46.
    const std::uint32_t values_at = 8 + 2 + 2 * 12 + 4;
    for (std::uint32_t i = 0; i < 2; ++i) {
        // Tags 0x011A and 0x011B, type 5 (RATIONAL), count 1, each followed by its value's offset.
        block.insert(block.end(), {0x01, static_cast<std::uint8_t>(0x1A + i), 0, 5, 0, 0, 0, 1});
        be32(&block, values_at + 8 * i);
    }
    be32(&block, 0); // no next directory
    be32(&block, across);
    be32(&block, 1);
    be32(&block, down);
    be32(&block, 1);
    return block;
}

bytes exif_block(int orientation, bool little_endian) {
    // "Exif\0\0", then a TIFF header and one directory with one entry.
    bytes block = {'E', 'x', 'i', 'f', 0, 0};
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            // Little-endian puts the lowest byte first, big-endian the highest; the same value
            // reads alike in either order.
            const int shift = little_endian ? 8 * i : 8 * (size - 1 - i);
            block.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    block.push_back(little_endian ? 'I' : 'M');
    block.push_back(little_endian ? 'I' : 'M');
    put(42, 2);
    put(8, 4);      // the first directory follows the header
    put(1, 2);      // one entry
    put(0x0112, 2); // Orientation
    put(3, 2);      // SHORT
    put(1, 4);      // one value
    put(static_cast<std::uint32_t>(orientation), 2);
    put(0, 2); // the value field's unused half
    put(0, 4); // no next directory
    return block;
}

bytes make_jpeg(const jpeg_fixture& fixture) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(fixture.width);
    cinfo.image_height = static_cast<JDIMENSION>(fixture.height);
    cinfo.input_components = fixture.components;
    // One component is grey, three RGB, and any other count is taken as CMYK.
    cinfo.in_color_space = fixture.components == 1 ? JCS_GRAYSCALE : fixture.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, fixture.quality, TRUE);
    // Sampling factors of 1 on every component keep chroma at full resolution.
    if (fixture.full_chroma) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    if (fixture.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    if (fixture.density_x != 0) {
        cinfo.density_unit = 1;
        cinfo.X_density = static_cast<UINT16>(fixture.density_x);
        cinfo.Y_density = static_cast<UINT16>(fixture.density_y);
    }
    if (fixture.exif_resolution_x != 0) {
        // Without the JFIF header the Exif block is the only place the resolution is stored.
        cinfo.write_JFIF_header = FALSE;
    }
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg takes extra markers only after jpeg_start_compress and before the first scanline, so
    // both Exif blocks are written here.
    if (fixture.exif_resolution_x != 0) {
        const bytes block = exif_resolution_block(fixture.exif_resolution_x, fixture.exif_resolution_y);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, block.data(), static_cast<unsigned int>(block.size()));
    }
    if (fixture.orientation != 0) {
        // Even orientations get a little-endian block and odd ones a big-endian one, so both byte
        // orders are exercised.
        const bytes block = exif_block(fixture.orientation, fixture.orientation % 2 == 0);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, block.data(), static_cast<unsigned int>(block.size()));
    }
    const auto stride = static_cast<std::size_t>(fixture.width * fixture.components);
    std::vector<std::uint8_t> row(stride);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Each row is copied out because the samples are const and JSAMPROW points to writable
        // bytes.
        std::memcpy(row.data(), fixture.samples.data() + cinfo.next_scanline * stride, stride);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The output is copied before the compressor is destroyed, and the library's buffer freed
    // after.
    bytes jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return jpeg;
}

// A zero state stays zero under these shifts, so a seed must be nonzero for the sequence to move.
std::uint32_t fixture_random(std::uint32_t* state) {
    // xorshift32: enough to make every sample value likely.
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

png_fixture random_png(std::uint8_t colour_type, std::uint8_t depth, std::uint32_t width, std::uint32_t height) {
    png_fixture f;
    f.width = width;
    f.height = height;
    f.colour_type = colour_type;
    f.bit_depth = depth;
    std::uint32_t state = 0x9E3779B9u ^ (colour_type * 131u + depth);
    const std::uint32_t levels = colour_type == 3 ? 1u << depth : 1u << depth;
    if (colour_type == 3) {
        for (std::uint32_t i = 0; i < levels; ++i) {
            f.palette.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                                 static_cast<std::uint8_t>(i * 13 + 1)});
        }
    }
    // `samples` holds width * height * channels values, as make_png reads them.
    const std::size_t count = std::size_t{width} * height * static_cast<std::size_t>(png_fixture_channels(colour_type));
    for (std::size_t i = 0; i < count; ++i) {
        // Taking each value modulo `levels` keeps samples from 0 to 2^depth - 1, which for a
        // palette is also every index into the palette built above.
        f.samples.push_back(static_cast<std::uint16_t>(fixture_random(&state) % levels));
    }
    return f;
}

jpeg_fixture block_jpeg(int blocks_wide, int blocks_high, const std::vector<std::uint8_t>& levels) {
    jpeg_fixture f;
    f.width = blocks_wide * 8;
    f.height = blocks_high * 8;
    f.quality = 100;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            // Each pixel takes its block's level, counted row by row: with blocks_wide 2, pixel x
            // 9, y 3 is in block 1. `levels` needs blocks_wide * blocks_high entries.
            f.samples.push_back(levels[static_cast<std::size_t>((y / 8) * blocks_wide + x / 8)]);
        }
    }
    return f;
}
