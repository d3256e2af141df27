// SPDX-License-Identifier: MIT
#include "picture/wic_reader.h"

#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "picture/exif.h"

// The formats handed to the system's codecs, as told by their first bytes.
enum class wic_format { png, jpeg, gif, tiff, bmp, webp };

namespace {

// The most a file may have: the codecs decode from memory, and a picture
// within the held-pixels bound is far smaller than this even uncompressed.
constexpr std::size_t WIC_MAX_FILE_BYTES = std::size_t{512} * 1024 * 1024;

// The orientation tag of a TIFF page, as the codec's metadata names it.
constexpr wchar_t TIFF_ORIENTATION_QUERY[] = L"/ifd/{ushort=274}";

// Each format's codec by its container and the format's name in messages.
struct container {
    const GUID* guid;
    const char* name;
};

container container_of(wic_format format) {
    switch (format) {
    case wic_format::png:
        return {&GUID_ContainerFormatPng, "PNG"};
    case wic_format::jpeg:
        return {&GUID_ContainerFormatJpeg, "JPEG"};
    case wic_format::gif:
        return {&GUID_ContainerFormatGif, "GIF"};
    case wic_format::tiff:
        return {&GUID_ContainerFormatTiff, "TIFF"};
    case wic_format::bmp:
        return {&GUID_ContainerFormatBmp, "BMP"};
    case wic_format::webp:
        break;
    }
    return {&GUID_ContainerFormatWebp, "WebP"};
}

template <typename T>
void release(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

struct wic_reader {
    bool com_started = false;        // CoUninitialize at close
    std::vector<std::uint8_t> bytes; // the whole file
    wic_format format = wic_format::png;
    const char* format_name = "";
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    IWICBitmapSource* source = nullptr; // the converter, or the frame when its own pixels serve
    // The pixels as copied: 16-bit samples, `wide_samples` of them to a
    // pixel (grey, RGB or RGBA), or else 32bppBGRA.
    bool wide = false;
    int wide_samples = 4;
    int orientation = EXIF_ORIENTATION_NORMAL;
    std::int32_t stored_width = 0, stored_height = 0; // before orientation
    std::uint8_t* row = nullptr;                      // one converted row (streaming)
    std::uint8_t* held = nullptr;                     // the whole converted picture (turned)
    std::int32_t next_row = 0;
    picture_info info;
};

namespace {

// The codec's failure in words: at open (row 0) or in a row (from 1). The
// codecs' errors say little more than that the data is bad, and differ
// between systems; the code goes along for whoever looks it up.
std::string wic_failure(const wic_reader* reader, HRESULT result, std::int32_t row) {
    char text[200];
    switch (result) {
    case E_OUTOFMEMORY:
        return "out of memory";
    case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT:
    case WINCODEC_ERR_UNSUPPORTEDOPERATION:
        std::snprintf(text, sizeof text, "a %s picture in a pixel format the system's codec does not read",
                      reader->format_name);
        return text;
    default:
        break;
    }
    const auto code = static_cast<unsigned long>(result);
    if (row == 0) {
        std::snprintf(text, sizeof text, "broken %s picture: the system's codec refuses it (error 0x%08lX)",
                      reader->format_name, code);
    } else {
        std::snprintf(text, sizeof text, "broken %s picture: the system's codec stops in row %d of %d (error 0x%08lX)",
                      reader->format_name, row, reader->info.height, code);
    }
    return text;
}

// The bounds, before anything is decoded: the codecs decode a picture whole
// before handing out a row.
bool size_fits(std::uint32_t width, std::uint32_t height, const picture_options& options, std::string* error) {
    return picture_width_fits(width, height, error) &&
           picture_held_fits(width, height, options, "the system's codec holds it whole", error);
}

std::uint32_t big_endian_32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

std::uint32_t little_endian_32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at + 3]} << 24 | std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 1]} << 8 |
           bytes[at];
}

// The size the file's header gives, read before any codec sees the file:
// some (Wine's PNG codec) decode the whole picture as they open it, so that
// a picture too large must be refused before. False where the header is not
// read here; the codec's own size is checked all the same.
bool declared_size(const wic_reader* reader, std::uint32_t* width, std::uint32_t* height) {
    const std::span<const std::uint8_t> file(reader->bytes);
    switch (reader->format) {
    case wic_format::png: // the header chunk after the signature
        if (file.size() < 24) {
            return false;
        }
        *width = big_endian_32(file, 16);
        *height = big_endian_32(file, 20);
        return true;
    case wic_format::gif: // the logical screen, which every frame lies within
        if (file.size() < 10) {
            return false;
        }
        *width = static_cast<std::uint32_t>(file[6] | file[7] << 8);
        *height = static_cast<std::uint32_t>(file[8] | file[9] << 8);
        return true;
    case wic_format::bmp: { // an info header of 40 bytes or more; a negative height is stored top-down
        if (file.size() < 26 || little_endian_32(file, 14) < 40) {
            return false;
        }
        const auto signed_height = static_cast<std::int32_t>(little_endian_32(file, 22));
        *width = little_endian_32(file, 18);
        *height = static_cast<std::uint32_t>(signed_height < 0 ? -std::int64_t{signed_height} : signed_height);
        return true;
    }
    case wic_format::tiff:
        return tiff_first_size(file, width, height);
    case wic_format::jpeg: {
        std::size_t at = 0;
        jpeg_segment segment;
        while (jpeg_next_segment(file, &at, &segment)) {
            // The start of frame, any kind: C0 to CF but for the tables C4, C8 and CC.
            const std::uint8_t m = segment.marker;
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC && segment.payload.size() >= 5) {
                *height = static_cast<std::uint32_t>(segment.payload[1] << 8 | segment.payload[2]);
                *width = static_cast<std::uint32_t>(segment.payload[3] << 8 | segment.payload[4]);
                return true;
            }
        }
        return false;
    }
    case wic_format::webp:
        break;
    }
    return false;
}

// The transfer curve as the libspng reader takes it: an sRGB chunk, else a
// gAMA chunk's exponent, else sRGB. Only the chunks before the image data
// count; a malformed chunk list is the codec's to refuse.
void read_png_transfer(const wic_reader* reader, picture_info* info) {
    constexpr std::size_t SIGNATURE = 8;
    const std::span<const std::uint8_t> file(reader->bytes);
    std::uint32_t gamma = 0;
    for (std::size_t at = SIGNATURE; at + 8 <= file.size();) {
        const std::uint32_t length = std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                                     std::uint32_t{file[at + 2]} << 8 | file[at + 3];
        const char* type = reinterpret_cast<const char*>(&file[at + 4]);
        if (std::memcmp(type, "IDAT", 4) == 0 || length > file.size() - at - 8) {
            break;
        }
        if (std::memcmp(type, "sRGB", 4) == 0) {
            return; // the default
        }
        if (std::memcmp(type, "gAMA", 4) == 0 && length == 4) {
            gamma = std::uint32_t{file[at + 8]} << 24 | std::uint32_t{file[at + 9]} << 16 |
                    std::uint32_t{file[at + 10]} << 8 | file[at + 11];
        }
        at += std::size_t{12} + length; // length, type, data, CRC
    }
    if (gamma != 0) {
        info->transfer = gamma == 100000 ? transfer_curve::linear : transfer_curve::gamma;
        info->gamma_1e5 = gamma;
    }
}

// A number in a frame's metadata (by the codec's query language), or 0.
UINT metadata_number(IWICBitmapFrameDecode* frame, const wchar_t* name) {
    IWICMetadataQueryReader* query = nullptr;
    if (FAILED(frame->GetMetadataQueryReader(&query))) {
        return 0;
    }
    PROPVARIANT value;
    PropVariantInit(&value);
    UINT number = 0;
    if (SUCCEEDED(query->GetMetadataByName(name, &value))) {
        number = value.vt == VT_UI2 ? value.uiVal : value.vt == VT_UI1 ? value.bVal : 0;
    }
    PropVariantClear(&value);
    query->Release();
    return number;
}

int tiff_orientation(wic_reader* reader) {
    const UINT value = metadata_number(reader->frame, TIFF_ORIENTATION_QUERY);
    return value >= EXIF_ORIENTATION_NORMAL && value <= EXIF_ORIENTATION_ROTATE_270 ? static_cast<int>(value)
                                                                                    : EXIF_ORIENTATION_NORMAL;
}

// How the codec's pixels are handed out: channels, and whether they carry
// 16 bits. Formats not named here go through 32bppBGRA as RGBA.
struct pixel_kind {
    const GUID* format;
    int channels; // 0: a palette, whose alpha decides between 3 and 4
    bool sixteen_bits;
};

constexpr pixel_kind PIXEL_KINDS[] = {
    {&GUID_WICPixelFormatBlackWhite, 1, false},  {&GUID_WICPixelFormat2bppGray, 1, false},
    {&GUID_WICPixelFormat4bppGray, 1, false},    {&GUID_WICPixelFormat8bppGray, 1, false},
    {&GUID_WICPixelFormat16bppGray, 1, true},    {&GUID_WICPixelFormat1bppIndexed, 0, false},
    {&GUID_WICPixelFormat2bppIndexed, 0, false}, {&GUID_WICPixelFormat4bppIndexed, 0, false},
    {&GUID_WICPixelFormat8bppIndexed, 0, false}, {&GUID_WICPixelFormat24bppBGR, 3, false},
    {&GUID_WICPixelFormat24bppRGB, 3, false},    {&GUID_WICPixelFormat32bppBGR, 3, false},
    {&GUID_WICPixelFormat32bppRGB, 3, false},    {&GUID_WICPixelFormat48bppRGB, 3, true},
    {&GUID_WICPixelFormat48bppBGR, 3, true},     {&GUID_WICPixelFormat64bppRGB, 3, true},
    {&GUID_WICPixelFormat64bppRGBA, 4, true},    {&GUID_WICPixelFormat64bppBGRA, 4, true},
    {&GUID_WICPixelFormat64bppPRGBA, 4, true},   {&GUID_WICPixelFormat64bppPBGRA, 4, true},
};

pixel_kind kind_of(const GUID& format) {
    for (const pixel_kind& kind : PIXEL_KINDS) {
        if (IsEqualGUID(*kind.format, format)) {
            return kind;
        }
    }
    return {&format, 4, false};
}

bool palette_has_alpha(wic_reader* reader) {
    IWICPalette* palette = nullptr;
    BOOL alpha = TRUE; // when the palette cannot be had, alpha costs nothing but time
    if (SUCCEEDED(reader->factory->CreatePalette(&palette)) && SUCCEEDED(reader->frame->CopyPalette(palette))) {
        palette->HasAlpha(&alpha);
    }
    release(palette);
    return alpha != FALSE;
}

// 16-bit pixel formats whose own pixels are taken as they are when the
// codec cannot convert them to 64bppRGBA (Wine's converter takes no grey):
// the format and its samples a pixel.
struct wide_format {
    const GUID* format;
    int samples;
};

constexpr wide_format WIDE_FORMATS[] = {
    {&GUID_WICPixelFormat16bppGray, 1},
    {&GUID_WICPixelFormat48bppRGB, 3},
    {&GUID_WICPixelFormat64bppRGBA, 4},
};

// Where the rows come from: for 16-bit pixels a converter to 64bppRGBA where
// the codec offers one, else the frame's own pixels where they are plain
// 16-bit samples; for all others a converter to 32bppBGRA.
HRESULT choose_source(wic_reader* reader, const GUID& format, bool sixteen_bits) {
    HRESULT result = S_OK;
    if (sixteen_bits) {
        result = reader->factory->CreateFormatConverter(&reader->converter);
        if (SUCCEEDED(result)) {
            result = reader->converter->Initialize(reader->frame, GUID_WICPixelFormat64bppRGBA, WICBitmapDitherTypeNone,
                                                   nullptr, 0.0, WICBitmapPaletteTypeCustom);
        }
        if (SUCCEEDED(result)) {
            reader->wide = true;
            reader->wide_samples = 4;
            reader->source = reader->converter;
            reader->source->AddRef();
            return result;
        }
        // A converter is initialised once: the 8-bit road takes a fresh one.
        release(reader->converter);
        for (const wide_format& wide : WIDE_FORMATS) {
            if (IsEqualGUID(*wide.format, format)) {
                reader->wide = true;
                reader->wide_samples = wide.samples;
                reader->source = reader->frame;
                reader->source->AddRef();
                return S_OK;
            }
        }
    }
    reader->wide = false;
    result = reader->factory->CreateFormatConverter(&reader->converter);
    if (SUCCEEDED(result)) {
        result = reader->converter->Initialize(reader->frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                               nullptr, 0.0, WICBitmapPaletteTypeCustom);
    }
    if (SUCCEEDED(result)) {
        reader->source = reader->converter;
        reader->source->AddRef();
    }
    return result;
}

std::size_t pixel_bytes(const wic_reader* reader) {
    return reader->wide ? 2 * static_cast<std::size_t>(reader->wide_samples) : 4;
}

// The frame of options.page: S_FALSE, with the reason in `*error`, when the
// picture has fewer.
HRESULT choose_frame(wic_reader* reader, const picture_options& options, std::string* error) {
    UINT frames = 0;
    HRESULT result = reader->decoder->GetFrameCount(&frames);
    if (FAILED(result)) {
        return result;
    }
    reader->info.pages = {static_cast<std::int32_t>(std::min<UINT>(frames, INT32_MAX)), false,
                          reader->format == wic_format::webp ? "frame" : "page"};
    if (static_cast<std::uint32_t>(options.page) > frames) {
        *error = picture_no_such_page(options.page, frames, reader->format == wic_format::tiff ? "page" : "frame");
        return S_FALSE;
    }
    return reader->decoder->GetFrame(static_cast<UINT>(options.page - 1), &reader->frame);
}

// A GIF frame: its place on the screen, what becomes of it once shown (2:
// cleared to transparent, 3: the screen as it was before it; else left),
// and its pixels as BGRA.
struct gif_frame {
    UINT left = 0, top = 0, width = 0, height = 0;
    UINT disposal = 0;
    std::vector<std::uint8_t> pixels;
};

// Frame `index` of the GIF. S_FALSE, with the reason in `*error`, for a frame
// larger than the bounds.
HRESULT read_gif_frame(wic_reader* reader, UINT index, const picture_options& options, gif_frame* frame,
                       std::string* error) {
    IWICBitmapFrameDecode* decoded = nullptr;
    IWICFormatConverter* converter = nullptr;
    HRESULT result = reader->decoder->GetFrame(index, &decoded);
    if (SUCCEEDED(result)) {
        result = decoded->GetSize(&frame->width, &frame->height);
    }
    if (SUCCEEDED(result) && !size_fits(frame->width, frame->height, options, error)) {
        result = S_FALSE;
    }
    if (result == S_OK) {
        frame->left = metadata_number(decoded, L"/imgdesc/Left");
        frame->top = metadata_number(decoded, L"/imgdesc/Top");
        frame->disposal = metadata_number(decoded, L"/grctlext/Disposal");
        result = reader->factory->CreateFormatConverter(&converter);
    }
    if (result == S_OK) {
        result = converter->Initialize(decoded, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
    }
    if (result == S_OK) {
        const std::size_t stride = std::size_t{frame->width} * 4;
        frame->pixels.resize(stride * frame->height);
        result = converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(frame->pixels.size()),
                                       frame->pixels.data());
    }
    release(converter);
    release(decoded);
    return result;
}

// The frame over the screen (BGRA, screen_width wide): its opaque pixels,
// as far as they fall on the screen.
void draw_gif_frame(const gif_frame& frame, std::uint8_t* screen, std::uint32_t screen_width,
                    std::uint32_t screen_height) {
    for (UINT y = 0; y < frame.height && frame.top + y < screen_height; ++y) {
        for (UINT x = 0; x < frame.width && frame.left + x < screen_width; ++x) {
            const std::uint8_t* pixel = &frame.pixels[(std::size_t{y} * frame.width + x) * 4];
            if (pixel[3] != 0) {
                std::memcpy(screen + ((std::size_t{frame.top} + y) * screen_width + frame.left + x) * 4, pixel, 4);
            }
        }
    }
}

// A GIF's frame options.page as the animation shows it, as the giflib reader
// draws it: the frames before it laid under it by their disposal, on a
// screen transparent where no frame has drawn. Held whole.
bool open_gif(wic_reader* reader, const picture_options& options, std::string* error) {
    UINT frames = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    HRESULT result = reader->decoder->GetFrameCount(&frames);
    if (FAILED(result) || !declared_size(reader, &width, &height)) {
        *error = wic_failure(reader, FAILED(result) ? result : E_FAIL, 0);
        return false;
    }
    reader->info.pages = {static_cast<std::int32_t>(std::min<UINT>(frames, INT32_MAX)), false, "frame"};
    if (static_cast<std::uint32_t>(options.page) > frames) {
        *error = picture_no_such_page(options.page, frames, "frame");
        return false;
    }
    const std::size_t screen_size = std::size_t{width} * height * 4;
    reader->held = static_cast<std::uint8_t*>(std::calloc(screen_size == 0 ? 1 : screen_size, 1));
    if (reader->held == nullptr) {
        *error = "out of memory: the picture is too large to hold";
        return false;
    }
    std::vector<std::uint8_t> before; // the screen before a frame that restores it
    gif_frame frame;
    for (UINT index = 0; index < static_cast<UINT>(options.page); ++index) {
        if (index > 0 && frame.disposal == 2) {
            for (UINT y = 0; y < frame.height && frame.top + y < height; ++y) {
                const std::size_t at = ((std::size_t{frame.top} + y) * width + frame.left) * 4;
                const std::size_t count =
                    std::min<std::size_t>(frame.width, width > frame.left ? width - frame.left : 0);
                std::memset(reader->held + at, 0, count * 4);
            }
        } else if (index > 0 && frame.disposal == 3 && !before.empty()) {
            std::memcpy(reader->held, before.data(), screen_size);
        }
        result = read_gif_frame(reader, index, options, &frame, error);
        if (result != S_OK) {
            if (result != S_FALSE) {
                *error = wic_failure(reader, result, 0);
            }
            return false;
        }
        if (frame.disposal == 3) {
            before.assign(reader->held, reader->held + screen_size);
        }
        draw_gif_frame(frame, reader->held, width, height);
    }
    reader->stored_width = static_cast<std::int32_t>(width);
    reader->stored_height = static_cast<std::int32_t>(height);
    picture_info& info = reader->info;
    info.format_name = reader->format_name;
    info.width = reader->stored_width;
    info.height = reader->stored_height;
    info.channels = 4;
    info.maxval = 255;
    // The screen's pixel is (aspect + 15) / 64 as wide as it is high, by
    // the byte after the screen's size, flags and background; 0 says
    // nothing. Read from the file, as the other readers read a GIF.
    constexpr std::size_t ASPECT_AT = 12;
    if (reader->bytes.size() > ASPECT_AT && reader->bytes[ASPECT_AT] != 0) {
        picture_set_density(&info, 64, reader->bytes[ASPECT_AT] + 15);
    }
    return true;
}

bool open_picture(wic_reader* reader, const picture_options& options, std::string* error) {
    std::uint32_t declared_width = 0;
    std::uint32_t declared_height = 0;
    if (declared_size(reader, &declared_width, &declared_height) &&
        !size_fits(declared_width, declared_height, options, error)) {
        return false;
    }
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&reader->factory));
    if (FAILED(result)) {
        *error = "the system's picture codecs (Windows Imaging Component) cannot be started";
        return false;
    }
    result = reader->factory->CreateStream(&reader->stream);
    if (SUCCEEDED(result)) {
        result = reader->stream->InitializeFromMemory(reader->bytes.data(), static_cast<DWORD>(reader->bytes.size()));
    }
    if (FAILED(result)) {
        *error = wic_failure(reader, result, 0);
        return false;
    }
    // The codec of the format the first bytes told, rather than one the
    // system picks: a damaged PNG is then a broken PNG, not a file no codec
    // takes.
    result = reader->factory->CreateDecoder(*container_of(reader->format).guid, nullptr, &reader->decoder);
    if (result == WINCODEC_ERR_COMPONENTNOTFOUND) {
        char text[120];
        std::snprintf(text, sizeof text, "not a picture graster reads here: this system has no codec for %s pictures",
                      reader->format_name);
        *error = text;
        return false;
    }
    if (FAILED(result)) {
        *error = wic_failure(reader, result, 0);
        return false;
    }
    result = reader->decoder->Initialize(reader->stream, WICDecodeMetadataCacheOnDemand);
    if (SUCCEEDED(result) && reader->format == wic_format::gif) {
        return open_gif(reader, options, error);
    }
    if (SUCCEEDED(result)) {
        result = choose_frame(reader, options, error);
        if (result == S_FALSE) {
            return false;
        }
    }
    UINT width = 0;
    UINT height = 0;
    if (SUCCEEDED(result)) {
        result = reader->frame->GetSize(&width, &height);
    }
    if (FAILED(result)) {
        *error = wic_failure(reader, result, 0);
        return false;
    }
    if (!size_fits(width, height, options, error)) {
        return false;
    }

    GUID format{};
    result = reader->frame->GetPixelFormat(&format);
    if (FAILED(result)) {
        *error = wic_failure(reader, result, 0);
        return false;
    }
    const pixel_kind kind = kind_of(format);
    result = choose_source(reader, format, kind.sixteen_bits);
    if (FAILED(result)) {
        *error = wic_failure(reader, result, 0);
        return false;
    }

    picture_info& info = reader->info;
    info.format_name = reader->format_name;
    info.maxval = reader->wide ? 65535 : 255;
    info.transfer = transfer_curve::srgb;
    info.channels = kind.channels != 0 ? kind.channels : palette_has_alpha(reader) ? 4 : 3;
    if (IsEqualGUID(format, GUID_WICPixelFormatBlackWhite)) {
        info.maxval = 1;
    }
    if (reader->format == wic_format::jpeg) {
        // A colour JPEG stays in colour, as the libjpeg reader hands it
        // out: its luminance is taken in linear light like any picture's.
        reader->orientation = exif_orientation_of_jpeg(reader->bytes);
    } else if (reader->format == wic_format::tiff) {
        reader->orientation = tiff_orientation(reader);
    } else if (reader->format == wic_format::png) {
        read_png_transfer(reader, &info);
    }

    reader->stored_width = static_cast<std::int32_t>(width);
    reader->stored_height = static_cast<std::int32_t>(height);
    const bool transposed = exif_transposes(reader->orientation);
    info.width = transposed ? reader->stored_height : reader->stored_width;
    info.height = transposed ? reader->stored_width : reader->stored_height;
    // The codec's resolution (TIFF's tags, PNG's pHYs, JPEG's JFIF or
    // Exif), of the stored pixels.
    double dpi_across = 0;
    double dpi_down = 0;
    if (SUCCEEDED(reader->frame->GetResolution(&dpi_across, &dpi_down))) {
        picture_set_density(&info, transposed ? dpi_down : dpi_across, transposed ? dpi_across : dpi_down);
    }

    const std::size_t stride = std::size_t{width} * pixel_bytes(reader);
    if (reader->orientation <= EXIF_ORIENTATION_MIRRORED) {
        reader->row = static_cast<std::uint8_t*>(std::malloc(stride == 0 ? 1 : stride));
        if (reader->row == nullptr) {
            *error = "out of memory";
            return false;
        }
        return true;
    }
    const std::size_t held_size = stride * height;
    reader->held = static_cast<std::uint8_t*>(std::malloc(held_size == 0 ? 1 : held_size));
    if (reader->held == nullptr) {
        *error = "out of memory: the picture is too large to hold";
        return false;
    }
    result = reader->source->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(held_size), reader->held);
    if (FAILED(result)) {
        *error = wic_failure(reader, result, 0);
        return false;
    }
    return true;
}

// One copied pixel's samples as handed out.
void put_pixel(const wic_reader* reader, const std::uint8_t* pixel, std::uint16_t* out) {
    std::uint16_t rgba[4] = {0, 0, 0, 65535};
    if (reader->wide) {
        std::memcpy(rgba, pixel, 2 * static_cast<std::size_t>(reader->wide_samples));
        if (reader->wide_samples == 1) {
            rgba[1] = rgba[2] = rgba[0];
        }
    } else {
        rgba[0] = pixel[2];
        rgba[1] = pixel[1];
        rgba[2] = pixel[0];
        rgba[3] = pixel[3];
    }
    switch (reader->info.channels) {
    case 1:
        out[0] = reader->info.maxval == 1 ? static_cast<std::uint16_t>(rgba[0] >> 7) : rgba[0];
        break;
    case 3:
        std::memcpy(out, rgba, 3 * sizeof rgba[0]);
        break;
    default:
        std::memcpy(out, rgba, sizeof rgba);
        break;
    }
}

void wic_reader_close(void* state);

void* wic_reader_open(input_file* file, wic_format format, const picture_options& options, picture_info* info,
                      std::string* error) {
    auto* opened = new (std::nothrow) wic_reader;
    if (opened == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    opened->format = format;
    opened->format_name = container_of(format).name;
    // S_FALSE: COM was started on this thread before; it is ended as often.
    // RPC_E_CHANGED_MODE: started in the other mode, which serves as well.
    const HRESULT started = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    opened->com_started = SUCCEEDED(started);
    if (FAILED(started) && started != RPC_E_CHANGED_MODE) {
        *error = "the system's picture codecs (COM) cannot be started";
        wic_reader_close(opened);
        return nullptr;
    }
    // The bytes the format was told by are read too: they were only peeked at.
    if (!picture_read_whole(file, WIC_MAX_FILE_BYTES, &opened->bytes, error) || !open_picture(opened, options, error)) {
        wic_reader_close(opened);
        return nullptr;
    }
    *info = opened->info;
    return opened;
}

template <wic_format FORMAT>
void* wic_reader_open_as(input_file* file, const picture_options& options, picture_info* info, std::string* error) {
    return wic_reader_open(file, FORMAT, options, info, error);
}

bool wic_reader_read_row(void* state, std::span<std::uint16_t> samples, std::string* error) {
    auto* reader = static_cast<wic_reader*>(state);
    const std::uint8_t* pixels = reader->held;
    std::int32_t y = reader->next_row;
    if (pixels == nullptr) {
        const WICRect rect{0, reader->next_row, reader->stored_width, 1};
        const auto stride = static_cast<UINT>(static_cast<std::size_t>(reader->stored_width) * pixel_bytes(reader));
        const HRESULT result = reader->source->CopyPixels(&rect, stride, stride, reader->row);
        if (FAILED(result)) {
            *error = wic_failure(reader, result, reader->next_row + 1);
            return false;
        }
        // Orientations 1 and 2 stream: the row just copied is all there is.
        pixels = reader->row;
        y = 0;
    }
    const auto channels = static_cast<std::size_t>(reader->info.channels);
    exif_take_row(
        reader->orientation, reader->stored_width, reader->stored_height, y, pixels, pixel_bytes(reader),
        [&](std::size_t x, const std::uint8_t* pixel) { put_pixel(reader, pixel, samples.data() + x * channels); });
    ++reader->next_row;
    return true;
}

void wic_reader_close(void* state) {
    auto* reader = static_cast<wic_reader*>(state);
    if (reader == nullptr) {
        return;
    }
    release(reader->source);
    release(reader->converter);
    release(reader->frame);
    release(reader->decoder);
    release(reader->stream);
    release(reader->factory);
    if (reader->com_started) {
        CoUninitialize();
    }
    std::free(reader->row);
    std::free(reader->held);
    delete reader;
}

} // namespace

const picture_reader_ops WIC_PNG_READER_OPS = {wic_reader_open_as<wic_format::png>, wic_reader_read_row,
                                               wic_reader_close};
const picture_reader_ops WIC_JPEG_READER_OPS = {wic_reader_open_as<wic_format::jpeg>, wic_reader_read_row,
                                                wic_reader_close};
const picture_reader_ops WIC_GIF_READER_OPS = {wic_reader_open_as<wic_format::gif>, wic_reader_read_row,
                                               wic_reader_close, true};
const picture_reader_ops WIC_TIFF_READER_OPS = {wic_reader_open_as<wic_format::tiff>, wic_reader_read_row,
                                                wic_reader_close, true};
const picture_reader_ops WIC_BMP_READER_OPS = {wic_reader_open_as<wic_format::bmp>, wic_reader_read_row,
                                               wic_reader_close};
const picture_reader_ops WIC_WEBP_READER_OPS = {wic_reader_open_as<wic_format::webp>, wic_reader_read_row,
                                                wic_reader_close, true};
