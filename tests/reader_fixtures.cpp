// SPDX-License-Identifier: MIT
// WebP, GIF and TIFF fixtures, made by the libraries' own encoders.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "picture_fixtures.h"

#if GRASTER_HAVE_WEBP
#include <webp/encode.h>
#include <webp/mux.h>

// Builds a still WebP from an RGBA picture; without alpha, every byte at index 3 mod 4 is dropped,
// so each pixel keeps only its red, green and blue bytes.
bytes make_webp(const rgba_picture& picture, bool lossless, bool alpha) {
    std::vector<std::uint8_t> pixels;
    for (std::size_t i = 0; i < picture.rgba.size(); ++i) {
        if (alpha || i % 4 != 3) {
            pixels.push_back(picture.rgba[i]);
        }
    }
    // Row stride in bytes of the packed buffer: a 10 pixel wide picture gives 40 with alpha and 30
    // without.
    const int stride = picture.width * (alpha ? 4 : 3);
    std::uint8_t* out = nullptr;
    std::size_t size = 0;
    if (lossless) {
        size = alpha ? WebPEncodeLosslessRGBA(pixels.data(), picture.width, picture.height, stride, &out)
                     : WebPEncodeLosslessRGB(pixels.data(), picture.width, picture.height, stride, &out);
    } else {
        // Lossy frames are encoded at quality 90.
        size = alpha ? WebPEncodeRGBA(pixels.data(), picture.width, picture.height, stride, 90, &out)
                     : WebPEncodeRGB(pixels.data(), picture.width, picture.height, stride, 90, &out);
    }
    // The encoder allocates the output itself, so it is copied into the returned bytes before
    // WebPFree releases it.
    bytes webp(out, out + size);
    WebPFree(out);
    return webp;
}

// Builds a lossless animated WebP; frames must not be empty, since the canvas size is taken from
// the first frame.
bytes make_webp_animation(const std::vector<rgba_picture>& frames) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    // Every frame whole, so that each is exactly what was given.
    options.minimize_size = 0;
    options.allow_mixed = 0;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(frames[0].width, frames[0].height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // Exact mode keeps the RGB values under fully transparent pixels rather than letting the
    // encoder change them.
    config.exact = 1;
    int timestamp = 0;
    for (const rgba_picture& frame : frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // ARGB pixel storage is the form the lossless encoder takes.
        picture.use_argb = 1;
        picture.width = frame.width;
        picture.height = frame.height;
        WebPPictureImportRGBA(&picture, frame.rgba.data(), frame.width * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        // Frames are 100 ms apart: with three frames the timestamps are 0, 100 and 200.
        timestamp += 100;
    }
    // The closing add with no picture gives the end time of the last frame, so it also lasts 100
    // ms.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    bytes webp(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return webp;
}
#endif

#if GRASTER_HAVE_GIF
#include <gif_lib.h>

namespace {

// Write callback for EGifOpen: appends each block to the bytes handed over as UserData and reports
// the whole length written.
int gif_output(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Turns RGB triples into a giflib colour map that the caller frees with GifFreeMapObject.
ColorMapObject* colour_map(const std::vector<std::array<std::uint8_t, 3>>& colours) {
    std::vector<GifColorType> table;
    for (const auto& c : colours) {
        table.push_back({c[0], c[1], c[2]});
    }
    return GifMakeMapObject(static_cast<int>(table.size()), table.data());
}

} // namespace

bytes make_gif(const gif_fixture& fixture) {
    bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_output, &error);
    // Selects GIF89, which the graphics control extensions written for each frame need.
    EGifSetGifVersion(gif, true);
    // An empty palette means no global colour table.
    ColorMapObject* global = fixture.palette.empty() ? nullptr : colour_map(fixture.palette);
    // Colour resolution 8 and background index 0.
    EGifPutScreenDesc(gif, fixture.width, fixture.height, 8, 0, global);
    for (const gif_frame& frame : fixture.frames) {
        // Zero-initialised, so each frame has no delay and only its disposal and transparent index
        // set.
        GraphicsControlBlock control{};
        control.DisposalMode = frame.disposal;
        control.TransparentColor = frame.transparent;
        GifByteType block[4];
        const std::size_t size = EGifGCBToExtension(&control, block);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), block);
        ColorMapObject* local = frame.palette.empty() ? nullptr : colour_map(frame.palette);
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local);
        std::vector<GifPixelType> line(static_cast<std::size_t>(frame.width));
        const auto put_row = [&](int y) {
            // Indices are stored row-major, frame.width per row: row y starts at y * width.
            std::memcpy(line.data(), frame.indices.data() + static_cast<std::size_t>(y * frame.width), line.size());
            EGifPutLine(gif, line.data(), frame.width);
        };
        if (frame.interlaced) {
            // GIF interlace passes, in order: every 8th row from 0, every 8th from 4, every 4th
            // from 2, then the odd rows. For a height of 5 the rows go out as 0, 4, 2, 1, 3.
            for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}}) {
                for (int y = start; y < frame.height; y += step) {
                    put_row(y);
                }
            }
        } else {
            for (int y = 0; y < frame.height; ++y) {
                put_row(y);
            }
        }
        GifFreeMapObject(local);
        // giflib keeps its own copy of a local table and never frees it.
        GifFreeMapObject(gif->Image.ColorMap);
        // Cleared so the pointer left on the image no longer names the freed table.
        gif->Image.ColorMap = nullptr;
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    // The aspect byte follows the screen's size, flags and background;
    // giflib writes it 0.
    out[12] = fixture.aspect;
    return out;
}
#endif

#if GRASTER_HAVE_TIFF
#include <tiffio.h>
#include <unistd.h>

namespace {

// A page's stored rows (or tiles' rows) packed as TIFF keeps them.
bytes pack_samples(const tiff_page& page, std::uint32_t y, std::uint32_t x0, std::uint32_t count, int plane) {
    // With separate planes each packed row holds a single sample per pixel, the one for `plane`.
    const std::size_t per_pixel = page.separate_planes ? 1 : page.samples_per_pixel;
    // Rounded up to whole bytes: 10 pixels of one 1-bit sample take (10 + 7) / 8 = 2 bytes.
    const std::size_t row_bytes = (count * per_pixel * page.bits + 7) / 8;
    bytes out(row_bytes, 0);
    for (std::uint32_t x = 0; x < count; ++x) {
        for (std::size_t s = 0; s < per_pixel; ++s) {
            const std::size_t sample = page.separate_planes ? static_cast<std::size_t>(plane) : s;
            std::uint16_t value = 0;
            // Positions past the page's right or bottom edge, as in partial edge tiles, are packed
            // as zero.
            if (x0 + x < page.width && y < page.height) {
                value = page.samples[(std::size_t{y} * page.width + x0 + x) * page.samples_per_pixel + sample];
            }
            const std::size_t i = x * per_pixel + s;
            if (page.bits == 16) {
                // 16-bit samples go in host byte order, the order libtiff gives a file it creates.
                std::memcpy(out.data() + 2 * i, &value, 2);
            } else if (page.bits == 8) {
                out[i] = static_cast<std::uint8_t>(value);
            } else {
                const std::size_t bit = i * page.bits;
                // Samples under 8 bits are packed from the high bit down: at 4 bits, sample 0
                // shifts by 4 into the high nibble and sample 1 by 0 into the low one.
                out[bit / 8] |= static_cast<std::uint8_t>(value << (8 - page.bits - bit % 8));
            }
        }
    }
    return out;
}

// Sets every tag for one page, writes its data, then closes the directory, so each call adds the
// next page.
void write_page(TIFF* tiff, const tiff_page& page) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, page.samples_per_pixel);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, page.orientation);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, page.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (page.x_resolution != 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, page.x_resolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, page.y_resolution);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (page.extra != 0) {
        // An extra value of 1 means associated alpha; any other non-zero value means unassociated
        // alpha.
        const std::uint16_t kind = page.extra == 1 ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (!page.colormap.empty()) {
        const std::size_t n = page.colormap.size() / 3;
        // The colormap vector holds all reds, then all greens, then all blues, each a third of its
        // size.
        TIFFSetField(tiff, TIFFTAG_COLORMAP, page.colormap.data(), page.colormap.data() + n,
                     page.colormap.data() + 2 * n);
    }
    const int planes = page.separate_planes ? page.samples_per_pixel : 1;
    if (page.tile != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, page.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, page.tile);
        for (int plane = 0; plane < planes; ++plane) {
            // Tiles are written plane by plane, top to bottom and left to right, each page.tile
            // rows of page.tile samples.
            for (std::uint32_t ty = 0; ty < page.height; ty += page.tile) {
                for (std::uint32_t tx = 0; tx < page.width; tx += page.tile) {
                    bytes tile;
                    for (std::uint32_t r = 0; r < page.tile; ++r) {
                        const bytes row = pack_samples(page, ty + r, tx, page.tile, plane);
                        tile.insert(tile.end(), row.begin(), row.end());
                    }
                    TIFFWriteTile(tiff, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(plane));
                }
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.rows_per_strip);
        for (int plane = 0; plane < planes; ++plane) {
            // For separate planes every row of plane 0 goes before any row of plane 1.
            for (std::uint32_t y = 0; y < page.height; ++y) {
                bytes row = pack_samples(page, y, 0, page.width, plane);
                TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(plane));
            }
        }
    }
    TIFFWriteDirectory(tiff);
}

} // namespace

bytes make_tiff(const std::vector<tiff_page>& pages) {
    // mkstemp fills in the X characters in place; the descriptor is closed because libtiff opens
    // the file again by its path.
    char path[] = "/tmp/graster-tiff-XXXXXX";
    const int descriptor = mkstemp(path);
    close(descriptor);
    TIFF* tiff = TIFFOpen(path, "w");
    for (const tiff_page& page : pages) {
        write_page(tiff, page);
    }
    TIFFClose(tiff);
    bytes out;
    std::FILE* file = std::fopen(path, "rb");
    int c = 0;
    // Reads the finished file back whole, then removes it.
    while ((c = std::fgetc(file)) != EOF) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    std::fclose(file);
    std::remove(path);
    return out;
}
#endif
