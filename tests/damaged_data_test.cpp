// SPDX-License-Identifier: MIT
// Damaged data, one policy for every reader: where the library gets past the
// damage with the whole picture, the picture converts and one warning line
// follows (exit 0); where rows are lost or garbled, the conversion fails
// with the library's words (exit 1). And the same damaged input gives the
// same outcome, byte for byte, however the input hands it out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_reading.h"
#include "run.h"
#include "test_support.h"

namespace {

// Grey noise in 4 x 4 blocks, large enough that its entropy-coded data
// spans several of the reader's 16 KiB pieces.
bytes noise_jpeg() {
    jpeg_fixture photo;
    photo.width = 240;
    photo.height = 200;
    photo.quality = 98;
    std::uint32_t state = 11;
    std::vector<std::uint8_t> levels(60 * 50);
    for (auto& level : levels) {
        level = static_cast<std::uint8_t>(fixture_random(&state));
    }
    for (int y = 0; y < photo.height; ++y) {
        for (int x = 0; x < photo.width; ++x) {
            photo.samples.push_back(levels[static_cast<std::size_t>((y / 4) * 60 + x / 4)]);
        }
    }
    return make_jpeg(photo);
}

// Where the first marker `marker` (its FF) stands in a JPEG.
std::size_t marker_at(const bytes& jpeg, std::uint8_t marker) {
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) {
            return i;
        }
    }
    return 0;
}

conversion_in_memory convert_bytes(const bytes& data, const conversion_settings& settings, std::size_t piece) {
    if (piece == 0) {
        return convert_in_memory(input_open_memory(data, "test picture"), settings);
    }
    chunked_input chunks;
    chunks.bytes = data;
    chunks.plan = {piece};
    return convert_in_memory(input_open_source(read_chunk, &chunks, "test picture"), settings);
}

} // namespace

// libjpeg decodes damaged data differently when it has less of it at hand;
// the reader hands it fixed pieces, so a pipe that delivers a byte at a
// time gives what the whole file in memory gives.
TEST(damaged_data, a_damaged_jpeg_gives_the_same_however_the_input_arrives) {
    const bytes good = noise_jpeg();
    const std::size_t data = marker_at(good, 0xDA) + 16;
    ASSERT_GT(good.size(), 2 * 16384u);
    conversion_settings settings;
    settings.pbm_straight = false;
    int failed = 0;
    for (const auto& [wire, method] : {std::pair{false, dither_method::floyd_steinberg},
                                       std::pair{false, dither_method::atkinson}, std::pair{true, dither_method::ordered}}) {
        settings.picture.wire = wire;
        settings.picture.method = method;
        for (std::size_t at = data; at + 2 < good.size(); at += (good.size() - data) / (wire ? 4 : 16)) {
            SCOPED_TRACE(at);
            bytes bad = good;
            bad[at] ^= 0x5A;
            const conversion_in_memory whole = convert_bytes(bad, settings, 0);
            for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{5000}}) {
                SCOPED_TRACE(piece);
                const conversion_in_memory pieces = convert_bytes(bad, settings, piece);
                EXPECT_EQ(pieces.opened, whole.opened);
                EXPECT_EQ(pieces.result, whole.result);
                EXPECT_EQ(pieces.error, whole.error);
                EXPECT_EQ(pieces.warning, whole.warning);
                EXPECT_TRUE(pieces.stream == whole.stream);
            }
            failed += whole.result == conversion_result::input_failed ? 1 : 0;
        }
    }
    // Most such damage loses rows, and is refused.
    EXPECT_GT(failed, 0);
}

TEST(damaged_data, stray_bytes_between_jpeg_segments_convert_with_one_warning) {
    const bytes good = noise_jpeg();
    bytes stray = good;
    const auto at = static_cast<std::ptrdiff_t>(marker_at(good, 0xDA));
    stray.insert(stray.begin() + at, {0x12, 0x34, 0x56});
    const read_result whole = read_picture(good);
    const read_result r = read_picture(stray);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.samples, whole.samples);

    const std::string input(stray.begin(), stray.end());
    const run_result run = run_graster({"--dither=fs"}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "graster: standard input: warning: Corrupt JPEG data: 3 extraneous bytes before marker 0xda; the "
              "picture is whole\n");
    EXPECT_EQ(run.out, run_graster({"--dither=fs"}, std::string(good.begin(), good.end())).out);
    const run_result info = run_graster({"--info", "--dither=fs"}, input);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(line_count(info.err), 1) << info.err;
}

// Valid pictures a library is not built to read are unsupported, not broken.
TEST(damaged_data, valid_pictures_not_read_are_called_unsupported) {
    const bytes good = noise_jpeg();
    bytes twelve_bit = good;
    twelve_bit[marker_at(good, 0xC0) + 4] = 12; // the frame's sample precision
    EXPECT_EQ(read_picture(twelve_bit).error, "unsupported JPEG picture: 12-bit samples (graster reads 8-bit ones)");
    bytes lossless = good;
    lossless[marker_at(good, 0xC0) + 1] = 0xC3;
    EXPECT_EQ(read_picture(lossless).error, "unsupported JPEG picture: lossless (SOF type 0xc3)");
    bytes hierarchical = good;
    hierarchical[marker_at(good, 0xC0) + 1] = 0xC5;
    EXPECT_EQ(read_picture(hierarchical).error, "unsupported JPEG picture: hierarchical (SOF type 0xc5)");
    // A library's message keeps its capitals.
    EXPECT_EQ(read_picture(bytes{0xFF, 0xD8, 0xFF, 0xD9}).error, "broken JPEG picture: JPEG datastream contains no image");
}

// libspng would drop an ancillary chunk whose checksum is wrong and go on:
// a picture without the transparency it has. That damage is refused.
TEST(damaged_data, a_png_chunk_with_a_wrong_checksum_is_refused) {
    png_fixture keyed;
    keyed.width = 4;
    keyed.height = 2;
    keyed.samples = {0, 255, 0, 255, 255, 0, 255, 0};
    keyed.transparent_colour = true;
    keyed.transparent = {255, 0, 0};
    bytes png = make_png(keyed);
    ASSERT_EQ(read_picture(png).info.channels, 2);
    for (std::size_t i = 8; i + 8 < png.size(); ++i) {
        if (png[i] == 't' && png[i + 1] == 'R' && png[i + 2] == 'N' && png[i + 3] == 'S') {
            const std::size_t length = png[i - 1]; // two bytes of grey
            png[i + 4 + length] ^= 0x01;          // the chunk's checksum
        }
    }
    EXPECT_EQ(read_picture(png).error, "broken PNG picture: invalid chunk checksum");
}
