// SPDX-License-Identifier: MIT
// make_picture KIND WIDTH HEIGHT [plain]: writes a benchmark picture on
// standard output, row by row, so that any height streams through a pipe in
// constant memory: dithered and text as raw PBM (plain PBM when asked), the
// photo as PPM and grey (the photo's luma) as PGM, 8 bits a sample; ramp,
// a PGM of 16 bits a sample whose coded value climbs from black at the left
// to white at the right, every row alike (the deep shadows a 16-bit picture
// holds below the first step of 8 bits).
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "pictures.h"

namespace {

bool parse_number(const char* text, std::int32_t* value) {
    const std::string_view digits = text;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
    return result.ec == std::errc{} && result.ptr == digits.data() + digits.size() && *value >= 0;
}

// The photo's colour rows, or their luma: Rec. 601 weights on the encoded
// samples, as a camera's grey mode makes it.
int write_photo(std::int32_t width, std::int32_t height, bool grey) {
    std::printf("%s\n%d %d\n255\n", grey ? "P5" : "P6", width, height);
    const auto w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> rgb(3 * w);
    std::vector<std::uint8_t> luma(w);
    photo_maker maker = photo_start(width, height);
    for (std::int32_t r = 0; r < height; ++r) {
        photo_next_row(&maker, rgb);
        if (grey) {
            for (std::size_t x = 0; x < w; ++x) {
                luma[x] = static_cast<std::uint8_t>(
                    (77 * rgb[3 * x] + 150 * rgb[3 * x + 1] + 29 * rgb[3 * x + 2] + 128) >> 8);
            }
            std::fwrite(luma.data(), 1, w, stdout);
        } else {
            std::fwrite(rgb.data(), 1, rgb.size(), stdout);
        }
    }
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

int write_ramp(std::int32_t width, std::int32_t height) {
    std::printf("P5\n%d %d\n65535\n", width, height);
    std::vector<std::uint8_t> row(2 * static_cast<std::size_t>(width));
    for (std::int32_t x = 0; x < width; ++x) {
        const auto value = static_cast<std::uint32_t>(width > 1 ? std::int64_t{x} * 65535 / (width - 1) : 0);
        row[2 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(value >> 8);
        row[2 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(value & 0xFF);
    }
    for (std::int32_t r = 0; r < height; ++r) {
        std::fwrite(row.data(), 1, row.size(), stdout);
    }
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    picture_kind kind{};
    std::int32_t width = 0;
    std::int32_t height = 0;
    const bool plain = argc == 5 && std::string_view(argv[4]) == "plain";
    const std::string_view name = argc > 1 ? argv[1] : "";
    const bool photo = name == "photo" || name == "grey" || name == "ramp";
    if ((argc != 4 && !plain) || (plain && photo) || (!photo && !picture_kind_from_name(name, &kind)) ||
        !parse_number(argv[2], &width) || !parse_number(argv[3], &height)) {
        std::fputs("usage: make_picture dithered|text WIDTH HEIGHT [plain]\n"
                   "       make_picture photo|grey|ramp WIDTH HEIGHT\n",
                   stderr);
        return 2;
    }
    if (name == "ramp") {
        return write_ramp(width, height);
    }
    if (photo) {
        return write_photo(width, height, name == "grey");
    }
    std::printf("%s\n%d %d\n", plain ? "P1" : "P4", width, height);
    const std::size_t bytes = (static_cast<std::size_t>(width) + 7) / 8;
    std::vector<std::uint8_t> packed(bytes);
    std::vector<char> text(static_cast<std::size_t>(width) + 1);
    picture_maker maker = picture_start(kind, width);
    for (std::int32_t r = 0; r < height; ++r) {
        picture_next_row(&maker, packed);
        if (plain) {
            for (std::int32_t x = 0; x < width; ++x) {
                const auto i = static_cast<std::size_t>(x);
                text[i] = (packed[i / 8] & (0x80 >> (i % 8))) != 0 ? '1' : '0';
            }
            text[static_cast<std::size_t>(width)] = '\n';
            std::fwrite(text.data(), 1, text.size(), stdout);
        } else {
            std::fwrite(packed.data(), 1, bytes, stdout);
        }
    }
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
