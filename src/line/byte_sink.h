// SPDX-License-Identifier: MIT
// A byte sink: a buffer that a writer fills in place, and the function that
// empties it. The stream writer writes to the sink it is handed, so where
// its bytes go (the output of output.h, a count for --info, a test's
// memory) is its caller's choice, not a global's. A byte costs a store and
// a comparison; only a full buffer, or the end, costs a call.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// sink_padded_bytes copies in blocks of this many bytes: a sink's buffer
// has room for SINK_PADDING - 1 bytes past its limit.
constexpr std::size_t SINK_PADDING = 16;

struct byte_sink {
    // Room for `limit` bytes and SINK_PADDING - 1 more.
    std::uint8_t* buffer = nullptr;
    std::size_t used = 0;
    // How many bytes it holds before handing them over: at least 1, at
    // most the room before the padding.
    std::size_t limit = 0;
    // Takes buffer[0, used) and sets `used` to 0. Where the bytes cannot be
    // written it sets `failed` and drops them, and every later hand-over
    // drops its bytes too: a failure is reported once, at the end.
    void (*hand_over)(byte_sink* sink) = nullptr;
    void* context = nullptr; // the hand-over's own
    bool failed = false;
};

// A sink's buffer: `room` bytes to hold and the padding after them.
template <std::size_t room>
using sink_buffer = std::array<std::uint8_t, room + SINK_PADDING>;

inline void sink_hand_over(byte_sink* sink) {
    sink->hand_over(sink);
}

inline void sink_byte(byte_sink* sink, std::uint8_t value) {
    if (sink->used >= sink->limit) {
        sink_hand_over(sink);
    }
    sink->buffer[sink->used++] = value;
}

inline void sink_bytes(byte_sink* sink, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        if (sink->used >= sink->limit) {
            sink_hand_over(sink);
        }
        const std::size_t take = std::min(data.size(), sink->limit - sink->used);
        std::memcpy(sink->buffer + sink->used, data.data(), take);
        sink->used += take;
        data = data.subspan(take);
    }
}

// The same as sink_bytes for bytes followed by at least SINK_PADDING - 1
// more readable ones (a line record in its buffer): they are copied in
// fixed blocks, with no length-driven copy per line.
inline void sink_padded_bytes(byte_sink* sink, std::span<const std::uint8_t> data) {
    if (data.size() > sink->limit - sink->used) {
        sink_bytes(sink, data);
        return;
    }
    std::uint8_t* to = sink->buffer + sink->used;
    for (std::size_t i = 0; i < data.size(); i += SINK_PADDING) {
        std::memcpy(to + i, data.data() + i, SINK_PADDING);
    }
    sink->used += data.size();
}

inline void sink_text(byte_sink* sink, std::string_view text) {
    sink_bytes(sink, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A number that is not negative, in plain decimal.
inline void sink_decimal(byte_sink* sink, std::int32_t number) {
    std::array<char, 12> digits;
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    sink_text(sink, std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data())));
}

// A sink that only counts what it is handed: a conversion run for its
// figures writes nothing.
struct byte_count {
    sink_buffer<4096> room;
    byte_sink sink;
    std::uint64_t bytes = 0;
};

inline void byte_count_open(byte_count* count) {
    count->bytes = 0;
    count->sink = {count->room.data(),
                   0,
                   count->room.size() - SINK_PADDING,
                   [](byte_sink* sink) {
                       static_cast<byte_count*>(sink->context)->bytes += sink->used;
                       sink->used = 0;
                   },
                   count,
                   false};
}

// Every byte handed to it counted, those still held too.
inline std::uint64_t byte_count_total(byte_count* count) {
    sink_hand_over(&count->sink);
    return count->bytes;
}
