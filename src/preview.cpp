// SPDX-License-Identifier: MIT
#include "preview.h"

#include "program.h"

#if GRASTER_HAVE_CHAFA
#include <algorithm>
#include <chafa.h>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "line/byte_sink.h"
#include "line/interrupt.h"
#include "run_watch.h"
#include "stream/stream_preview.h"
#endif

namespace {

// Where graster cannot draw, the stream can still be seen.
constexpr const char* SEE_INSTEAD = "graster-decode --png makes a picture of the stream";

} // namespace

#if !GRASTER_HAVE_CHAFA

bool preview_ready(std::string* why) {
    *why = std::string("--preview: this graster was built without libchafa; ") + SEE_INSTEAD;
    return false;
}

int show_preview(const picture_to_convert&, preview_mode, std::int32_t, const run_context&) {
    return PROGRAM_EXIT_FAILURE;
}

#else

extern char** environ;

namespace {

// The functions of libchafa (and of glib, which it brings) that the preview
// calls: looked up when it is asked for, never linked, since loading
// libchafa and glib would cost every conversion's start-up some 0.75
// million instructions.
#define GRASTER_CHAFA_FUNCTIONS(F)                                                                                     \
    F(chafa_term_db_get_default)                                                                                       \
    F(chafa_term_db_detect)                                                                                            \
    F(chafa_term_db_get_fallback_info)                                                                                 \
    F(chafa_term_info_supplement)                                                                                      \
    F(chafa_term_info_have_seq)                                                                                        \
    F(chafa_term_info_unref)                                                                                           \
    F(chafa_canvas_config_new)                                                                                         \
    F(chafa_canvas_config_set_geometry)                                                                                \
    F(chafa_canvas_config_set_cell_geometry)                                                                           \
    F(chafa_canvas_config_set_pixel_mode)                                                                              \
    F(chafa_canvas_config_set_canvas_mode)                                                                             \
    F(chafa_canvas_config_set_preprocessing_enabled)                                                                   \
    F(chafa_canvas_config_unref)                                                                                       \
    F(chafa_canvas_new)                                                                                                \
    F(chafa_canvas_draw_all_pixels)                                                                                    \
    F(chafa_canvas_print)                                                                                              \
    F(chafa_canvas_unref)                                                                                              \
    F(g_string_free)

struct chafa_functions {
#define GRASTER_CHAFA_DECLARE(name) decltype(&::name) name##_call = nullptr;
    GRASTER_CHAFA_FUNCTIONS(GRASTER_CHAFA_DECLARE)
#undef GRASTER_CHAFA_DECLARE
};

chafa_functions chafa;
void* chafa_library = nullptr;

// Loads libchafa once: false with the loader's reason in `*why`.
bool load_chafa(std::string* why) {
    if (chafa_library != nullptr) {
        return true;
    }
    void* library = dlopen(GRASTER_CHAFA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        *why = std::string("--preview: libchafa could not be loaded (") + (reason != nullptr ? reason : "") + "); " +
               SEE_INSTEAD;
        return false;
    }
    bool found = true;
#define GRASTER_CHAFA_FIND(name)                                                                                       \
    chafa.name##_call = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                    \
    found = found && chafa.name##_call != nullptr;
    GRASTER_CHAFA_FUNCTIONS(GRASTER_CHAFA_FIND)
#undef GRASTER_CHAFA_FIND
    if (!found) {
        *why =
            std::string("--preview: ") + GRASTER_CHAFA_LIBRARY + " lacks a function graster draws with; " + SEE_INSTEAD;
        dlclose(library);
        chafa = {};
        return false;
    }
    chafa_library = library;
    return true;
}

// The most a preview holds of the stream's picture (its dots, packed): a
// picture longer than that shows nothing a window could, and its stream is
// held whole to be checked before it is drawn.
constexpr std::int64_t PREVIEW_MOST_DOT_BYTES = std::int64_t{64} * 1024 * 1024;

// The window, in character cells, and a cell's size in pixels; where the
// terminal does not tell, a common window and cell.
struct window_size {
    std::int32_t columns = 80, rows = 24;
    std::int32_t cell_width = 10, cell_height = 20;
};

window_size window_of_standard_output() {
    window_size window;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        window.columns = size.ws_col;
        window.rows = size.ws_row;
        if (size.ws_xpixel >= size.ws_col && size.ws_ypixel >= size.ws_row) {
            window.cell_width = size.ws_xpixel / size.ws_col;
            window.cell_height = size.ws_ypixel / size.ws_row;
        }
    }
    return window;
}

// The terminal as libchafa finds it in the environment, with the
// sequences of a forced mode added where it did not find them.
ChafaTermInfo* terminal_info(preview_mode mode) {
    ChafaTermDb* db = chafa.chafa_term_db_get_default_call();
    ChafaTermInfo* info = chafa.chafa_term_db_detect_call(db, environ);
    if (mode != preview_mode::guess) {
        ChafaTermInfo* fallback = chafa.chafa_term_db_get_fallback_info_call(db);
        chafa.chafa_term_info_supplement_call(info, fallback);
        chafa.chafa_term_info_unref_call(fallback);
    }
    return info;
}

ChafaPixelMode pixel_mode(preview_mode mode, ChafaTermInfo* info) {
    switch (mode) {
    case preview_mode::sixel:
        return CHAFA_PIXEL_MODE_SIXELS;
    case preview_mode::kitty:
        return CHAFA_PIXEL_MODE_KITTY;
    case preview_mode::iterm:
        return CHAFA_PIXEL_MODE_ITERM2;
    case preview_mode::symbols:
        return CHAFA_PIXEL_MODE_SYMBOLS;
    case preview_mode::guess:
        break;
    }
    // The best the terminal found can show: its own pictures before sixels.
    const auto has = [info](ChafaTermSeq seq) { return chafa.chafa_term_info_have_seq_call(info, seq) != FALSE; };
    if (has(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
        return CHAFA_PIXEL_MODE_KITTY;
    }
    if (has(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
        return CHAFA_PIXEL_MODE_ITERM2;
    }
    if (has(CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
        return CHAFA_PIXEL_MODE_SIXELS;
    }
    return CHAFA_PIXEL_MODE_SYMBOLS;
}

// The picture in RGBA as libchafa takes it, `cells_across` x `cells_down`
// cells of `window`'s size: in a pixel mode the canvas is exactly that many
// pixels, so that libchafa scales nothing and every dot keeps its whole
// number of pixels, the rest left transparent; symbols take the picture as
// it is.
std::vector<std::uint8_t> rgba_of(const preview_picture& picture, std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t grey =
                picture.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                             static_cast<std::size_t>(x)];
            std::uint8_t* pixel =
                &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                      4];
            pixel[0] = pixel[1] = pixel[2] = grey;
            pixel[3] = 255;
        }
    }
    return rgba;
}

// The picture drawn by libchafa, as the terminal's sequences.
std::string drawn_by_chafa(const preview_picture& picture, preview_mode mode, const window_size& window) {
    ChafaTermInfo* info = terminal_info(mode);
    const ChafaPixelMode pixels = pixel_mode(mode, info);
    const std::int32_t across = (picture.width + window.cell_width - 1) / window.cell_width;
    const std::int32_t down = (picture.height + window.cell_height - 1) / window.cell_height;
    const bool symbols = pixels == CHAFA_PIXEL_MODE_SYMBOLS;
    const std::int32_t width = symbols ? picture.width : across * window.cell_width;
    const std::int32_t height = symbols ? picture.height : down * window.cell_height;
    const std::vector<std::uint8_t> rgba = rgba_of(picture, width, height);

    ChafaCanvasConfig* config = chafa.chafa_canvas_config_new_call();
    chafa.chafa_canvas_config_set_geometry_call(config, across, down);
    chafa.chafa_canvas_config_set_cell_geometry_call(config, window.cell_width, window.cell_height);
    chafa.chafa_canvas_config_set_pixel_mode_call(config, pixels);
    // A picture's own colours in the pixel modes (sixels then take their
    // palette from the picture: black, white and its greys); in symbols,
    // grey is all there is, which 256 colours show wherever direct colour
    // is not known to work.
    const bool direct =
        !symbols || chafa.chafa_term_info_have_seq_call(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT) != FALSE;
    chafa.chafa_canvas_config_set_canvas_mode_call(config, direct ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                                  : CHAFA_CANVAS_MODE_INDEXED_256);
    // The dots as they are: no stretching of their contrast first.
    chafa.chafa_canvas_config_set_preprocessing_enabled_call(config, FALSE);
    ChafaCanvas* canvas = chafa.chafa_canvas_new_call(config);
    chafa.chafa_canvas_draw_all_pixels_call(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height,
                                            width * 4);
    GString* printed = chafa.chafa_canvas_print_call(canvas, info);
    std::string text(printed->str, printed->len);
    chafa.g_string_free_call(printed, TRUE);
    chafa.chafa_canvas_unref_call(canvas);
    chafa.chafa_canvas_config_unref_call(config);
    chafa.chafa_term_info_unref_call(info);
    return text;
}

// The stream the run writes, held in memory: a sink that keeps what it is
// handed, up to PREVIEW_MOST_STREAM_BYTES.
constexpr std::size_t PREVIEW_MOST_STREAM_BYTES = std::size_t{256} * 1024 * 1024;

struct held_stream {
    sink_buffer<65536> room;
    byte_sink sink;
    std::vector<std::uint8_t> bytes;
};

void keep_bytes(byte_sink* sink) {
    auto* held = static_cast<held_stream*>(sink->context);
    if (!sink->failed) {
        try {
            if (held->bytes.size() + sink->used > PREVIEW_MOST_STREAM_BYTES) {
                throw std::bad_alloc();
            }
            held->bytes.insert(held->bytes.end(), sink->buffer, sink->buffer + sink->used);
        } catch (const std::bad_alloc&) {
            sink->failed = true;
        }
    }
    sink->used = 0;
}

void held_stream_open(held_stream* held) {
    held->sink = {held->room.data(), 0, held->room.size() - SINK_PADDING, keep_bytes, held, false};
}

} // namespace

bool preview_ready(std::string* why) {
    if (isatty(STDOUT_FILENO) == 0) {
        *why = std::string("--preview draws on a terminal, and standard output is none; ") + SEE_INSTEAD;
        return false;
    }
    return load_chafa(why);
}

int show_preview(const picture_to_convert& picture, preview_mode mode, std::int32_t baud, const run_context& context) {
    const char* name = pm_display_name(picture.file);
    if (std::int64_t{picture.height} * ((picture.width + 7) / 8) > PREVIEW_MOST_DOT_BYTES) {
        char message[200];
        std::snprintf(message, sizeof message,
                      "picture is too long to preview (%" PRId32 " x %" PRId32 "): --crop takes a part of it",
                      picture.width, picture.height);
        program_report(name, message);
        return PROGRAM_EXIT_FAILURE;
    }
    std::string error;
    if (!run_watch_prepare(picture, context, baud, &error)) {
        program_report(name, error.c_str());
        return PROGRAM_EXIT_FAILURE;
    }
    held_stream held;
    held_stream_open(&held);
    run_context run = context;
    run.sink = &held.sink;
    conversion_figures figures;
    const conversion_result result = convert_picture(picture, run, &figures);
    sink_hand_over(&held.sink);
    const bool held_whole = !held.sink.failed;
    if (result == conversion_result::interrupted) {
        program_report(nullptr, "interrupted; nothing drawn");
        return interrupt_exit_status(interrupt_signal());
    }
    if (result == conversion_result::input_failed) {
        program_report(name, figures.out_of_memory ? CONVERSION_OUT_OF_MEMORY : conversion_input_error(picture));
        return PROGRAM_EXIT_FAILURE;
    }
    if (!held_whole) {
        program_report(name, "the stream is too long to hold for a preview (over 256 MiB, or out of memory)");
        return PROGRAM_EXIT_FAILURE;
    }
    const window_size window = window_of_standard_output();
    // The whole window but a line for the prompt that follows.
    const std::int32_t box_width = window.columns * window.cell_width;
    const std::int32_t box_height = std::max(window.rows - 1, 1) * window.cell_height;
    preview_picture drawn;
    decode_failure failure;
    if (!preview_draw(held.bytes, box_width, box_height, &drawn, &failure)) {
        // The stream graster made and cannot read back: its own fault.
        program_report(name, (std::string("the stream made cannot be drawn: ") + failure.what.data()).c_str());
        return PROGRAM_EXIT_FAILURE;
    }
    const std::string text = drawn_by_chafa(drawn, mode, window);
    byte_sink* out = program_open_output();
    sink_text(out, text);
    sink_text(out, "\n");
    if (!program_finish_output()) {
        return PROGRAM_EXIT_FAILURE;
    }
    if (conversion_warning(picture) != nullptr) {
        program_report(name, conversion_warning(picture));
    }
    return 0;
}

#endif
