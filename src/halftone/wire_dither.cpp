// SPDX-License-Identifier: MIT
#include "halftone/wire_dither.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>

#include "halftone/bayer.h"
#include "stream/line_cost.h"
#include "stream/stream_writer.h"

namespace {

// Output light and error in these units: white is ONE, black 0.
constexpr std::int32_t ONE = 1024;
constexpr std::int32_t WHITE16 = 65535;

// The autocorrelation of a 1-D Gaussian of sigma 1, 2 and 3 (radius 4
// sigma, sum 1) with itself, at distances 0, 1, 2, ..., in 32768ths; each
// sums to 32768 over both sides. Past the last entry every value rounds to
// 0. Made once with double precision and written here, so that no machine's
// rounding enters.
constexpr std::array<std::int32_t, 7> AUTO_1 = {9246, 7198, 3401, 974, 169, 18, 1};
constexpr std::array<std::int32_t, 13> AUTO_2 = {4620, 4342, 3600, 2634, 1700, 969, 487, 216, 85, 29, 9, 2, 1};
constexpr std::array<std::int32_t, 18> AUTO_3 = {3080, 2997, 2757, 2400, 1976, 1539, 1134, 790, 521,
                                                 325,  192,  107,  56,   28,   13,   6,    2,   1};
// The weights of the three distances the eye sees from: C's 1, 16 and 50
// (wire_dither.h says why).
constexpr std::array<std::int64_t, 3> WEIGHTS = {1, 16, 50};
constexpr std::int32_t RADIUS = static_cast<std::int32_t>(AUTO_3.size()) - 1;
constexpr std::int32_t SIDE = 2 * RADIUS + 1;
// The filter's products (2^30 for 1 x 1) down to 2^13 for 1.
constexpr int FILTER_SHIFT = 17;
constexpr std::int64_t FILTER_HALF = std::int64_t{1} << (FILTER_SHIFT - 1);

constexpr std::int64_t auto_at(std::size_t k, std::int32_t d) {
    const std::size_t i = static_cast<std::size_t>(d < 0 ? -d : d);
    switch (k) {
    case 0:
        return i < AUTO_1.size() ? AUTO_1[i] : 0;
    case 1:
        return i < AUTO_2.size() ? AUTO_2[i] : 0;
    default:
        return i < AUTO_3.size() ? AUTO_3[i] : 0;
    }
}

// C(dy, dx): how much the blurred errors of two pixels dy, dx apart
// interact, 8192 for 1; and C times ONE, what a dot turned (its error moves
// by ONE) adds to the filtered error around it.
struct error_filter {
    std::array<std::int32_t, SIDE * SIDE> c{};
    std::array<std::int32_t, SIDE * SIDE> c_one{};
};

constexpr error_filter make_filter() {
    error_filter filter;
    for (std::int32_t dy = -RADIUS; dy <= RADIUS; ++dy) {
        for (std::int32_t dx = -RADIUS; dx <= RADIUS; ++dx) {
            std::int64_t sum = 0;
            for (std::size_t k = 0; k < WEIGHTS.size(); ++k) {
                sum += WEIGHTS[k] * auto_at(k, dy) * auto_at(k, dx);
            }
            const auto at = static_cast<std::size_t>((dy + RADIUS) * SIDE + dx + RADIUS);
            filter.c[at] = static_cast<std::int32_t>((sum + FILTER_HALF) >> FILTER_SHIFT);
            filter.c_one[at] = filter.c[at] * ONE;
        }
    }
    return filter;
}

constexpr error_filter FILTER = make_filter();

// C(0, dx) for dx from 0 to RADIUS.
constexpr std::int64_t across(std::int32_t dx) {
    return FILTER.c[static_cast<std::size_t>(RADIUS * SIDE + RADIUS + dx)];
}

// Lambda in the units of the error change the search works in (the error
// divided by ONE, the filter at 8192 for 1): 0.003 * ONE * 8192 at the
// least, times 2^(1/8) a step, rounded at every step.
std::int64_t lambda_units(std::int32_t step) {
    std::int64_t lambda = 25166; // 0.003 * 2^23
    for (std::int32_t i = WIRE_LAMBDA_STEP_LEAST; i < step; ++i) {
        lambda = (lambda * 71468 + 32768) >> 16; // 2^(1/8) in 65536ths
    }
    return lambda;
}

// A bit's pixel within its byte: bit 7 is the first.
std::int32_t pixel_of(std::size_t byte, int bit) {
    return static_cast<std::int32_t>(byte) * 8 + 7 - bit;
}

std::uint8_t valid_bits(std::int32_t width, std::size_t byte, std::size_t bytes_per_row) {
    const std::int32_t rest = width % 8;
    return static_cast<std::uint8_t>(byte + 1 == bytes_per_row && rest != 0 ? 0xFF << (8 - rest) : 0xFF);
}

void screen_rows(const wire_picture& picture, std::int32_t side, std::vector<std::uint8_t>* rows) {
    const auto bytes_per_row = static_cast<std::size_t>((picture.width + 7) / 8);
    rows->assign(bytes_per_row * static_cast<std::size_t>(picture.height), 0);
    const std::int32_t levels = side * side;
    std::array<std::int32_t, 64> thresholds{};
    for (std::int32_t y = 0; y < side; ++y) {
        for (std::int32_t x = 0; x < side; ++x) {
            thresholds[static_cast<std::size_t>(y * side + x)] = bayer_threshold(bayer_rank(side, y, x), levels);
        }
    }
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint16_t* grey =
            picture.grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
        std::uint8_t* row = rows->data() + static_cast<std::size_t>(y) * bytes_per_row;
        for (std::int32_t x = 0; x < picture.width; ++x) {
            if (grey[x] < thresholds[static_cast<std::size_t>((y % side) * side + x % side)]) {
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
    }
    if (!picture.set.empty()) {
        for (std::size_t i = 0; i < rows->size(); ++i) {
            (*rows)[i] = static_cast<std::uint8_t>(((*rows)[i] & ~picture.set[i]) | picture.dots[i]);
        }
    }
}

// What the search keeps.
struct search_state {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t n = 0; // bytes a row
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> maps;           // each row XOR the row above; the first as it is
    std::vector<line_cost> costs;             // of each map
    std::vector<std::int16_t> differ;         // bytes where each map differs from the one before
    std::vector<std::int32_t> runs;           // at a row starting a run of repeating maps: its rows
    std::vector<std::int32_t> start;          // the row that starts each row's run
    std::vector<std::int32_t> filtered_error; // C convolved with e (wire_dither.h)
    std::span<const std::uint8_t> set;        // pixels decided before the search (empty: none)
    std::int64_t lambda = 0;                  // J's lambda, in the units of E
    std::int64_t total = 0;                   // B: the stream's bytes
};

std::uint8_t* row_at(search_state& s, std::int32_t r) {
    return s.rows.data() + static_cast<std::size_t>(r) * s.n;
}
std::uint8_t* map_at(search_state& s, std::int32_t r) {
    return s.maps.data() + static_cast<std::size_t>(r) * s.n;
}
std::span<const std::uint8_t> map_span(search_state& s, std::int32_t r) {
    return {map_at(s, r), s.n};
}
std::size_t length_of(const search_state& s, std::int32_t r) {
    return line_cost_length(s.costs[static_cast<std::size_t>(r)]);
}
bool repeats(const search_state& s, std::int32_t r) {
    return r > 0 && s.differ[static_cast<std::size_t>(r)] == 0;
}
std::int32_t times_sent(const search_state& s, std::int32_t r) {
    return record_sends(s.runs[static_cast<std::size_t>(r)]);
}

std::int16_t count_differing(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::int32_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        count += a[i] != b[i] ? 1 : 0;
    }
    return static_cast<std::int16_t>(count);
}

// A change proposed to rows r, r + 1 and r + 2's standing: the new maps'
// lengths (r, r + 1) and the new counts of differing bytes (r to r + 2).
struct proposal {
    std::int32_t r = 0;
    std::array<std::size_t, 2> length{};
    std::array<std::int16_t, 3> differ{};
};

bool proposed_repeats(const search_state& s, const proposal& p, std::int32_t x) {
    if (x >= p.r && x <= p.r + 2) {
        return x > 0 && p.differ[static_cast<std::size_t>(x - p.r)] == 0;
    }
    return repeats(s, x);
}

std::size_t proposed_length(const search_state& s, const proposal& p, std::int32_t x) {
    return x >= p.r && x <= p.r + 1 ? p.length[static_cast<std::size_t>(x - p.r)] : length_of(s, x);
}

// The rows whose runs a change to rows r to r + 2 can touch: from the start
// of the run before, if either side joins it, to the end of the run after.
// Inside them only row `first` and rows r to r + 2 can start a run.
void window_of(const search_state& s, const proposal& p, std::int32_t* first, std::int32_t* last) {
    *first = repeats(s, p.r) || proposed_repeats(s, p, p.r) ? s.start[static_cast<std::size_t>(p.r - 1)] : p.r;
    const auto end_start = static_cast<std::size_t>(s.start[static_cast<std::size_t>(std::min(p.r + 2, s.height - 1))]);
    *last = static_cast<std::int32_t>(end_start) + s.runs[end_start] - 1;
}

template <class REPEATS, class LENGTH>
std::int64_t window_bytes(const proposal& p, std::int32_t first, std::int32_t last, REPEATS repeats_at,
                          LENGTH length_at) {
    std::int64_t bytes = 0;
    std::int32_t start = first;
    for (std::int32_t x = std::max(first + 1, p.r); x <= std::min(p.r + 2, last); ++x) {
        if (!repeats_at(x)) {
            bytes += run_bytes(length_at(start), x - start);
            start = x;
        }
    }
    return bytes + run_bytes(length_at(start), last + 1 - start);
}

bool same_runs(const search_state& s, const proposal& p) {
    bool same = true;
    for (std::int32_t x = p.r; x <= p.r + 2 && x < s.height; ++x) {
        same = same && repeats(s, x) == proposed_repeats(s, p, x);
    }
    return same;
}

// The exact change in the stream's bytes that the proposal makes.
std::int64_t bytes_change(const search_state& s, const proposal& p) {
    if (same_runs(s, p)) {
        std::int64_t change = 0;
        for (std::int32_t x = p.r; x <= p.r + 1 && x < s.height; ++x) {
            if (!repeats(s, x)) {
                const std::size_t now = length_of(s, x);
                const std::size_t then = p.length[static_cast<std::size_t>(x - p.r)];
                change += (record_bytes(then) - record_bytes(now)) * times_sent(s, x);
            }
        }
        return change;
    }
    std::int32_t first = 0;
    std::int32_t last = 0;
    window_of(s, p, &first, &last);
    const std::int64_t before = window_bytes(
        p, first, last, [&](std::int32_t x) { return repeats(s, x); }, [&](std::int32_t x) { return length_of(s, x); });
    const std::int64_t after = window_bytes(
        p, first, last, [&](std::int32_t x) { return proposed_repeats(s, p, x); },
        [&](std::int32_t x) { return proposed_length(s, p, x); });
    return after - before;
}

// Where each row's run starts, and each run's rows, for rows first to last
// (a whole number of runs).
void count_runs(search_state& s, std::int32_t first, std::int32_t last) {
    std::int32_t start = first;
    for (std::int32_t x = first; x <= last + 1; ++x) {
        if (x > last || (x > first && !repeats(s, x))) {
            s.runs[static_cast<std::size_t>(start)] = x - start;
            start = x;
        }
        if (x <= last) {
            s.start[static_cast<std::size_t>(x)] = start;
        }
    }
}

// Takes a proposal whose rows and maps are in place already.
void take_proposal(search_state& s, const proposal& p, std::int64_t change) {
    const bool runs_change = !same_runs(s, p);
    std::int32_t first = 0;
    std::int32_t last = 0;
    if (runs_change) {
        window_of(s, p, &first, &last); // before the counts change: the wider of the two
    }
    for (std::int32_t x = p.r; x <= p.r + 2 && x < s.height; ++x) {
        s.differ[static_cast<std::size_t>(x)] = p.differ[static_cast<std::size_t>(x - p.r)];
    }
    if (runs_change) {
        count_runs(s, first, last);
    }
    s.total += change;
}

void turn_pixel(search_state& s, std::int32_t y, std::int32_t x, std::int32_t d) {
    // The error at (y, x) moves by d * ONE: the filtered error around it by
    // that times C.
    const std::int32_t y0 = std::max(y - RADIUS, 0);
    const std::int32_t y1 = std::min(y + RADIUS, s.height - 1);
    const std::int32_t x0 = std::max(x - RADIUS, 0);
    const std::int32_t x1 = std::min(x + RADIUS, s.width - 1);
    // Both from x0: the filter's row starts RADIUS left of x, which lies
    // before the filter where x0 was clamped to 0.
    const auto count = static_cast<std::size_t>(x1 - x0 + 1);
    for (std::int32_t yy = y0; yy <= y1; ++yy) {
        std::int32_t* out = s.filtered_error.data() + static_cast<std::size_t>(yy) * static_cast<std::size_t>(s.width) +
                            static_cast<std::size_t>(x0);
        const std::int32_t* c =
            FILTER.c_one.data() + static_cast<std::size_t>((yy - y + RADIUS) * SIDE + x0 - x + RADIUS);
        if (d > 0) {
            for (std::size_t i = 0; i < count; ++i) {
                out[i] += c[i];
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                out[i] -= c[i];
            }
        }
    }
}

// Pixels a change turns: where, and which way the output light goes (+1 to
// white, -1 to black).
struct turned {
    std::int32_t x;
    std::int32_t d;
};

// The change in error (in ONE * 8192ths of the error, divided by ONE) of
// turning `count` pixels of row y, in order of x.
std::int64_t error_change(const search_state& s, std::int32_t y, const turned* pixels, std::size_t count) {
    const std::int32_t* filtered_error =
        s.filtered_error.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width);
    std::int64_t linear = 0;
    std::int64_t square = 0;
    for (std::size_t i = 0; i < count; ++i) {
        linear += 2 * std::int64_t{pixels[i].d} * filtered_error[pixels[i].x];
        square += across(0);
        for (std::size_t k = i + 1; k < count && pixels[k].x - pixels[i].x <= RADIUS; ++k) {
            square += 2 * std::int64_t{pixels[i].d * pixels[k].d} * across(pixels[k].x - pixels[i].x);
        }
    }
    return linear + square * ONE;
}

std::size_t byte_turns(std::size_t j, std::uint8_t from, std::uint8_t to, turned* out) {
    std::size_t count = 0;
    for (int bit = 7; bit >= 0; --bit) {
        if (((from ^ to) >> bit & 1) != 0) {
            out[count++] = {pixel_of(j, bit), (from >> bit & 1) != 0 ? 1 : -1};
        }
    }
    return count;
}

// The standing of rows r to r + 2 if byte j of row r became v.
proposal propose_byte(search_state& s, std::int32_t r, std::size_t j, std::uint8_t v) {
    proposal p;
    p.r = r;
    const std::uint8_t above = r > 0 ? row_at(s, r - 1)[j] : 0;
    const std::uint8_t map_r = static_cast<std::uint8_t>(above ^ v);
    const std::uint8_t old_r = map_at(s, r)[j];
    p.length[0] =
        static_cast<std::size_t>(static_cast<std::int64_t>(length_of(s, r)) +
                                 line_cost_change(s.costs[static_cast<std::size_t>(r)], map_span(s, r), j, map_r));
    p.differ[0] = s.differ[static_cast<std::size_t>(r)];
    if (r > 0) {
        const std::uint8_t before = map_at(s, r - 1)[j];
        p.differ[0] = static_cast<std::int16_t>(p.differ[0] - (old_r != before) + (map_r != before));
    }
    if (r + 1 < s.height) {
        const std::uint8_t below = row_at(s, r + 1)[j];
        const std::uint8_t map_next = static_cast<std::uint8_t>(v ^ below);
        const std::uint8_t old_next = map_at(s, r + 1)[j];
        p.length[1] = static_cast<std::size_t>(
            static_cast<std::int64_t>(length_of(s, r + 1)) +
            line_cost_change(s.costs[static_cast<std::size_t>(r + 1)], map_span(s, r + 1), j, map_next));
        p.differ[1] = static_cast<std::int16_t>(s.differ[static_cast<std::size_t>(r + 1)] - (old_next != old_r) +
                                                (map_next != map_r));
        if (r + 2 < s.height) {
            const std::uint8_t after = map_at(s, r + 2)[j];
            p.differ[2] = static_cast<std::int16_t>(s.differ[static_cast<std::size_t>(r + 2)] - (after != old_next) +
                                                    (after != map_next));
        }
    }
    return p;
}

void set_map_byte(search_state& s, std::int32_t r, std::size_t j) {
    const std::uint8_t above = r > 0 ? row_at(s, r - 1)[j] : 0;
    map_at(s, r)[j] = static_cast<std::uint8_t>(above ^ row_at(s, r)[j]);
}

void take_byte(search_state& s, std::int32_t r, std::size_t j, std::uint8_t v, const proposal& p, std::int64_t change) {
    std::array<turned, 8> pixels{};
    const std::size_t count = byte_turns(j, row_at(s, r)[j], v, pixels.data());
    row_at(s, r)[j] = v;
    set_map_byte(s, r, j);
    line_cost_set(&s.costs[static_cast<std::size_t>(r)], map_span(s, r));
    if (r + 1 < s.height) {
        set_map_byte(s, r + 1, j);
        line_cost_set(&s.costs[static_cast<std::size_t>(r + 1)], map_span(s, r + 1));
    }
    take_proposal(s, p, change);
    for (std::size_t i = 0; i < count; ++i) {
        turn_pixel(s, r, pixels[i].x, pixels[i].d);
    }
}

// The most bytes one changed byte can save in a map it touches when no row
// starts or stops repeating (the map's coding shrinks by at most 4, its
// length text by 1), and only where the byte starts or ends a pair of equal
// bytes there: otherwise the map codes in the same bytes.
constexpr std::int64_t MOST_SAVED_IN_A_MAP = 5;

// Whether byte j of `map` (n bytes) becoming `value` makes or breaks a pair
// with a byte beside it.
bool moves_pairs(const std::uint8_t* map, std::size_t n, std::size_t j, std::uint8_t value) {
    const bool left = j > 0 && (map[j - 1] == value) != (map[j - 1] == map[j]);
    const bool right = j + 1 < n && (map[j + 1] == value) != (map[j + 1] == map[j]);
    return left || right;
}

// How far (rows up and down, in the same byte's column) a change makes the
// bytes around it worth another look in the next pass. The bytes beside it
// gain too little from another look to pay for it.
constexpr std::int32_t STILL_REACH = 1;

// The bits of byte j of row r that the search may turn: the picture's
// pixels, less those decided before it.
std::uint8_t free_bits(const search_state& s, std::int32_t r, std::size_t j) {
    const std::uint8_t valid = valid_bits(s.width, j, s.n);
    return s.set.empty() ? valid : static_cast<std::uint8_t>(valid & ~s.set[static_cast<std::size_t>(r) * s.n + j]);
}

// Gives byte j of row r the best of its candidates; true when it changed.
bool improve_byte(search_state& s, std::int32_t r, std::size_t j) {
    const std::uint8_t mask = free_bits(s, r, j);
    if (mask == 0) {
        return false;
    }
    const std::uint8_t now = row_at(s, r)[j];
    const std::uint8_t above = r > 0 ? row_at(s, r - 1)[j] : 0;
    const bool has_next = r + 1 < s.height;
    std::array<std::uint8_t, 32> candidates{};
    std::size_t count = 0;
    // A value reached twice (the byte above may equal a toggle of this one)
    // is priced once: the first of equals wins a tie either way.
    const auto add = [&](std::uint32_t value) {
        const auto v = static_cast<std::uint8_t>((value & mask) | (now & ~mask));
        if (v != now && std::find(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count), v) ==
                            candidates.begin() + static_cast<std::ptrdiff_t>(count)) {
            candidates[count++] = v;
        }
    };
    for (int bit = 0; bit < 8; ++bit) {
        add(now ^ (1u << bit));
        if (bit < 7 && ((now >> bit) & 1) != ((now >> (bit + 1)) & 1)) {
            add(now ^ (3u << bit));
        }
    }
    add(above);
    add(r > 1 ? row_at(s, r - 2)[j] : 0);
    if (r > 0) {
        add(above ^ map_at(s, r - 1)[j]);
    }
    if (j > 0) {
        add(above ^ map_at(s, r)[j - 1]);
    }
    if (j + 1 < s.n) {
        add(above ^ map_at(s, r)[j + 1]);
    }
    if (has_next) {
        const std::uint8_t below = row_at(s, r + 1)[j];
        add(below);
        if (j > 0) {
            add(below ^ map_at(s, r + 1)[j - 1]);
        }
        if (j + 1 < s.n) {
            add(below ^ map_at(s, r + 1)[j + 1]);
        }
    }

    // Without a row that may start or stop repeating, the bytes can only
    // shrink a little: a candidate whose error alone loses by more is left.
    bool may_repeat = r > 0 && s.differ[static_cast<std::size_t>(r)] <= 1;
    for (std::int32_t x = r + 1; x <= r + 2 && x < s.height; ++x) {
        may_repeat = may_repeat || s.differ[static_cast<std::size_t>(x)] <= 1;
    }
    std::int32_t sent = repeats(s, r) ? 1 : times_sent(s, r);
    if (has_next && !repeats(s, r + 1)) {
        sent = std::max(sent, times_sent(s, r + 1));
    }
    const std::int64_t most_saved_in_a_map = s.lambda * MOST_SAVED_IN_A_MAP * sent;

    std::int64_t best = 0;
    std::uint8_t best_value = now;
    std::int64_t best_change = 0;
    proposal best_proposal;
    std::array<turned, 8> pixels{};
    for (std::size_t c = 0; c < count; ++c) {
        const std::uint8_t v = candidates[c];
        const std::size_t turns = byte_turns(j, now, v, pixels.data());
        const std::int64_t error_delta = error_change(s, r, pixels.data(), turns); // in E
        if (!may_repeat) {
            const std::int64_t maps_moved =
                (moves_pairs(map_at(s, r), s.n, j, static_cast<std::uint8_t>(above ^ v)) ? 1 : 0) +
                (has_next && moves_pairs(map_at(s, r + 1), s.n, j, static_cast<std::uint8_t>(v ^ row_at(s, r + 1)[j]))
                     ? 1
                     : 0);
            if (error_delta - most_saved_in_a_map * maps_moved >= best) {
                continue;
            }
        }
        const proposal p = propose_byte(s, r, j, v);
        const std::int64_t bytes_delta = bytes_change(s, p);                       // in B
        const std::int64_t objective_delta = error_delta + s.lambda * bytes_delta; // in J
        if (objective_delta < best) {
            best = objective_delta;
            best_value = v;
            best_change = bytes_delta;
            best_proposal = p;
        }
    }
    if (best_value == now) {
        return false;
    }
    take_byte(s, r, j, best_value, best_proposal, best_change);
    return true;
}

// Row r becomes row `from` (above it): true when that was taken.
bool improve_row(search_state& s, std::int32_t r, std::int32_t from, std::vector<turned>& pixels,
                 std::vector<std::uint8_t>& scratch) {
    const std::uint8_t* source = row_at(s, from);
    const std::uint8_t* row = row_at(s, r);
    if (!s.set.empty()) {
        // The row above where the search may turn pixels, this row where
        // they were decided.
        std::uint8_t* merged = scratch.data() + 2 * s.n;
        const std::uint8_t* set = s.set.data() + static_cast<std::size_t>(r) * s.n;
        for (std::size_t j = 0; j < s.n; ++j) {
            merged[j] = static_cast<std::uint8_t>((source[j] & ~set[j]) | (row[j] & set[j]));
        }
        source = merged;
    }
    pixels.clear();
    for (std::size_t j = 0; j < s.n; ++j) {
        if (source[j] != row[j]) {
            std::array<turned, 8> turns{};
            const std::size_t count = byte_turns(j, row[j], source[j], turns.data());
            pixels.insert(pixels.end(), turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(count));
        }
    }
    if (pixels.empty()) {
        return false;
    }
    const std::int64_t error_delta = error_change(s, r, pixels.data(), pixels.size()); // in E
    // Row r's map and the next's, as they would be.
    std::uint8_t* map_r = scratch.data();
    std::uint8_t* map_next = scratch.data() + s.n;
    const std::uint8_t* above = row_at(s, r - 1);
    for (std::size_t j = 0; j < s.n; ++j) {
        map_r[j] = static_cast<std::uint8_t>(above[j] ^ source[j]);
    }
    proposal p;
    p.r = r;
    line_cost cost;
    line_cost_set(&cost, {map_r, s.n});
    p.length[0] = line_cost_length(cost);
    p.differ[0] = count_differing(map_r, map_at(s, r - 1), s.n);
    if (r + 1 < s.height) {
        const std::uint8_t* below = row_at(s, r + 1);
        for (std::size_t j = 0; j < s.n; ++j) {
            map_next[j] = static_cast<std::uint8_t>(source[j] ^ below[j]);
        }
        line_cost_set(&cost, {map_next, s.n});
        p.length[1] = line_cost_length(cost);
        p.differ[1] = count_differing(map_next, map_r, s.n);
        if (r + 2 < s.height) {
            p.differ[2] = count_differing(map_at(s, r + 2), map_next, s.n);
        }
    }
    const std::int64_t bytes_delta = bytes_change(s, p); // in B
    if (error_delta + s.lambda * bytes_delta >= 0) {     // J would not fall
        return false;
    }
    std::copy_n(source, s.n, row_at(s, r));
    std::copy_n(map_r, s.n, map_at(s, r));
    line_cost_set(&s.costs[static_cast<std::size_t>(r)], map_span(s, r));
    if (r + 1 < s.height) {
        std::copy_n(map_next, s.n, map_at(s, r + 1));
        line_cost_set(&s.costs[static_cast<std::size_t>(r + 1)], map_span(s, r + 1));
    }
    take_proposal(s, p, bytes_delta);
    for (const turned& pixel : pixels) {
        turn_pixel(s, r, pixel.x, pixel.d);
    }
    return true;
}

// The filtered error of the starting rows, one Gaussian autocorrelation at
// a time and each separably: across, then down.
void filter_error(search_state& s, std::span<const std::uint16_t> grey) {
    const auto w = static_cast<std::size_t>(s.width);
    const auto h = static_cast<std::size_t>(s.height);
    // The error fits 16 bits (ONE at most either way), and so does each
    // Gaussian across a row taken down by ACROSS_SHIFT: a sum of the
    // autocorrelation is 32768.
    constexpr int ACROSS_SHIFT = 11;
    constexpr int DOWN_SHIFT = FILTER_SHIFT - ACROSS_SHIFT;
    std::vector<std::int16_t> error(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = row_at(s, static_cast<std::int32_t>(y));
        for (std::size_t x = 0; x < w; ++x) {
            const std::int32_t light = (row[x / 8] >> (7 - x % 8) & 1) != 0 ? 0 : ONE;
            const std::int32_t target = (grey[y * w + x] * ONE + WHITE16 / 2) / WHITE16;
            // A decided pixel is what it should be: no error of its own
            // for the pixels around it to make up.
            const bool decided = !s.set.empty() && (s.set[y * s.n + x / 8] >> (7 - x % 8) & 1) != 0;
            error[y * w + x] = static_cast<std::int16_t>(decided ? 0 : light - target);
        }
    }
    s.filtered_error.assign(w * h, 0);
    std::vector<std::int16_t> across_rows(w * h);
    std::vector<std::int32_t> sums(w);
    for (std::size_t k = 0; k < WEIGHTS.size(); ++k) {
        const std::int32_t reach = k == 0   ? static_cast<std::int32_t>(AUTO_1.size()) - 1
                                   : k == 1 ? static_cast<std::int32_t>(AUTO_2.size()) - 1
                                            : RADIUS;
        std::array<std::int32_t, SIDE> taps{};
        for (std::int32_t d = -reach; d <= reach; ++d) {
            taps[static_cast<std::size_t>(d + reach)] = static_cast<std::int32_t>(auto_at(k, d));
        }
        for (std::size_t y = 0; y < h; ++y) {
            const std::int16_t* in = error.data() + y * w;
            std::int16_t* out = across_rows.data() + y * w;
            for (std::int32_t x = 0; x < s.width; ++x) {
                std::int32_t sum = 0;
                const std::int32_t from = std::max(x - reach, 0);
                const std::int32_t to = std::min(x + reach, s.width - 1);
                for (std::int32_t xx = from; xx <= to; ++xx) {
                    sum += taps[static_cast<std::size_t>(xx - x + reach)] * in[xx];
                }
                out[x] = static_cast<std::int16_t>((sum + (1 << (ACROSS_SHIFT - 1))) >> ACROSS_SHIFT);
            }
        }
        for (std::int32_t y = 0; y < s.height; ++y) {
            std::fill(sums.begin(), sums.end(), 0);
            const std::int32_t from = std::max(y - reach, 0);
            const std::int32_t to = std::min(y + reach, s.height - 1);
            for (std::int32_t yy = from; yy <= to; ++yy) {
                const std::int32_t a = taps[static_cast<std::size_t>(yy - y + reach)];
                const std::int16_t* in = across_rows.data() + static_cast<std::size_t>(yy) * w;
                for (std::size_t x = 0; x < w; ++x) {
                    sums[x] += a * in[x];
                }
            }
            std::int32_t* out = s.filtered_error.data() + static_cast<std::size_t>(y) * w;
            for (std::size_t x = 0; x < w; ++x) {
                out[x] += static_cast<std::int32_t>((WEIGHTS[k] * sums[x] + (std::int64_t{1} << (DOWN_SHIFT - 1))) >>
                                                    DOWN_SHIFT);
            }
        }
    }
}

void describe_rows(search_state& s) {
    s.maps.resize(s.rows.size());
    s.costs.resize(static_cast<std::size_t>(s.height));
    s.differ.resize(static_cast<std::size_t>(s.height));
    s.runs.assign(static_cast<std::size_t>(s.height), 0);
    s.start.assign(static_cast<std::size_t>(s.height), 0);
    for (std::int32_t r = 0; r < s.height; ++r) {
        for (std::size_t j = 0; j < s.n; ++j) {
            set_map_byte(s, r, j);
        }
        line_cost_set(&s.costs[static_cast<std::size_t>(r)], map_span(s, r));
        s.differ[static_cast<std::size_t>(r)] =
            r == 0 ? static_cast<std::int16_t>(s.n + 1) : count_differing(map_at(s, r), map_at(s, r - 1), s.n);
    }
    if (s.height > 0) {
        count_runs(s, 0, s.height - 1);
    }
    std::int64_t total = stream_fixed_bytes(s.height, static_cast<std::int32_t>(s.n * 8));
    for (std::int32_t r = 0; r < s.height; ++r) {
        if (!repeats(s, r)) {
            total += run_bytes(length_of(s, r), s.runs[static_cast<std::size_t>(r)]);
        }
    }
    s.total = total;
}

} // namespace

double wire_lambda_value(std::int32_t step) {
    return static_cast<double>(lambda_units(step)) / static_cast<double>(std::int64_t{1} << 23);
}

void wire_screen(const wire_picture& picture, std::int32_t side, wire_rows* rows) {
    screen_rows(picture, side, &rows->bytes);
    rows->stream_bytes = wire_stream_bytes(rows->bytes, picture.width, picture.height);
    rows->passes = 0;
}

std::int64_t wire_stream_bytes(std::span<const std::uint8_t> rows, std::int32_t width, std::int32_t height) {
    search_state s;
    s.width = width;
    s.height = height;
    s.n = static_cast<std::size_t>((width + 7) / 8);
    s.rows.assign(rows.begin(), rows.end());
    describe_rows(s);
    return s.total;
}

void wire_search(const wire_picture& picture, const wire_settings& settings, wire_rows* result) {
    search_state s;
    s.width = picture.width;
    s.height = picture.height;
    s.n = static_cast<std::size_t>((picture.width + 7) / 8);
    s.lambda = lambda_units(std::clamp(settings.lambda_step, WIRE_LAMBDA_STEP_LEAST, WIRE_LAMBDA_STEP_MOST));
    screen_rows(picture, 8, &s.rows);
    s.set = picture.set;
    result->passes = 0;
    if (s.width == 0 || s.height == 0) {
        result->bytes = std::move(s.rows);
        result->stream_bytes = wire_stream_bytes({}, picture.width, picture.height);
        return;
    }
    describe_rows(s);
    filter_error(s, picture.grey);
    std::vector<turned> pixels;
    pixels.reserve(static_cast<std::size_t>(s.width));
    std::vector<std::uint8_t> scratch(3 * s.n);
    // The last pass in which something changed near each byte.
    std::vector<std::int32_t> stamps(s.rows.size(), 0);
    const std::int32_t passes = std::max(settings.passes, 1);
    for (std::int32_t pass = 1; pass <= passes; ++pass) {
        if (settings.on_pass != nullptr) {
            settings.on_pass(settings.context, pass, passes);
        }
        result->passes = pass;
        bool changed = false;
        const auto mark = [&](std::int32_t r, std::size_t j0, std::size_t j1) {
            for (std::int32_t y = std::max(r - STILL_REACH, 0); y <= std::min(r + STILL_REACH, s.height - 1); ++y) {
                for (std::size_t j = j0; j <= j1; ++j) {
                    stamps[static_cast<std::size_t>(y) * s.n + j] = pass;
                }
            }
        };
        for (std::int32_t r = 0; r < s.height; ++r) {
            // Whole rows copied from above are tried in the first pass
            // only: later passes found few more for what they cost.
            for (std::int32_t from = r - 1; pass == 1 && from >= r - 2 && from >= 0; --from) {
                if (improve_row(s, r, from, pixels, scratch)) {
                    changed = true;
                    mark(r, 0, s.n - 1);
                }
            }
            for (std::size_t j = 0; j < s.n; ++j) {
                // After the first pass, only bytes near a change of the
                // pass before or this one: elsewhere the same candidates
                // would lose again, or nearly so.
                if (pass > 1 && stamps[static_cast<std::size_t>(r) * s.n + j] + 1 < pass) {
                    continue;
                }
                if (improve_byte(s, r, j)) {
                    changed = true;
                    mark(r, j, j);
                }
            }
        }
        // The kept total against a fresh count of the rows: a wrong step in
        // its bookkeeping shows at the pass that made it, not as a wrong
        // length at the end. Debug builds only: the count codes every row.
        assert(s.total == wire_stream_bytes(s.rows, s.width, s.height));
        if (!changed) {
            break;
        }
    }
    result->stream_bytes = s.total;
    result->bytes = std::move(s.rows);
}
