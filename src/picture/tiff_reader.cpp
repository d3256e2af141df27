// SPDX-License-Identifier: MIT
#include "picture/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "picture/exif.h"

namespace {

// libtiff may allocate this much at once (a strip or tile as stored, the
// tables of a directory): a real page's strips are far smaller (and are
// read in place from the file in memory where they are not compressed),
// and a hostile directory cannot make it take more.
constexpr tmsize_t TIFF_MAX_SINGLE_ALLOCATION = 64 * 1024 * 1024;

// Samples a pixel read as stored: colour, alpha and a few extra ones that
// are skipped. A page with more goes through libtiff's RGBA.
constexpr std::uint16_t TIFF_MAX_SAMPLES_PER_PIXEL = 8;

struct tiff_reader {
    std::vector<std::uint8_t> file; // the whole file: libtiff seeks in it
    std::uint64_t at = 0;
    TIFF* tiff = nullptr;
    std::string message; // libtiff's first error since the last clear_errors
    bool out_of_memory = false; // libtiff's error said so, or keeping it ran out

    std::uint32_t width = 0, height = 0; // as stored
    std::uint16_t bits = 1;
    std::uint16_t samples_per_pixel = 1;
    int orientation = EXIF_ORIENTATION_NORMAL;
    int colours = 1;   // grey 1 or rgb 3, as handed out
    int alpha_at = -1; // the stored sample that is alpha, or -1
    bool premultiplied = false;
    bool min_is_white = false;
    bool cmyk = false; // four inks, handed out as RGB
    bool palette = false;
    std::uint16_t* palette_red = nullptr; // libtiff's, 2^bits entries each
    std::uint16_t* palette_green = nullptr;
    std::uint16_t* palette_blue = nullptr;
    int palette_shift = 0; // 8 where every entry is an 8-bit value times 257

    bool by_rgba = false;            // decoded by libtiff into 8-bit RGBA, held
    std::vector<std::uint32_t> rgba; // width x height, top row first

    // Separate planes (strips only, 8 or 16 bits): a strip of each plane is
    // held, and a row is put together from them as if stored contiguously.
    bool planes = false;
    std::uint32_t rows_per_strip = 0;
    std::uint32_t strips_per_plane = 0;
    std::size_t plane_row_bytes = 0;
    std::vector<std::uint8_t> plane_strips; // each plane's strip, one after the other
    std::size_t plane_strip_bytes = 0;
    std::vector<std::uint8_t> interleaved; // the row put together

    bool tiled = false;
    std::uint32_t tile_width = 0, tile_height = 0;
    std::vector<std::uint8_t> tile;
    std::vector<std::uint8_t> band; // a row of tiles
    std::size_t band_row_bytes = 0;
    std::int64_t band_top = -1;
    std::vector<std::uint8_t> scanline;

    std::vector<std::uint16_t> stored_row; // a row as stored, for mirroring
    std::vector<std::uint16_t> held;       // the page as stored, for turning
    picture_info info;
    std::int32_t next_row = 0;
};

tsize_t tiff_read(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* reader = static_cast<tiff_reader*>(handle);
    if (size <= 0 || reader->at >= reader->file.size()) {
        return 0;
    }
    const std::size_t count = std::min(static_cast<std::size_t>(size), reader->file.size() - reader->at);
    std::memcpy(buffer, reader->file.data() + reader->at, count);
    reader->at += count;
    return static_cast<tsize_t>(count);
}

tsize_t tiff_write(thandle_t, tdata_t, tsize_t) {
    return -1;
}

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
    auto* reader = static_cast<tiff_reader*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = reader->at;
    } else if (whence == SEEK_END) {
        base = reader->file.size();
    }
    if (offset > UINT64_MAX - base) {
        return static_cast<toff_t>(-1);
    }
    reader->at = base + offset;
    return reader->at;
}

int tiff_close(thandle_t) {
    return 0;
}

toff_t tiff_size(thandle_t handle) {
    return static_cast<tiff_reader*>(handle)->file.size();
}

int tiff_map(thandle_t handle, tdata_t* base, toff_t* size) {
    auto* reader = static_cast<tiff_reader*>(handle);
    *base = reader->file.data();
    *size = reader->file.size();
    return 1;
}

void tiff_unmap(thandle_t, tdata_t, toff_t) {}

// libtiff prints some counts that went below zero as unsigned ("got
// 18446744073709549486 bytes" for a strip that starts past the end of the
// file): such a number is printed as the signed one it is.
std::string signed_numbers(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0';) {
        if (*c < '0' || *c > '9') {
            out += *c++;
            continue;
        }
        const char* start = c;
        while (*c >= '0' && *c <= '9') {
            ++c;
        }
        const std::string digits(start, c);
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(digits.c_str(), &end, 10);
        if (errno == 0 && end == digits.c_str() + digits.size() &&
            value > static_cast<unsigned long long>(INT64_MAX)) {
            // Two's complement: the value less 2^64.
            out += '-';
            out += std::to_string(~value + 1);
        } else {
            out += digits;
        }
    }
    return out;
}

// libtiff's errors are kept (the first is the reason); its warnings are
// dropped. Neither reaches standard error. An error while a page's pixels
// are decoded is the read's failure, even where libtiff goes on and the
// call that decoded them returns success (a fax page's bad code word leaves
// the rest of its strip blank).
// Whether libtiff's words say an allocation failed (libtiff has no error
// codes): its own limits on what a file may ask for are broken pictures.
bool says_out_of_memory(const char* text) {
    std::string_view words(text);
    constexpr std::string_view PHRASES[] = {"out of memory", "failed to allocate", "not enough memory",
                                           "cannot allocate", "unable to allocate"};
    for (const std::string_view phrase : PHRASES) {
        for (std::size_t at = 0; at + phrase.size() <= words.size(); ++at) {
            std::size_t i = 0;
            while (i < phrase.size() &&
                   std::tolower(static_cast<unsigned char>(words[at + i])) == static_cast<unsigned char>(phrase[i])) {
                ++i;
            }
            if (i == phrase.size()) {
                return true;
            }
        }
    }
    return false;
}

// Called from inside libtiff: no exception may pass through its frames.
int on_error(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* reader = static_cast<tiff_reader*>(user);
    if (reader->message.empty() && !reader->out_of_memory) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        reader->out_of_memory = says_out_of_memory(text);
        try {
            // As libtiff's own tools print it: the part that speaks, then its words.
            reader->message = module != nullptr && module[0] != '\0' ? std::string(module) + ": " : std::string();
            reader->message += text[0] != '\0' ? signed_numbers(text) : "unknown error";
        } catch (const std::bad_alloc&) {
            reader->message.clear();
            reader->out_of_memory = true;
        }
    }
    return 1;
}

// Before libtiff decodes pixels: what it reports from here on is theirs.
void clear_errors(tiff_reader* reader) {
    reader->message.clear();
    reader->out_of_memory = false;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

std::string tiff_failure(const tiff_reader* reader, const char* otherwise) {
    if (reader->out_of_memory) {
        return reader->message.empty() ? std::string("out of memory")
                                       : picture_library_message("out of memory: ", reader->message.c_str());
    }
    return picture_library_message("broken TIFF picture: ",
                                   reader->message.empty() ? otherwise : reader->message.c_str());
}

// Whether the page's samples are of a kind read here as they are; the rest
// goes through libtiff's RGBA conversion.
bool read_as_stored(tiff_reader* reader) {
    std::uint16_t photometric = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t sample_format = SAMPLEFORMAT_UINT;
    std::uint16_t extras = 0;
    std::uint16_t* extra_kinds = nullptr;
    if (TIFFGetField(reader->tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
        return false;
    }
    TIFFGetFieldDefaulted(reader->tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(reader->tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
    TIFFGetFieldDefaulted(reader->tiff, TIFFTAG_EXTRASAMPLES, &extras, &extra_kinds);
    const std::uint16_t bits = reader->bits;
    if (sample_format != SAMPLEFORMAT_UINT || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)) {
        return false;
    }
    int base = 0;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        base = 1;
        break;
    case PHOTOMETRIC_RGB:
        base = bits >= 8 ? 3 : 0;
        break;
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(reader->tiff, TIFFTAG_INKSET, &inks);
        base = inks == INKSET_CMYK && bits >= 8 ? 4 : 0;
        break;
    }
    case PHOTOMETRIC_PALETTE:
        base = bits <= 8 && TIFFGetField(reader->tiff, TIFFTAG_COLORMAP, &reader->palette_red, &reader->palette_green,
                                         &reader->palette_blue) == 1
                   ? 1
                   : 0;
        break;
    default:
        break;
    }
    reader->planes = planar != PLANARCONFIG_CONTIG && reader->samples_per_pixel > 1;
    if (base == 0 || reader->samples_per_pixel < base || reader->samples_per_pixel > TIFF_MAX_SAMPLES_PER_PIXEL ||
        (reader->planes && (bits < 8 || TIFFIsTiled(reader->tiff) != 0))) {
        return false;
    }
    reader->palette = photometric == PHOTOMETRIC_PALETTE;
    reader->min_is_white = photometric == PHOTOMETRIC_MINISWHITE;
    reader->cmyk = base == 4;
    reader->colours = reader->palette || reader->cmyk ? 3 : base;
    if (reader->samples_per_pixel > base && extras > 0 && extra_kinds != nullptr &&
        (extra_kinds[0] == EXTRASAMPLE_ASSOCALPHA || extra_kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        reader->alpha_at = base;
        reader->premultiplied = extra_kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    if (reader->palette) {
        reader->palette_shift = 8;
        for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
            for (const std::uint16_t* table : {reader->palette_red, reader->palette_green, reader->palette_blue}) {
                if (table[i] % 257 != 0) {
                    reader->palette_shift = 0;
                }
            }
        }
    }
    return true;
}

// Separate planes: room for a strip of each, and for the row put together.
bool start_planes(tiff_reader* reader, const picture_options& options, std::string* error) {
    TIFFGetFieldDefaulted(reader->tiff, TIFFTAG_ROWSPERSTRIP, &reader->rows_per_strip);
    // None, or more than there are: the page is one strip.
    if (reader->rows_per_strip == 0 || reader->rows_per_strip > reader->height) {
        reader->rows_per_strip = reader->height;
    }
    reader->strips_per_plane = (reader->height + reader->rows_per_strip - 1) / reader->rows_per_strip;
    reader->plane_row_bytes = std::size_t{reader->width} * (reader->bits / 8U);
    const std::uint64_t strip = std::uint64_t{reader->plane_row_bytes} * reader->rows_per_strip;
    if (TIFFNumberOfStrips(reader->tiff) < std::uint64_t{reader->strips_per_plane} * reader->samples_per_pixel) {
        *error = tiff_failure(reader, "fewer strips than its planes need");
        return false;
    }
    // A strip of every plane is held: as many pixels as a picture held
    // whole, at most, and no more bytes than such a picture at eight a pixel.
    const std::uint64_t pixels = std::uint64_t{reader->width} * reader->rows_per_strip;
    if (strip > static_cast<std::uint64_t>(TIFF_MAX_SINGLE_ALLOCATION) ||
        pixels > static_cast<std::uint64_t>(options.max_held_pixels) ||
        strip * reader->samples_per_pixel > static_cast<std::uint64_t>(options.max_held_pixels) * 8) {
        *error = picture_too_large(reader->width, reader->height, " (its strips are too large)");
        return false;
    }
    reader->plane_strip_bytes = static_cast<std::size_t>(strip);
    reader->plane_strips.resize(reader->plane_strip_bytes * reader->samples_per_pixel);
    reader->interleaved.resize(reader->plane_row_bytes * reader->samples_per_pixel);
    return true;
}

bool start_as_stored(tiff_reader* reader, const picture_options& options, std::string* error) {
    reader->tiled = TIFFIsTiled(reader->tiff) != 0;
    if (reader->planes) {
        return start_planes(reader, options, error);
    }
    if (!reader->tiled) {
        const std::uint64_t size = TIFFScanlineSize64(reader->tiff);
        if (size == 0 || size > static_cast<std::uint64_t>(TIFF_MAX_SINGLE_ALLOCATION)) {
            *error = tiff_failure(reader, "its rows are of no size");
            return false;
        }
        reader->scanline.resize(static_cast<std::size_t>(size));
        return true;
    }
    TIFFGetField(reader->tiff, TIFFTAG_TILEWIDTH, &reader->tile_width);
    TIFFGetField(reader->tiff, TIFFTAG_TILELENGTH, &reader->tile_height);
    const std::uint64_t tile_size = TIFFTileSize64(reader->tiff);
    const std::uint64_t tile_row = TIFFTileRowSize64(reader->tiff);
    if (reader->tile_width == 0 || reader->tile_height == 0 || tile_size == 0 || tile_row == 0) {
        *error = tiff_failure(reader, "its tiles are of no size");
        return false;
    }
    const std::uint64_t across = (std::uint64_t{reader->width} + reader->tile_width - 1) / reader->tile_width;
    const std::uint64_t band = across * tile_row * reader->tile_height;
    // A row of tiles is held: as many pixels as a picture held whole, at most.
    if (tile_size > static_cast<std::uint64_t>(TIFF_MAX_SINGLE_ALLOCATION) ||
        across * reader->tile_width * reader->tile_height > static_cast<std::uint64_t>(options.max_held_pixels)) {
        *error = picture_too_large(reader->width, reader->height, " (its tiles are too large)");
        return false;
    }
    reader->tile.resize(static_cast<std::size_t>(tile_size));
    reader->band_row_bytes = static_cast<std::size_t>(across * tile_row);
    reader->band.resize(static_cast<std::size_t>(band));
    return true;
}

bool start_by_rgba(tiff_reader* reader, const picture_options& options, std::string* error) {
    char why[1024] = "";
    if (TIFFRGBAImageOK(reader->tiff, why) != 1) {
        *error = picture_library_message("unsupported TIFF picture: ", why);
        return false;
    }
    if (!picture_held_fits(reader->width, reader->height, options, "this TIFF is held whole", error)) {
        return false;
    }
    TIFFRGBAImage image;
    if (TIFFRGBAImageBegin(&image, reader->tiff, 1, why) != 1) {
        *error = picture_library_message("unsupported TIFF picture: ", why);
        return false;
    }
    // Rows as stored, top row first: the orientation is applied here, as
    // for the other pages.
    image.orientation = ORIENTATION_TOPLEFT;
    image.req_orientation = ORIENTATION_TOPLEFT;
    reader->rgba.assign(std::size_t{reader->width} * reader->height, 0);
    clear_errors(reader);
    const int got = TIFFRGBAImageGet(&image, reader->rgba.data(), reader->width, reader->height);
    const bool alpha = image.alpha != 0;
    TIFFRGBAImageEnd(&image);
    if (got != 1 || !reader->message.empty()) {
        *error = tiff_failure(reader, "its pixels cannot be decoded");
        return false;
    }
    reader->by_rgba = true;
    reader->colours = 3;
    reader->alpha_at = alpha ? 3 : -1;
    return true;
}

// Row `y` of separate planes, put together as if stored contiguously.
const std::uint8_t* planes_row(tiff_reader* reader, std::uint32_t y) {
    const std::uint32_t strip = y / reader->rows_per_strip;
    const std::int64_t top = std::int64_t{strip} * reader->rows_per_strip;
    if (top != reader->band_top) {
        const std::uint32_t rows = std::min(reader->rows_per_strip, reader->height - static_cast<std::uint32_t>(top));
        const auto size = static_cast<tmsize_t>(reader->plane_row_bytes * rows);
        for (std::uint16_t plane = 0; plane < reader->samples_per_pixel; ++plane) {
            std::uint8_t* into = reader->plane_strips.data() + plane * reader->plane_strip_bytes;
            if (TIFFReadEncodedStrip(reader->tiff, plane * reader->strips_per_plane + strip, into, size) != size ||
                !reader->message.empty()) {
                return nullptr;
            }
        }
        reader->band_top = top;
    }
    const std::size_t bytes = reader->bits / 8U;
    const std::size_t step = bytes * reader->samples_per_pixel;
    const std::size_t row_at = static_cast<std::size_t>(y - reader->band_top) * reader->plane_row_bytes;
    for (std::uint16_t plane = 0; plane < reader->samples_per_pixel; ++plane) {
        const std::uint8_t* from = reader->plane_strips.data() + plane * reader->plane_strip_bytes + row_at;
        std::uint8_t* to = reader->interleaved.data() + plane * bytes;
        for (std::uint32_t x = 0; x < reader->width; ++x, from += bytes, to += step) {
            std::memcpy(to, from, bytes);
        }
    }
    return reader->interleaved.data();
}

// The raw bytes of stored row `y`, read in order; null where libtiff failed
// or reported an error while decoding them.
const std::uint8_t* raw_row(tiff_reader* reader, std::uint32_t y) {
    clear_errors(reader);
    if (reader->planes) {
        return planes_row(reader, y);
    }
    if (!reader->tiled) {
        if (TIFFReadScanline(reader->tiff, reader->scanline.data(), y, 0) != 1 || !reader->message.empty()) {
            return nullptr;
        }
        return reader->scanline.data();
    }
    const std::int64_t top = y / reader->tile_height * std::int64_t{reader->tile_height};
    if (top != reader->band_top) {
        const std::size_t tile_row =
            reader->band_row_bytes / ((reader->width + reader->tile_width - 1) / reader->tile_width);
        std::size_t column = 0;
        for (std::uint32_t x = 0; x < reader->width; x += reader->tile_width, column += tile_row) {
            if (TIFFReadTile(reader->tiff, reader->tile.data(), x, static_cast<std::uint32_t>(top), 0, 0) < 0 ||
                !reader->message.empty()) {
                return nullptr;
            }
            for (std::uint32_t r = 0; r < reader->tile_height; ++r) {
                std::memcpy(reader->band.data() + r * reader->band_row_bytes + column,
                            reader->tile.data() + r * tile_row, tile_row);
            }
        }
        reader->band_top = top;
    }
    return reader->band.data() + static_cast<std::size_t>(y - reader->band_top) * reader->band_row_bytes;
}

// A premultiplied colour sample in straight terms, as the rest of graster
// takes alpha.
std::uint32_t straight(std::uint32_t value, std::uint32_t alpha, std::uint32_t maxval) {
    if (alpha == 0 || alpha >= maxval) {
        return value;
    }
    return std::min(maxval, (value * maxval + alpha / 2) / alpha);
}

// Stored row `y` as samples: colours, then alpha where there is one.
bool stored_row(tiff_reader* reader, std::uint32_t y, std::uint16_t* out, std::string* error) {
    const std::size_t width = reader->width;
    if (reader->by_rgba) {
        // libtiff's RGBA is premultiplied, whether the file's alpha is or not.
        const std::uint32_t* pixel = reader->rgba.data() + std::size_t{y} * width;
        for (std::size_t x = 0; x < width; ++x, ++pixel) {
            const std::uint32_t alpha = reader->alpha_at >= 0 ? TIFFGetA(*pixel) : 255;
            for (const std::uint32_t colour : {TIFFGetR(*pixel), TIFFGetG(*pixel), TIFFGetB(*pixel)}) {
                *out++ = static_cast<std::uint16_t>(straight(colour, alpha, 255));
            }
            if (reader->alpha_at >= 0) {
                *out++ = static_cast<std::uint16_t>(alpha);
            }
        }
        return true;
    }
    const std::uint8_t* row = raw_row(reader, y);
    if (row == nullptr) {
        char where[64];
        std::snprintf(where, sizeof where, "row %u of %u cannot be read", y + 1, reader->height);
        *error = tiff_failure(reader, where);
        return false;
    }
    const int bits = reader->bits;
    const std::uint32_t maxval = (std::uint32_t{1} << bits) - 1;
    const std::size_t step = reader->samples_per_pixel;
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t first = x * step;
        if (reader->palette) {
            const std::uint16_t index = packed_sample(row, first, bits);
            *out++ = static_cast<std::uint16_t>(reader->palette_red[index] >> reader->palette_shift);
            *out++ = static_cast<std::uint16_t>(reader->palette_green[index] >> reader->palette_shift);
            *out++ = static_cast<std::uint16_t>(reader->palette_blue[index] >> reader->palette_shift);
            continue;
        }
        const std::uint32_t alpha = reader->alpha_at >= 0
                                        ? packed_sample(row, first + static_cast<std::size_t>(reader->alpha_at), bits)
                                        : maxval;
        if (reader->cmyk) {
            std::uint32_t ink[4];
            for (std::size_t c = 0; c < 4; ++c) {
                ink[c] = packed_sample(row, first + c, bits);
                ink[c] = reader->premultiplied ? straight(ink[c], alpha, maxval) : ink[c];
            }
            // What each ink leaves of white, times what black leaves.
            for (std::size_t c = 0; c < 3; ++c) {
                *out++ = static_cast<std::uint16_t>(((maxval - ink[c]) * (maxval - ink[3]) + maxval / 2) / maxval);
            }
        }
        for (int c = 0; c < (reader->cmyk ? 0 : reader->colours); ++c) {
            std::uint32_t value = packed_sample(row, first + static_cast<std::size_t>(c), bits);
            if (reader->premultiplied) {
                value = straight(value, alpha, maxval);
            }
            *out++ = static_cast<std::uint16_t>(reader->min_is_white ? maxval - value : value);
        }
        if (reader->alpha_at >= 0) {
            *out++ = static_cast<std::uint16_t>(alpha);
        }
    }
    return true;
}

bool open_tiff(tiff_reader* reader, pm_file* file, const picture_options& options, std::string* error) {
    if (!picture_read_whole(file, PICTURE_MAX_FILE_BYTES, &reader->file, error)) {
        return false;
    }
    // Nothing of libtiff's reaches standard error, whatever the path.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFOpenOptions* open_options = TIFFOpenOptionsAlloc();
    if (open_options == nullptr) {
        *error = "out of memory";
        return false;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(open_options, TIFF_MAX_SINGLE_ALLOCATION);
    TIFFOpenOptionsSetErrorHandlerExtR(open_options, on_error, reader);
    TIFFOpenOptionsSetWarningHandlerExtR(open_options, on_warning, reader);
    reader->tiff = TIFFClientOpenExt("TIFF", "r", reader, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                     tiff_map, tiff_unmap, open_options);
    TIFFOpenOptionsFree(open_options);
    if (reader->tiff == nullptr) {
        *error = reader->file.size() < 8 ? std::string("picture ends in its header")
                                         : tiff_failure(reader, "its header cannot be read");
        return false;
    }
    if (options.page > 1 || options.count_pages) {
        // Each page's directory is walked, in the file held in memory.
        const tdir_t pages = TIFFNumberOfDirectories(reader->tiff);
        reader->info.pages.count = static_cast<std::int32_t>(std::min<tdir_t>(pages, INT32_MAX));
        if (static_cast<std::uint32_t>(options.page) > pages) {
            *error = picture_no_such_page(options.page, pages, "page");
            return false;
        }
        if (options.page > 1 && TIFFSetDirectory(reader->tiff, static_cast<tdir_t>(options.page - 1)) != 1) {
            *error = tiff_failure(reader, "the page cannot be read");
            return false;
        }
    }
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(reader->tiff, TIFFTAG_IMAGEWIDTH, &reader->width) != 1 ||
        TIFFGetField(reader->tiff, TIFFTAG_IMAGELENGTH, &reader->height) != 1) {
        *error = tiff_failure(reader, "no size");
        return false;
    }
    TIFFGetFieldDefaulted(reader->tiff, TIFFTAG_BITSPERSAMPLE, &reader->bits);
    TIFFGetFieldDefaulted(reader->tiff, TIFFTAG_SAMPLESPERPIXEL, &reader->samples_per_pixel);
    TIFFGetFieldDefaulted(reader->tiff, TIFFTAG_ORIENTATION, &orientation);
    reader->orientation = orientation >= 1 && orientation <= 8 ? orientation : EXIF_ORIENTATION_NORMAL;
    if (reader->width == 0 || reader->height == 0) {
        *error = "broken TIFF picture: a page without pixels";
        return false;
    }
    const bool turned = exif_transposes(reader->orientation);
    const std::uint32_t out_width = turned ? reader->height : reader->width;
    const std::uint32_t out_height = turned ? reader->width : reader->height;
    if (reader->width > static_cast<std::uint32_t>(PICTURE_MAX_WIDTH) ||
        out_width > static_cast<std::uint32_t>(PICTURE_MAX_WIDTH) || out_height > INT32_MAX) {
        *error = picture_too_large(out_width, out_height);
        return false;
    }
    if (read_as_stored(reader) ? !start_as_stored(reader, options, error) : !start_by_rgba(reader, options, error)) {
        return false;
    }
    const int channels = reader->colours + (reader->alpha_at >= 0 ? 1 : 0);
    reader->info.width = static_cast<std::int32_t>(out_width);
    reader->info.height = static_cast<std::int32_t>(out_height);
    reader->info.channels = channels;
    reader->info.maxval = reader->by_rgba   ? 255
                          : reader->palette ? (reader->palette_shift == 8 ? 255 : 65535)
                                            : (std::uint32_t{1} << reader->bits) - 1;
    reader->info.transfer = transfer_curve::srgb;
    reader->info.format_name = "TIFF";
    // The resolution unit is the same both ways, so only the ratio counts.
    float across = 0;
    float down = 0;
    if (TIFFGetField(reader->tiff, TIFFTAG_XRESOLUTION, &across) == 1 &&
        TIFFGetField(reader->tiff, TIFFTAG_YRESOLUTION, &down) == 1) {
        picture_set_density(&reader->info, turned ? down : across, turned ? across : down);
    }
    const std::size_t row_samples = std::size_t{reader->width} * static_cast<std::size_t>(channels);
    if (reader->orientation == EXIF_ORIENTATION_MIRRORED) {
        reader->stored_row.resize(row_samples);
    } else if (reader->orientation != EXIF_ORIENTATION_NORMAL) {
        if (!picture_held_fits(reader->width, reader->height, options, "this TIFF is held whole", error)) {
            return false;
        }
        reader->held.resize(row_samples * reader->height);
        for (std::uint32_t y = 0; y < reader->height; ++y) {
            if (!stored_row(reader, y, reader->held.data() + y * row_samples, error)) {
                return false;
            }
        }
    }
    return true;
}

void tiff_reader_close(void* state) {
    picture_reader_end<tiff_reader>(state, [](tiff_reader* reader) {
        if (reader->tiff != nullptr) {
            TIFFClose(reader->tiff);
        }
    });
}

void* tiff_reader_open(pm_file* file, const picture_options& options, picture_info* info, std::string* error) {
    return picture_reader_start<tiff_reader>(
        [&](tiff_reader* reader) { return open_tiff(reader, file, options, error); }, tiff_reader_close, info, error);
}

bool tiff_reader_read_row(void* state, std::span<std::uint16_t> samples, std::string* error) {
    auto* reader = static_cast<tiff_reader*>(state);
    const std::int32_t y = reader->next_row;
    const std::uint16_t* pixels = reader->held.data();
    std::int32_t stored_y = y;
    if (reader->held.empty()) {
        if (reader->orientation == EXIF_ORIENTATION_NORMAL) {
            if (!stored_row(reader, static_cast<std::uint32_t>(y), samples.data(), error)) {
                return false;
            }
            ++reader->next_row;
            return true;
        }
        // Mirrored: the row just read is all there is.
        if (!stored_row(reader, static_cast<std::uint32_t>(y), reader->stored_row.data(), error)) {
            return false;
        }
        pixels = reader->stored_row.data();
        stored_y = 0;
    }
    const auto channels = static_cast<std::size_t>(reader->info.channels);
    exif_take_row(reader->orientation, static_cast<std::int32_t>(reader->width),
                  static_cast<std::int32_t>(reader->height), stored_y, pixels, channels,
                  [&](std::size_t x, const std::uint16_t* pixel) {
                      std::copy_n(pixel, channels, samples.begin() + static_cast<std::ptrdiff_t>(x * channels));
                  });
    ++reader->next_row;
    return true;
}

} // namespace

const picture_reader_ops TIFF_READER_OPS = {tiff_reader_open, tiff_reader_read_row, tiff_reader_close, true};
