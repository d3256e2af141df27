// SPDX-License-Identifier: MIT
// The GIF reader: a palette picture reads back as its colours; transparency
// becomes alpha; interlaced frames find their rows; an animation gives the
// frame asked for as it is shown; broken files fail in one line.
#include <gtest/gtest.h>

#include "picture_reading.h"

namespace {

using colour_table = std::vector<std::array<std::uint8_t, 3>>;

// Each palette entry takes the low three bytes of one fixture_random draw as red, green and blue,
// so a table of count colours uses count draws, starting from seed.
colour_table colours(int count, std::uint32_t seed) {
    colour_table table;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t r = fixture_random(&seed);
        table.push_back(
            {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r >> 16)});
    }
    return table;
}

// Indices are filled row by row, width times height of them, each reduced modulo count so it
// always names an entry of a count-colour table; transparency, interlacing, disposal and a local
// palette are left as gif_frame sets them by default.
gif_frame frame_of(int left, int top, int width, int height, int count, std::uint32_t seed) {
    gif_frame f;
    f.left = left, f.top = top, f.width = width, f.height = height;
    for (int i = 0; i < width * height; ++i) {
        f.indices.push_back(static_cast<std::uint8_t>(fixture_random(&seed) % static_cast<std::uint32_t>(count)));
    }
    return f;
}

// The frames drawn as GIF shows them, as RGBA: what the reader should give.
struct canvas {
    int width, height;
    std::vector<std::uint8_t> rgba;

    // Pixels whose index is the frame's transparent one, or that fall past the canvas's right or
    // bottom edge, are skipped and keep what was there; the rest overwrite it with the opaque
    // colour. With transparent at -1, no uint8 index compares equal, so every pixel is drawn.
    void draw(const gif_frame& f, const colour_table& table) {
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                const std::uint8_t index = f.indices[static_cast<std::size_t>(y * f.width + x)];
                if (index == f.transparent || f.left + x >= width || f.top + y >= height) {
                    continue;
                }
                const auto& c = table[index];
                // The canvas offset is the frame's position plus the pixel's; for a frame at left
                // 2, top 3 on a 12-wide canvas, its first pixel starts at byte ((3 * 12) + 2) * 4
                // = 152.
                const auto at = static_cast<std::size_t>(((f.top + y) * width + f.left + x) * 4);
                rgba[at] = c[0], rgba[at + 1] = c[1], rgba[at + 2] = c[2], rgba[at + 3] = 255;
            }
        }
    }

    // Keeps the first channels bytes of every RGBA pixel, widened to 16 bits, so 3 drops alpha;
    // two pixels give six samples at 3 and eight at 4.
    std::vector<std::uint16_t> samples(int channels) const {
        std::vector<std::uint16_t> out;
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            if (static_cast<int>(i % 4) < channels) {
                out.push_back(rgba[i]);
            }
        }
        return out;
    }
};

// Zeroed, so every pixel no frame draws stays transparent black.
canvas blank(int width, int height) {
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 0)};
}

} // namespace

TEST(gif_reader, colours_transparency_and_interlacing) {
    gif_fixture gif;
    gif.width = 11, gif.height = 19;
    gif.palette = colours(16, 3);
    gif.frames = {frame_of(0, 0, 11, 19, 16, 4)};
    canvas expected = blank(11, 19);
    expected.draw(gif.frames[0], gif.palette);
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "in order");
        gif.frames[0].interlaced = interlaced;
        // Reset on every pass, since the second half of the previous pass left index 5
        // transparent.
        gif.frames[0].transparent = -1;
        read_result r = read_picture(make_gif(gif));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.info.width, 11);
        EXPECT_EQ(r.info.height, 19);
        EXPECT_EQ(r.info.channels, 3);
        EXPECT_STREQ(r.info.format_name, "GIF");
        EXPECT_EQ(r.samples, expected.samples(3));

        // With index 5 transparent those pixels stay zero on the blank canvas, so the reader is
        // expected to add an alpha channel.
        gif.frames[0].transparent = 5;
        canvas clear = blank(11, 19);
        clear.draw(gif.frames[0], gif.palette);
        r = read_picture(make_gif(gif));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.info.channels, 4);
        EXPECT_EQ(r.samples, clear.samples(4));
    }
}

TEST(gif_reader, an_animation_gives_the_frame_asked_for_as_it_is_shown) {
    gif_fixture gif;
    gif.width = 12, gif.height = 9;
    gif.palette = colours(8, 7);
    gif.frames = {frame_of(0, 0, 12, 9, 8, 1), frame_of(2, 3, 5, 4, 8, 2), frame_of(6, 1, 6, 6, 8, 3),
                  frame_of(1, 1, 4, 4, 8, 4)};
    gif.frames[1].transparent = 0;
    // Frame 2 is drawn on top of what frame 1 shows, so that picture is saved first and put back
    // before frame 3.
    gif.frames[1].disposal = 3; // restored to what was before it
    gif.frames[2].disposal = 2; // cleared
    gif.frames[2].palette = colours(8, 99);
    canvas shown = blank(12, 9);
    std::vector<canvas> expected;
    shown.draw(gif.frames[0], gif.palette);
    expected.push_back(shown);
    canvas before = shown;
    shown.draw(gif.frames[1], gif.palette);
    expected.push_back(shown);
    shown = before;
    shown.draw(gif.frames[2], gif.frames[2].palette);
    expected.push_back(shown);
    // Frame 3's disposal 2 clears its own rectangle, left 6, top 1, 6 by 6: columns 6 to 11 and
    // rows 1 to 6 become transparent black before frame 4 is drawn.
    for (int y = 1; y < 7; ++y) {
        for (int x = 6; x < 12; ++x) {
            std::fill_n(shown.rgba.begin() + (y * 12 + x) * 4, 4, 0);
        }
    }
    shown.draw(gif.frames[3], gif.palette);
    expected.push_back(shown);

    const bytes animation = make_gif(gif);
    for (std::int32_t page = 1; page <= 4; ++page) {
        SCOPED_TRACE(page);
        picture_options options;
        options.page = page;
        const read_result r = read_picture(animation, options);
        ASSERT_EQ(r.error, "");
        const canvas& e = expected[static_cast<std::size_t>(page - 1)];
        EXPECT_EQ(r.samples, e.samples(r.info.channels));
        // Only page 4 keeps cleared pixels that frame 4, at 1,1 and 4 by 4, does not cover; page
        // 2's transparent pixels show frame 1 beneath them, so that page is expected as opaque
        // RGB.
        EXPECT_EQ(r.info.channels, page == 4 ? 4 : 3);
    }
    picture_options past;
    past.page = 5;
    EXPECT_EQ(read_picture(animation, past).error, "--page=5: the picture has only 4 frames");
}

TEST(gif_reader, broken_files_fail_in_one_line) {
    gif_fixture gif;
    gif.width = 9, gif.height = 5;
    gif.palette = colours(4, 1);
    gif.frames = {frame_of(0, 0, 9, 5, 4, 2)};
    const bytes good = make_gif(gif);

    // The screen descriptor's flag for a global table cleared, and the table
    // (4 colours, 12 bytes after the 13 of header and screen) taken out.
    bytes no_table = good;
    // Bit 7 of the screen descriptor's packed byte at offset 10 is the global colour table flag;
    // the 4-colour table fills bytes 13 to 24.
    no_table[10] = static_cast<std::uint8_t>(no_table[10] & 0x7F);
    no_table.erase(no_table.begin() + 13, no_table.begin() + 25);
    // The first frame's LZW minimum code size: after the extensions before
    // it and its 10-byte descriptor (no local table).
    bytes wide_codes = good;
    // 25 is the 13 bytes of header and screen plus the 12 of the table; each 0x21 extension is
    // skipped by stepping over its introducer and label, then each sub-block by its length byte
    // plus one, then the zero terminator.
    std::size_t at = 25;
    while (wide_codes[at] == 0x21) {
        for (at += 2; wide_codes[at] != 0; at += wide_codes[at] + 1u) {
        }
        ++at;
    }
    // 0x2C starts the image descriptor, whose 10 bytes are followed by the LZW minimum code size
    // when there is no local table.
    ASSERT_EQ(wide_codes[at], 0x2C);
    wide_codes[at + 10] = 11;
    gif_fixture no_frames = gif;
    no_frames.frames.clear();
    gif_fixture large = gif;
    // 65535 by 65535 is past the 67108864-pixel bound the expected error gives for a GIF held
    // whole.
    large.width = 65535, large.height = 65535;
    struct broken_case {
        const char* name;
        bytes data;
        std::string error;
    };
    const broken_case CASES[] = {
        {"header cut", bytes(good.begin(), good.begin() + 9), "picture ends in its header"},
        {"frame cut", bytes(good.end() - 6, good.end()).empty() ? bytes{} : bytes(good.begin(), good.end() - 6),
         "picture ends in frame 1"},
        {"no colour table", no_table, "unsupported GIF picture: a frame without any colour table"},
        {"no frame", make_gif(no_frames), "broken GIF picture: no frame in it"},
        {"LZW code size 11", wide_codes, "unsupported GIF picture: LZW minimum code size 11 (at most 8)"},
        {"screen past the bound", make_gif(large),
         "picture is too large: 65535 x 65535 (a GIF is held whole, at most 67108864 pixels)"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_picture(c.data).error, c.error);
    }
    sweep(good, {}, "GIF", 2);
    gif.frames[0].interlaced = true;
    gif.frames[0].transparent = 1;
    sweep(make_gif(gif), {}, "interlaced GIF with transparency", 2);
}
