// SPDX-License-Identifier: MIT
// Writes the picture reader fuzzer's seeds: tiny PNG, JPEG, WebP, GIF and
// TIFF pictures of every kind the readers tell apart, made by the
// libraries' encoders from samples of ours (tests/picture_fixtures.h); the
// formats this build reads.
//
//   cmake --build --preset fuzz --target make_picture_seeds
//   build/fuzz/fuzz/make_picture_seeds fuzz/corpus/picture_reader_fuzzer
#include <cstdio>
#include <string>

#include "picture_fixtures.h"

namespace {

// Writes data to folder/name; true only when the file opened, every byte went out and the close
// succeeded, and an open failure prints its reason through perror.
bool write_seed(const std::string& folder, const char* name, const bytes& data) {
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    // The close runs even after a short write so the handle is released, and a failing close also
    // makes the seed count as unwritten.
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && written;
}

// Builds a PNG fixture whose samples come from fixture_random seeded at 99, so equal arguments
// always give the same bytes and rerunning the tool rewrites identical seeds.
png_fixture png(std::uint8_t colour_type, std::uint8_t depth, std::uint32_t width, std::uint32_t height) {
    png_fixture f;
    f.width = width;
    f.height = height;
    f.colour_type = colour_type;
    f.bit_depth = depth;
    std::uint32_t state = 99;
    // One sample per channel per pixel, with the channel count taken from the colour type.
    const std::size_t count = std::size_t{width} * height * static_cast<std::size_t>(png_fixture_channels(colour_type));
    for (std::size_t i = 0; i < count; ++i) {
        // Each sample is reduced below 1 << depth: depth 1 gives 0 or 1, depth 16 gives 0 to
        // 65535, which still fits the 16-bit sample.
        f.samples.push_back(static_cast<std::uint16_t>(fixture_random(&state) % (1u << depth)));
    }
    // A palette picture gets one entry per index the depth can hold: depth 4 gives 16 entries,
    // whose byte casts wrap, so i = 3 gives green 270 mod 256 = 14.
    if (colour_type == 3) {
        for (std::uint32_t i = 0; i < (1u << depth); ++i) {
            f.palette.push_back({static_cast<std::uint8_t>(i * 40), static_cast<std::uint8_t>(i * 90),
                                 static_cast<std::uint8_t>(255 - i)});
        }
    }
    return f;
}

// Builds a JPEG fixture at quality 50 whose samples are a fixed pattern of the index and of i /
// width, truncated to a byte, so its seeds are reproducible too.
jpeg_fixture jpeg(int width, int height, int components) {
    jpeg_fixture f;
    f.width = width;
    f.height = height;
    f.components = components;
    f.quality = 50;
    for (int i = 0; i < width * height * components; ++i) {
        f.samples.push_back(static_cast<std::uint8_t>((i * 37) ^ (i / width * 11)));
    }
    return f;
}

// Random bytes for all four channels; the default seed is 5, and a second call with seed 9 gives a
// different frame for the animation.
[[maybe_unused]] rgba_picture rgba(int width, int height, std::uint32_t state = 5) {
    rgba_picture p{width, height, {}};
    for (int i = 0; i < width * height * 4; ++i) {
        p.rgba.push_back(static_cast<std::uint8_t>(fixture_random(&state)));
    }
    return p;
}

// Indices run 0 to 3, the four entries of the GIF's global palette in main.
[[maybe_unused]] gif_frame gif_frame_of(int left, int top, int width, int height) {
    gif_frame f;
    f.left = left, f.top = top, f.width = width, f.height = height;
    std::uint32_t state = 3;
    for (int i = 0; i < width * height; ++i) {
        f.indices.push_back(static_cast<std::uint8_t>(fixture_random(&state) % 4));
    }
    return f;
}

// Samples are masked to the bit depth, so 1 bit gives 0 or 1 and 16 bits gives up to 65535.
[[maybe_unused]] tiff_page tiff(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint16_t samples,
                                std::uint16_t photometric) {
    tiff_page p;
    p.width = width, p.height = height, p.bits = bits, p.samples_per_pixel = samples, p.photometric = photometric;
    std::uint32_t state = 11;
    for (std::size_t i = 0; i < std::size_t{width} * height * samples; ++i) {
        p.samples.push_back(static_cast<std::uint16_t>(fixture_random(&state) & ((1u << bits) - 1)));
    }
    return p;
}

} // namespace

// Exits with 2 on a wrong argument count and with 1 when any seed failed to be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_picture_seeds folder\n");
        return 2;
    }
    const std::string folder = argv[1];
    png_fixture grey_interlaced = png(0, 8, 9, 9);
    grey_interlaced.interlaced = true;
    grey_interlaced.gamma_1e5 = 45455;
    png_fixture palette = png(3, 4, 7, 5);
    palette.palette_alpha = {0, 100, 200};
    png_fixture rgb_key = png(2, 16, 4, 3);
    rgb_key.transparent_colour = true;
    rgb_key.transparent = {1, 2, 3};
    rgb_key.srgb = true;
    jpeg_fixture progressive = jpeg(16, 16, 3);
    progressive.progressive = true;
    jpeg_fixture turned = jpeg(24, 8, 1);
    turned.orientation = 6;
    jpeg_fixture mirrored = jpeg(8, 16, 3);
    mirrored.orientation = 2;
    jpeg_fixture cmyk = jpeg(8, 8, 4);
    // Stray bytes before the scan: damage libjpeg gets past, with a warning.
    bytes stray = make_jpeg(jpeg(16, 8, 1));
    // The search starts at 2, past the file's opening marker, and only the first FF DA pair gets
    // the bytes; without one the file stays as encoded.
    for (std::size_t i = 2; i + 1 < stray.size(); ++i) {
        if (stray[i] == 0xFF && stray[i + 1] == 0xDA) {
            // Inserting at i puts the three bytes just before the marker, after the end of the
            // segment before it.
            stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(i), {0x00, 0x11, 0x22});
            break;
        }
    }
    // The && chain stops at the first seed that fails, so the seeds after it are not written.
    bool written = write_seed(folder, "grey-1bit.png", make_png(png(0, 1, 12, 3))) &&
                   write_seed(folder, "grey-16bit.png", make_png(png(0, 16, 3, 2))) &&
                   write_seed(folder, "grey-interlaced-gama.png", make_png(grey_interlaced)) &&
                   write_seed(folder, "grey-alpha.png", make_png(png(4, 8, 3, 3))) &&
                   write_seed(folder, "palette-trns.png", make_png(palette)) &&
                   write_seed(folder, "rgb16-key-srgb.png", make_png(rgb_key)) &&
                   write_seed(folder, "rgba.png", make_png(png(6, 8, 2, 2))) &&
                   write_seed(folder, "grey.jpg", make_jpeg(jpeg(8, 8, 1))) &&
                   write_seed(folder, "colour.jpg", make_jpeg(jpeg(16, 16, 3))) &&
                   write_seed(folder, "progressive.jpg", make_jpeg(progressive)) &&
                   write_seed(folder, "exif-turned.jpg", make_jpeg(turned)) &&
                   write_seed(folder, "exif-mirrored.jpg", make_jpeg(mirrored)) &&
                   write_seed(folder, "cmyk.jpg", make_jpeg(cmyk)) &&
                   write_seed(folder, "stray-bytes.jpg", stray);
#if GRASTER_HAVE_WEBP
    // The same pixels feed both still WebP seeds; only the coding and the alpha flag differ.
    const rgba_picture pixels = rgba(7, 5);
    written = written && write_seed(folder, "lossless.webp", make_webp(pixels, true, false)) &&
              write_seed(folder, "lossy-alpha.webp", make_webp(pixels, false, true)) &&
              write_seed(folder, "animation.webp", make_webp_animation({pixels, rgba(7, 5, 9)}));
#endif
#if GRASTER_HAVE_GIF
    gif_fixture gif;
    gif.width = 9, gif.height = 6;
    gif.palette = {{0, 0, 0}, {255, 255, 255}, {200, 10, 10}, {10, 10, 200}};
    // The second frame, at (2, 1) and 5 by 4, ends at column 7 and row 5, inside the 9 by 6
    // canvas.
    gif.frames = {gif_frame_of(0, 0, 9, 6), gif_frame_of(2, 1, 5, 4)};
    gif.frames[0].interlaced = true;
    gif.frames[1].transparent = 1;
    gif.frames[1].disposal = 3;
    gif.frames[1].palette = {{1, 2, 3}, {4, 5, 6}};
    written = written && write_seed(folder, "animation.gif", make_gif(gif));
#endif
#if GRASTER_HAVE_TIFF
    tiff_page fax = tiff(16, 5, 1, 1, 0);
    fax.compression = 4;
    tiff_page tiled = tiff(20, 18, 8, 3, 2);
    tiled.tile = 16;
    tiled.compression = 8;
    tiff_page turned_page = tiff(6, 4, 16, 2, 1);
    turned_page.extra = 1;
    turned_page.orientation = 6;
    tiff_page palette_page = tiff(5, 3, 4, 1, 3);
    // The colour map holds 48 values, three tables of 16 for a 4-bit page, and 47 * 1300 = 61100
    // stays within 16 bits.
    for (int i = 0; i < 48; ++i) {
        palette_page.colormap.push_back(static_cast<std::uint16_t>(i * 1300));
    }
    tiff_page planes = tiff(5, 4, 8, 3, 2);
    planes.separate_planes = true;
    tiff_page cmyk_alpha = tiff(6, 3, 8, 5, 5);
    cmyk_alpha.extra = 2;
    tiff_page grey_alpha_planes = tiff(4, 5, 16, 2, 1);
    grey_alpha_planes.extra = 1;
    grey_alpha_planes.separate_planes = true;
    // Two rows per strip splits the 5 rows of each separate plane over three strips.
    grey_alpha_planes.rows_per_strip = 2;
    grey_alpha_planes.compression = 5;
    written = written && write_seed(folder, "fax-g4.tif", make_tiff({fax})) &&
              write_seed(folder, "tiled-deflate.tif", make_tiff({tiled})) &&
              write_seed(folder, "turned-alpha16.tif", make_tiff({turned_page})) &&
              write_seed(folder, "two-pages.tif", make_tiff({palette_page, planes})) &&
              write_seed(folder, "cmyk-alpha.tif", make_tiff({cmyk_alpha})) &&
              write_seed(folder, "planes-grey-alpha16-lzw.tif", make_tiff({grey_alpha_planes}));
#endif
    return written ? 0 : 1;
}
