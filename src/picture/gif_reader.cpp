// SPDX-License-Identifier: MIT
#include "picture/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int GIF_GRAPHICS_CONTROL_SIZE = 4;

// The rows of an interlaced frame come in four passes: each pass's first
// row and the step between its rows.
constexpr std::array<std::int32_t, 4> INTERLACE_START = {0, 4, 2, 1};
constexpr std::array<std::int32_t, 4> INTERLACE_STEP = {8, 8, 4, 2};

struct gif_reader {
    pm_file* file = nullptr;
    bool read_failed = false; // pm_read_bytes failed: its message is the reason
    bool out_of_memory = false; // ran out while reading for giflib
    bool ended = false;       // the input ended before giflib asked for no more
    std::uint8_t last_byte = 0; // the last byte giflib took: after a frame's descriptor, its LZW code size
    GifFileType* gif = nullptr;
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> canvas;   // RGBA, width x height
    std::vector<std::uint8_t> previous; // the canvas before a frame to be disposed of by restoring it
    std::vector<std::uint8_t> line;     // one line of colour indices
    int frames = 0;                     // frames drawn so far
    GraphicsControlBlock control{};     // for the next frame
    picture_info info;
    std::int32_t next_row = 0;
};

// Called from inside giflib: no exception may pass through its frames.
int gif_input(GifFileType* gif, GifByteType* bytes, int length) {
    auto* reader = static_cast<gif_reader*>(gif->UserData);
    std::size_t got = 0;
    if (length <= 0) {
        return 0;
    }
    bool read = false;
    try {
        read = picture_read_fully(reader->file, std::span(bytes, static_cast<std::size_t>(length)), &got);
    } catch (const std::bad_alloc&) {
        reader->out_of_memory = true;
        return 0;
    }
    if (!read) {
        reader->read_failed = true;
        return 0;
    }
    if (got < static_cast<std::size_t>(length)) {
        reader->ended = true;
    }
    if (got > 0) {
        reader->last_byte = bytes[got - 1];
    }
    return static_cast<int>(got);
}

// giflib's reason as ours: the end of input where it came, a read error as
// the system gives it, anything else as a broken picture.
std::string gif_failure(const gif_reader* reader, int code) {
    if (reader->out_of_memory) {
        return "out of memory";
    }
    if (reader->read_failed) {
        return pm_last_error(reader->file);
    }
    if (reader->ended || code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) {
        if (reader->frames == 0 && reader->canvas.empty()) {
            return "picture ends in its header";
        }
        char text[64];
        std::snprintf(text, sizeof text, "picture ends in frame %d", reader->frames + 1);
        return text;
    }
    if (code == D_GIF_ERR_NOT_ENOUGH_MEM) {
        return "out of memory";
    }
    const char* why = GifErrorString(code);
    return picture_library_message("broken GIF picture: ", why != nullptr ? why : "unknown error");
}

bool start_canvas(gif_reader* reader, const GifImageDesc& first, const picture_options& options, std::string* error) {
    // A screen of no size (some encoders write one) is the first frame's.
    std::int64_t width = reader->gif->SWidth;
    std::int64_t height = reader->gif->SHeight;
    if (width == 0 || height == 0) {
        width = std::int64_t{first.Left} + first.Width;
        height = std::int64_t{first.Top} + first.Height;
    }
    const auto wide = static_cast<std::uint64_t>(width);
    const auto high = static_cast<std::uint64_t>(height);
    if (!picture_width_fits(wide, high, error) ||
        !picture_held_fits(wide, high, options, "a GIF is held whole", error)) {
        return false;
    }
    if (width == 0 || height == 0) {
        *error = "broken GIF picture: a picture without pixels";
        return false;
    }
    reader->width = static_cast<std::int32_t>(width);
    reader->height = static_cast<std::int32_t>(height);
    // Transparent where no frame draws.
    reader->canvas.assign(static_cast<std::size_t>(width * height) * 4, 0);
    return true;
}

// Decodes the frame whose descriptor has just been read onto the canvas.
bool draw_frame(gif_reader* reader, const picture_options& options, std::string* error) {
    const GifImageDesc& frame = reader->gif->Image;
    if (reader->canvas.empty() && !start_canvas(reader, frame, options, error)) {
        return false;
    }
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : reader->gif->SColorMap;
    if (colours == nullptr) {
        // Valid: GIF leaves the colours of such a frame to the reader.
        *error = "unsupported GIF picture: a frame without any colour table";
        return false;
    }
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Width > PICTURE_MAX_WIDTH ||
        std::int64_t{frame.Width} * frame.Height > options.max_held_pixels) {
        *error = "broken GIF picture: a frame of no size or larger than any picture graster holds";
        return false;
    }
    const bool last = reader->frames + 1 == options.page;
    if (!last && reader->control.DisposalMode == DISPOSE_PREVIOUS) {
        reader->previous = reader->canvas;
    }
    reader->line.resize(static_cast<std::size_t>(frame.Width));
    const int transparent = reader->control.TransparentColor;
    const auto canvas_width = static_cast<std::size_t>(reader->width);
    std::int32_t pass = 0;
    std::int32_t y = frame.Interlace ? INTERLACE_START[0] : 0;
    for (std::int32_t n = 0; n < frame.Height; ++n) {
        if (DGifGetLine(reader->gif, reader->line.data(), frame.Width) == GIF_ERROR) {
            *error = gif_failure(reader, reader->gif->Error);
            return false;
        }
        const std::int64_t row = std::int64_t{frame.Top} + y;
        if (row < reader->height) {
            std::uint8_t* out = reader->canvas.data() + static_cast<std::size_t>(row) * canvas_width * 4;
            for (std::int32_t x = 0; x < frame.Width && frame.Left + x < reader->width; ++x) {
                const std::uint8_t index = reader->line[static_cast<std::size_t>(x)];
                if (index == transparent) {
                    continue;
                }
                if (index >= colours->ColorCount) {
                    char text[96];
                    std::snprintf(text, sizeof text, "broken GIF picture: colour %u beyond its %d-colour table", index,
                                  colours->ColorCount);
                    *error = text;
                    return false;
                }
                const GifColorType& colour = colours->Colors[index];
                std::uint8_t* pixel = out + static_cast<std::size_t>(frame.Left + x) * 4;
                pixel[0] = colour.Red;
                pixel[1] = colour.Green;
                pixel[2] = colour.Blue;
                pixel[3] = 255;
            }
        }
        y += frame.Interlace ? INTERLACE_STEP[static_cast<std::size_t>(pass)] : 1;
        while (frame.Interlace && y >= frame.Height && pass < 3) {
            ++pass;
            y = INTERLACE_START[static_cast<std::size_t>(pass)];
        }
    }
    ++reader->frames;
    if (last) {
        return true;
    }
    // What the frame leaves for the next one.
    if (reader->control.DisposalMode == DISPOSE_BACKGROUND) {
        for (std::int32_t r = frame.Top; r < frame.Top + frame.Height && r < reader->height; ++r) {
            const std::int32_t right = std::min(frame.Left + frame.Width, reader->width);
            if (frame.Left < right) {
                std::uint8_t* start =
                    reader->canvas.data() +
                    (static_cast<std::size_t>(r) * canvas_width + static_cast<std::size_t>(frame.Left)) * 4;
                std::memset(start, 0, static_cast<std::size_t>(right - frame.Left) * 4);
            }
        }
    } else if (reader->control.DisposalMode == DISPOSE_PREVIOUS) {
        reader->canvas.swap(reader->previous);
    }
    reader->control = {};
    reader->control.TransparentColor = NO_TRANSPARENT_COLOR;
    return true;
}

bool read_extension(gif_reader* reader, std::string* error) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(reader->gif, &code, &block) == GIF_ERROR) {
        *error = gif_failure(reader, reader->gif->Error);
        return false;
    }
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == GIF_GRAPHICS_CONTROL_SIZE) {
        DGifExtensionToGCB(GIF_GRAPHICS_CONTROL_SIZE, block + 1, &reader->control);
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(reader->gif, &block) == GIF_ERROR) {
            *error = gif_failure(reader, reader->gif->Error);
            return false;
        }
    }
    return true;
}

// Counts the frames after the one drawn (--info), reading the file to its
// end: their data is skipped, never decoded. A file that breaks off before
// its end leaves the frames whole so far, as at least that many.
void count_frames_left(gif_reader* reader) {
    picture_pages& pages = reader->info.pages;
    pages.count = reader->frames;
    std::string ignored;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(reader->gif, &type) == GIF_ERROR) {
            break;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            return;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            if (!read_extension(reader, &ignored)) {
                break;
            }
            continue;
        }
        int code_size = 0;
        GifByteType* block = nullptr;
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(reader->gif) == GIF_ERROR ||
            DGifGetCode(reader->gif, &code_size, &block) == GIF_ERROR) {
            break;
        }
        while (block != nullptr && DGifGetCodeNext(reader->gif, &block) != GIF_ERROR) {
        }
        if (block != nullptr) {
            break;
        }
        ++pages.count;
    }
    pages.at_least = true;
}

bool open_gif(gif_reader* reader, const picture_options& options, std::string* error) {
    int code = 0;
    reader->gif = DGifOpen(reader, gif_input, &code);
    if (reader->gif == nullptr) {
        *error = gif_failure(reader, code);
        return false;
    }
    reader->control.TransparentColor = NO_TRANSPARENT_COLOR;
    while (reader->frames < options.page) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(reader->gif, &type) == GIF_ERROR) {
            *error = gif_failure(reader, reader->gif->Error);
            return false;
        }
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE:
            if (DGifGetImageDesc(reader->gif) == GIF_ERROR) {
                // giflib calls a code size above 8 a read failure, though
                // the file goes on: GIF's codes are at most 12 bits, and
                // giflib's decoder starts from at most 8.
                if (reader->gif->Error == D_GIF_ERR_READ_FAILED && !reader->ended && !reader->read_failed) {
                    char text[96];
                    std::snprintf(text, sizeof text, "unsupported GIF picture: LZW minimum code size %u (at most 8)",
                                  reader->last_byte);
                    *error = text;
                } else {
                    *error = gif_failure(reader, reader->gif->Error);
                }
                return false;
            }
            if (!draw_frame(reader, options, error)) {
                return false;
            }
            break;
        case EXTENSION_RECORD_TYPE:
            if (!read_extension(reader, error)) {
                return false;
            }
            break;
        case TERMINATE_RECORD_TYPE:
            *error = reader->frames == 0 ? std::string("broken GIF picture: no frame in it")
                                         : picture_no_such_page(options.page, reader->frames, "frame");
            return false;
        default:
            *error = "broken GIF picture: a record of no known type";
            return false;
        }
    }
    reader->info.pages.kind = "frame";
    if (options.count_pages) {
        count_frames_left(reader);
    }
    bool transparent = false;
    for (std::size_t i = 3; i < reader->canvas.size() && !transparent; i += 4) {
        transparent = reader->canvas[i] == 0;
    }
    reader->info.width = reader->width;
    reader->info.height = reader->height;
    reader->info.channels = transparent ? 4 : 3;
    reader->info.maxval = 255;
    reader->info.transfer = transfer_curve::srgb;
    reader->info.format_name = "GIF";
    // The screen's pixel is (aspect + 15) / 64 as wide as it is high; 0
    // says nothing.
    if (reader->gif->AspectByte != 0) {
        reader->info.density_across = 64;
        reader->info.density_down = reader->gif->AspectByte + 15;
    }
    return true;
}

void gif_reader_close(void* state) {
    picture_reader_end<gif_reader>(state, [](gif_reader* reader) {
        if (reader->gif != nullptr) {
            int code = 0;
            DGifCloseFile(reader->gif, &code);
        }
    });
}

void* gif_reader_open(pm_file* file, const picture_options& options, picture_info* info, std::string* error) {
    return picture_reader_start<gif_reader>(
        [&](gif_reader* reader) {
            reader->file = file;
            return open_gif(reader, options, error);
        },
        gif_reader_close, info, error);
}

bool gif_reader_read_row(void* state, std::span<std::uint16_t> samples, std::string*) {
    auto* reader = static_cast<gif_reader*>(state);
    const auto width = static_cast<std::size_t>(reader->info.width);
    picture_rgba_row(reader->canvas.data() + static_cast<std::size_t>(reader->next_row) * width * 4, reader->info.width,
                     reader->info.channels, samples);
    ++reader->next_row;
    return true;
}

} // namespace

const picture_reader_ops GIF_READER_OPS = {gif_reader_open, gif_reader_read_row, gif_reader_close, true};
