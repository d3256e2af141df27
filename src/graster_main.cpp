// SPDX-License-Identifier: MIT
// graster: the command line of the converter. It opens the picture for the
// conversion run (run.cpp), then sends its stream (send.cpp) or shows its
// figures (info.cpp).
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>

#include "graster_main.h"
#include "info.h"
#include "input/input.h"
#include "line/interrupt.h"
#include "line/output_file.h"
#include "line/serial_line.h"
#include "preview.h"
#include "program.h"
#include "run.h"
#include "run_watch.h"
#include "send.h"
#include "stream/stream_format.h"

namespace {

// Short: every option on a line or two. The manual page tells the rest.
constexpr std::string_view HELP_TEXT =
    "Convert a picture into the compressed raster stream of a GraphOn graphics\n"
    "terminal, on standard output, to a file or to the terminal's serial line.\n"
    "With no picture, or when picture is -, read standard input.\n"
    "\n"
    "      --fit[=WxH]        scale down to fit 1056 pixels wide, or into W x H\n"
    "                         (W or H alone bounds one side); never up\n"
    "      --dither=METHOD    auto (the default: text and lines in black and white,\n"
    "                         the rest by wire), wire (dots chosen for few bytes),\n"
    "                         fs (Floyd-Steinberg), atkinson, ordered or threshold\n"
    "      --threshold=PCT    black below PCT percent of perceived lightness\n"
    "                         (default 50, a middle grey); implies --dither=threshold\n"
    "      --invert           swap black and white\n"
    "      --max-bytes=N      the best picture whose stream is at most N bytes\n"
    "      --max-time=SECONDS the best picture sent within SECONDS at the line's\n"
    "                         speed (--speed, 9600 unless it is given)\n"
    "      --background=COLOUR  white (the default) or black under transparency\n"
    "      --page=N           the Nth page of a TIFF, frame of a GIF or WebP\n"
    "                         (default 1, the first)\n"
    "      --crop=WxH+X+Y     only the W x H pixels from column X, row Y, before\n"
    "                         anything else\n"
    "      --rotate=DEGREES   turn clockwise by 90, 180 or 270, after --crop\n"
    "      --stored-pixels    send the stored pixels as they are, though the picture\n"
    "                         says they are not square (a 204 x 98 dpi fax page)\n"
    "  -o, --output=PATH      write to PATH; a file is replaced only by a whole\n"
    "                         stream\n"
    "      --speed=BAUD       set a serial line's speed, 1200 to 230400\n"
    "      --flow=FLOW        xon (the default: the terminal's XOFF and XON), rts\n"
    "                         (RTS/CTS) or none\n"
    "      --keep-line        leave a serial line exactly as it is set\n"
    "      --progress         show the progress line on standard error\n"
    "      --no-progress      never show it\n"
    "      --info             send nothing: show the stream's size and its time on\n"
    "                         the line at BAUD (9600 unless --speed is given)\n"
    "      --preview[=MODE]   send nothing: draw the stream's dots on this terminal,\n"
    "                         in sixel, kitty, iterm or symbols (default: as guessed)\n"
    "      --reset            convert nothing: send what takes the terminal out of\n"
    "                         raster mode after a stream cut off part way\n"
    "  -c                     accepted for compatibility; changes nothing\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Pictures: PBM, PGM, PPM, PAM, PNG, JPEG, WebP, GIF and TIFF, told apart by\n"
    "their first bytes.\n"
    "A black pixel is a dot the terminal draws. A serial line is set up for the\n"
    "run and restored after it; Ctrl-C stops at the end of a row, the stream\n"
    "closed. More in graster(1).\n"
    "Exit status: 0 done, 1 bad input or failed output, 2 bad usage, 128 + N when\n"
    "stopped by signal N (130 for Ctrl-C).\n";

enum option_index : std::size_t {
    COMPRESSED,
    FIT,
    DITHER,
    THRESHOLD,
    INVERT,
    BACKGROUND,
    PAGE,
    OUTPUT,
    SPEED,
    FLOW,
    KEEP_LINE,
    PROGRESS,
    NO_PROGRESS,
    INFO,
    MAX_BYTES,
    MAX_TIME,
    RESET,
    CROP,
    ROTATE,
    STORED_PIXELS,
    PREVIEW
};

constexpr program_option OPTIONS[] = {
    // -c asks for the compressed raster, the only form graster writes: it is
    // accepted and changes nothing.
    {"compressed", 'c', option_value::none},  {"fit", 0, option_value::optional},
    {"dither", 0, option_value::required},    {"threshold", 0, option_value::required},
    {"invert", 0, option_value::none},        {"background", 0, option_value::required},
    {"page", 0, option_value::required},      {"output", 'o', option_value::required},
    {"speed", 0, option_value::required},     {"flow", 0, option_value::required},
    {"keep-line", 0, option_value::none},     {"progress", 0, option_value::none},
    {"no-progress", 0, option_value::none},   {"info", 0, option_value::none},
    {"max-bytes", 0, option_value::required}, {"max-time", 0, option_value::required},
    {"reset", 0, option_value::none},         {"crop", 0, option_value::required},
    {"rotate", 0, option_value::required},    {"stored-pixels", 0, option_value::none},
    {"preview", 0, option_value::optional},
};

// What the options ask for, as the command line gathers them; the run's
// settings are made from it once every option is read.
struct command_line {
    // How a picture becomes black and white rows.
    pixel_rows_settings picture;
    // An option that changes a black-and-white picture too was given: a PBM
    // then goes through `picture` like any other.
    bool change_bilevel = false;
    // --dither was given: --threshold then sets the level only.
    bool dither_given = false;
    // Where the stream goes and how.
    send_options send;
    bool info = false;  // --info: the figures, nothing sent
    bool reset = false; // --reset: the end of a cut stream, no picture
    bool preview = false; // --preview: the dots drawn here, nothing sent
    preview_mode preview_as = preview_mode::guess;
    // Budgets for the stream (0: none): bytes, and milliseconds on the line
    // at time_baud().
    std::int64_t max_bytes = 0;
    std::int64_t max_milliseconds = 0;
};

// The line's speed when --speed gives none, at which --info and the budgets
// tell a stream's time.
constexpr std::int32_t ASSUMED_BAUD = 9600;

// The speed a stream's time is told at: --speed's, else ASSUMED_BAUD.
std::int32_t time_baud(const command_line& options) {
    return options.send.line.baud != 0 ? options.send.line.baud : ASSUMED_BAUD;
}

// --info sends nothing, so it has no place for an output.
constexpr const char* INFO_WITH_OUTPUT = "--info sends nothing; it takes no -o";
// --reset sends no picture, so there are no figures to show.
constexpr const char* INFO_WITH_RESET = "--reset sends no picture; it takes no --info";
// --preview sends nothing either, and draws what the others would count or
// end.
constexpr const char* PREVIEW_WITH_OUTPUT = "--preview sends nothing; it takes no -o";
constexpr const char* PREVIEW_WITH_INFO = "--preview draws the stream and --info counts it: give one";
constexpr const char* PREVIEW_WITH_RESET = "--reset sends no picture; it takes no --preview";

// Why two options of what graster does with the stream cannot go
// together, or null.
const char* clash(const command_line& options) {
    if (options.preview && options.send.output != nullptr) {
        return PREVIEW_WITH_OUTPUT;
    }
    if (options.preview && options.info) {
        return PREVIEW_WITH_INFO;
    }
    if (options.preview && options.reset) {
        return PREVIEW_WITH_RESET;
    }
    return nullptr;
}

std::string quoted(const char* value) {
    std::string text(1, '\'');
    text.append(value);
    text.push_back('\'');
    return text;
}

// The options of sending (send.h); false with the reason for a bad value.
bool take_send_option(std::size_t index, const char* value, command_line* options, std::string* error) {
    send_options& send = options->send;
    switch (index) {
    case OUTPUT:
        send.output = value;
        if (options->info) {
            *error = INFO_WITH_OUTPUT;
            return false;
        }
        break;
    case SPEED:
        if (!serial_line_parse_speed(value, &send.line.baud)) {
            *error = quoted(value) + " is no speed a line is set to (1200 to 230400, such as 9600)";
            return false;
        }
        return true;
    case FLOW:
        if (!serial_line_parse_flow(value, &send.line.flow)) {
            *error = quoted(value) + " is no flow control: xon, rts or none";
            return false;
        }
        return true;
    case KEEP_LINE:
        send.line.keep = true;
        return true;
    case PROGRESS:
        send.progress = progress_choice::always;
        return true;
    case NO_PROGRESS:
        send.progress = progress_choice::never;
        return true;
    case INFO:
        options->info = true;
        if (send.output != nullptr || options->reset) {
            *error = options->reset ? INFO_WITH_RESET : INFO_WITH_OUTPUT;
            return false;
        }
        break;
    case RESET:
        options->reset = true;
        if (options->info) {
            *error = INFO_WITH_RESET;
            return false;
        }
        break;
    case PREVIEW: {
        options->preview = true;
        const std::string_view mode = value != nullptr ? value : "";
        constexpr struct {
            std::string_view name;
            preview_mode mode;
        } MODES[] = {{"sixel", preview_mode::sixel},
                     {"kitty", preview_mode::kitty},
                     {"iterm", preview_mode::iterm},
                     {"symbols", preview_mode::symbols}};
        const auto named =
            std::find_if(std::begin(MODES), std::end(MODES), [mode](const auto& entry) { return entry.name == mode; });
        if (value != nullptr && named == std::end(MODES)) {
            *error =
                "--preview takes sixel, kitty, iterm or symbols, or nothing to guess, not '" + std::string(mode) + "'";
            return false;
        }
        options->preview_as = named != std::end(MODES) ? named->mode : preview_mode::guess;
        break;
    }
    default:
        return true;
    }
    if (clash(*options) != nullptr) {
        *error = clash(*options);
        return false;
    }
    return true;
}

// A whole number from `least` to `most`, the whole of `text`.
// The names --dither takes, for its usage error: "auto, wire, ... or
// threshold".
std::string dither_names() {
    std::string names;
    for (std::size_t i = 0; i < DITHER_NAMES.size(); ++i) {
        names += i == 0 ? "" : i + 1 == DITHER_NAMES.size() ? " or " : ", ";
        names += DITHER_NAMES[i].name;
    }
    return names;
}

bool parse_number(std::string_view text, std::int32_t least, std::int32_t most, std::int32_t* value) {
    std::int32_t number = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (problem != std::errc() || end != text.data() + text.size() || number < least || number > most) {
        return false;
    }
    *value = number;
    return true;
}

// "W", "WxH", "xH": the box to fit into, 0 for a side left unbounded. The
// width is at most the raster's.
bool parse_box(std::string_view text, std::int32_t* width, std::int32_t* height) {
    const std::size_t cross = text.find('x');
    const std::string_view w = text.substr(0, cross);
    const std::string_view h = cross == std::string_view::npos ? std::string_view() : text.substr(cross + 1);
    *width = MAX_WIDTH;
    *height = 0;
    return (!w.empty() || !h.empty()) && (w.empty() || parse_number(w, 1, MAX_WIDTH, width)) &&
           (h.empty() || parse_number(h, 1, INT32_MAX, height)) && (cross == std::string_view::npos || !h.empty());
}

// A budget's time: seconds with up to three decimals, more than 0 and at
// most a million, into milliseconds.
bool parse_seconds(std::string_view text, std::int64_t* milliseconds) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view part = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    std::int32_t seconds = 0;
    std::int32_t thousandths = 0;
    if ((whole.empty() && part.empty()) || (point != std::string_view::npos && part.empty()) || part.size() > 3 ||
        (!whole.empty() && !parse_number(whole, 0, 1000000, &seconds))) {
        return false;
    }
    if (!part.empty()) {
        std::string digits(part);
        digits.resize(3, '0');
        if (digits.find_first_not_of("0123456789") != std::string::npos ||
            !parse_number(digits, 0, 999, &thousandths)) {
            return false;
        }
    }
    *milliseconds = std::int64_t{seconds} * 1000 + thousandths;
    return *milliseconds > 0 && *milliseconds <= std::int64_t{1000000} * 1000;
}

// The budget in bytes from both budgets, the time at the line's speed with
// 10 bits a byte; 0 for none.
std::int64_t budget_bytes(const command_line& options) {
    if (options.max_milliseconds == 0) {
        return options.max_bytes;
    }
    const std::int32_t baud = time_baud(options);
    const std::int64_t in_time =
        std::max<std::int64_t>(options.max_milliseconds * baud / (1000 * WIRE_BITS_PER_BYTE), 1);
    return options.max_bytes > 0 ? std::min(options.max_bytes, in_time) : in_time;
}

// "WxH+X+Y" (or "WxH", from the top left): a part of the picture, W and H
// from 1, X and Y from 0.
bool parse_region(std::string_view text, picture_region* region) {
    const std::size_t cross = text.find('x');
    const std::size_t plus = text.find('+');
    if (cross == std::string_view::npos || (plus != std::string_view::npos && plus < cross)) {
        return false;
    }
    const std::string_view size = text.substr(0, plus);
    std::string_view place = plus == std::string_view::npos ? std::string_view() : text.substr(plus + 1);
    const std::size_t second = place.find('+');
    picture_region parsed;
    if (!parse_number(size.substr(0, cross), 1, INT32_MAX, &parsed.width) ||
        !parse_number(size.substr(cross + 1), 1, INT32_MAX, &parsed.height)) {
        return false;
    }
    if (plus != std::string_view::npos &&
        (second == std::string_view::npos || !parse_number(place.substr(0, second), 0, INT32_MAX, &parsed.x) ||
         !parse_number(place.substr(second + 1), 0, INT32_MAX, &parsed.y))) {
        return false;
    }
    *region = parsed;
    return true;
}

bool take_option(std::size_t index, const char* value, void* context, std::string* error) {
    auto* options = static_cast<command_line*>(context);
    pixel_rows_settings& picture = options->picture;
    const std::string_view text = value != nullptr ? value : "";
    switch (index) {
    case FIT:
        picture.fit = true;
        options->change_bilevel = true;
        if (value == nullptr) {
            picture.fit_width = MAX_WIDTH;
            picture.fit_height = 0;
        } else if (!parse_box(text, &picture.fit_width, &picture.fit_height)) {
            *error = "--fit takes WIDTHxHEIGHT, WIDTH or xHEIGHT, the width from 1 to " + std::to_string(MAX_WIDTH) +
                     ", not '" + std::string(text) + "'";
            return false;
        }
        return true;
    case DITHER:
        options->change_bilevel = true;
        options->dither_given = true;
        if (const dither_name* dither = dither_named(text); dither != nullptr) {
            picture.wire = dither->wire;
            picture.look = dither->look;
            picture.method = dither->method;
            return true;
        }
        *error = "--dither takes " + dither_names() + ", not '" + std::string(text) + "'";
        return false;
    case THRESHOLD:
        options->change_bilevel = true;
        if (!options->dither_given) {
            picture.wire = false;
            picture.method = dither_method::threshold;
        }
        if (!parse_number(text, 0, 100, &picture.threshold_percent)) {
            *error = "--threshold takes a percentage from 0 to 100, not '" + std::string(text) + "'";
            return false;
        }
        return true;
    case INVERT:
        options->change_bilevel = true;
        picture.invert = true;
        return true;
    case BACKGROUND:
        if (text == "white" || text == "black") {
            picture.background = text == "white" ? background_colour::white : background_colour::black;
            return true;
        }
        *error = "--background takes white or black, not '" + std::string(text) + "'";
        return false;
    case PAGE:
        if (!parse_number(text, 1, INT32_MAX, &picture.page)) {
            *error = "--page takes a page or frame number from 1, not '" + std::string(text) + "'";
            return false;
        }
        // A PBM has one page: past it, the reader says so.
        options->change_bilevel = options->change_bilevel || picture.page > 1;
        return true;
    case MAX_BYTES: {
        std::int64_t bytes = 0;
        const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), bytes);
        if (problem != std::errc() || end != text.data() + text.size() || bytes < 1) {
            *error = "--max-bytes takes a number of bytes from 1 up, not '" + std::string(text) + "'";
            return false;
        }
        options->max_bytes = bytes;
        return true;
    }
    case MAX_TIME:
        if (!parse_seconds(text, &options->max_milliseconds)) {
            *error = "--max-time takes seconds above 0, such as 30 or 2.5, not '" + std::string(text) + "'";
            return false;
        }
        return true;
    case CROP:
        options->change_bilevel = true;
        if (!parse_region(text, &picture.crop)) {
            *error = "--crop takes WIDTHxHEIGHT+X+Y, such as 800x600+100+50, not '" + std::string(text) + "'";
            return false;
        }
        return true;
    case ROTATE:
        if (text != "90" && text != "180" && text != "270") {
            *error = "--rotate takes 90, 180 or 270 (degrees clockwise), not '" + std::string(text) + "'";
            return false;
        }
        options->change_bilevel = true;
        picture.quarter_turns = text == "90" ? 1 : text == "180" ? 2 : 3;
        return true;
    case STORED_PIXELS:
        picture.stored_pixels = true;
        return true;
    case COMPRESSED:
        return true;
    default:
        return take_send_option(index, value, options, error);
    }
}

// "--fit 640x480": a size given as the next word.
bool takes_as_value(std::size_t index, const char* word) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    return index == FIT && parse_box(word, &width, &height);
}

// --reset reads no picture.
const char* no_input(const void* context) {
    return static_cast<const command_line*>(context)->reset ? "--reset sends no picture; name none" : nullptr;
}

constexpr program_description GRASTER = {
    "graster",
    "[options] [picture]",
    HELP_TEXT,
    OPTIONS,
    take_option,
    "more than one picture named; graster converts one at a time",
    "no picture named, and standard input is a terminal: name a picture file, or pipe one in",
    takes_as_value,
    no_input};

} // namespace

int graster_main(int argc, char** argv) {
    command_line options;
    const char* input = nullptr;
    int status = 0;
    if (!program_start(argc, argv, GRASTER, &options, &input, &status)) {
        return status;
    }
    // Every hook of the run, handed down from here.
    run_context context = run_watch();
    if (options.reset) {
        interrupt_install(send_last_resort);
        status = send_reset(options.send, context);
        interrupt_remove();
        return status;
    }
    // Replacing the picture with its own stream would lose it: refused
    // before a byte of it is read.
    const char* output = options.send.output;
    if (output != nullptr && std::strcmp(output, "-") != 0 && output_file_is_input(output, input)) {
        program_report(output, "is the picture being converted; -o must name another file");
        return PROGRAM_EXIT_FAILURE;
    }
    // Nothing of the picture is read where it could not be drawn.
    std::string why;
    if (options.preview && !preview_ready(&why)) {
        program_report(nullptr, why.c_str());
        return PROGRAM_EXIT_FAILURE;
    }
    // From the start: a stop while the picture is still to come (a slow
    // producer, a FIFO without its writer yet) is honoured as any other.
    interrupt_install(send_last_resort);
    progress_set_name(program_name());
    // A budget takes a black-and-white picture through the dither too, which
    // sends it as it is, so that its stream is counted before it goes.
    conversion_settings settings = {options.picture, !options.change_bilevel};
    settings.picture.max_bytes = budget_bytes(options);
    settings.picture.count_pages = options.info;
    settings.pbm_straight = settings.pbm_straight && settings.picture.max_bytes == 0;
    picture_to_convert picture;
    std::string error;
    const bool opened = conversion_open(input, settings, context, &picture, &error);
    if (opened && picture.rows != nullptr && pixel_rows_notice(picture.rows) != nullptr) {
        program_report(pm_display_name(picture.file), pixel_rows_notice(picture.rows));
    }
    if (!opened && interrupt_signal() != 0) {
        // Nothing has been sent, and there is no stream to close.
        program_report(nullptr, "interrupted before the picture began; nothing sent");
        status = interrupt_exit_status(interrupt_signal());
    } else if (!opened) {
        program_report(picture.file != nullptr          ? pm_display_name(picture.file)
                       : std::string_view(input) == "-" ? "standard input"
                                                        : input,
                       error.c_str());
        status = PROGRAM_EXIT_FAILURE;
    } else if (options.info) {
        status = show_picture_info(picture, options.picture.page, time_baud(options), context);
    } else if (options.preview) {
        status = show_preview(picture, options.preview_as, time_baud(options), context);
    } else {
        options.send.time_baud = time_baud(options);
        status = send_picture(picture, options.send, context);
    }
    conversion_close(&picture);
    interrupt_remove();
    return status;
}
