// SPDX-License-Identifier: MIT
// make_picture KIND WIDTH HEIGHT [plain]: writes a benchmark picture (raw PBM,
// or plain PBM when asked) on standard output, row by row, so that any height
// streams through a pipe in constant memory.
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

} // namespace

int main(int argc, char** argv) {
    picture_kind kind{};
    std::int32_t width = 0;
    std::int32_t height = 0;
    const bool plain = argc == 5 && std::string_view(argv[4]) == "plain";
    if ((argc != 4 && !plain) || !picture_kind_from_name(argv[1], &kind) || !parse_number(argv[2], &width) ||
        !parse_number(argv[3], &height)) {
        std::fputs("usage: make_picture dithered|text WIDTH HEIGHT [plain]\n", stderr);
        return 2;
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
