// SPDX-License-Identifier: MIT
#include "halftone/fit.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr int WEIGHT_BITS = 16;
constexpr std::uint32_t WEIGHT_ONE = std::uint32_t{1} << WEIGHT_BITS; // a whole output pixel
constexpr std::uint64_t ROUND_48 = std::uint64_t{1} << 47;            // half of what fit_take_row drops

// How much of an output pixel (of `span` input units) lies before `offset`
// units from its start, in WEIGHT_ONE parts, rounded. An input pixel's
// weight is the difference between this at its two edges, so the weights of
// one output pixel always sum to exactly WEIGHT_ONE.
std::uint32_t covered(std::int64_t offset, std::int64_t span) {
    return static_cast<std::uint32_t>((offset * 2 * WEIGHT_ONE + span) / (2 * span));
}

// Where an input row goes: to the output row `first` with `weight_first`
// (of WEIGHT_ONE) and to the next with `weight_next`; an input row is never
// taller than an output row, so it meets at most two.
struct fit_row {
    std::int64_t first = 0;
    std::uint32_t weight_first = 0;
    std::uint32_t weight_next = 0;
};

// Input row `i` of `in` (each `out` units tall) within output rows of `in`
// units each.
fit_row place(std::int64_t i, std::int64_t in, std::int64_t out) {
    const std::int64_t start = i * out;
    const std::int64_t end = start + out;
    const std::int64_t first = start / in;
    const std::int64_t first_start = first * in;
    const std::int64_t boundary = first_start + in;
    fit_row row;
    row.first = first;
    if (end <= boundary) {
        row.weight_first = covered(end - first_start, in) - covered(start - first_start, in);
    } else {
        row.weight_first = WEIGHT_ONE - covered(start - first_start, in);
        row.weight_next = covered(end - boundary, in);
    }
    return row;
}

// The left edge of output pixel `j` of `out` (each `in` units wide) among
// input pixels of `out` units each.
fit_edge edge_of(std::int64_t j, std::int64_t in, std::int64_t out) {
    const std::int64_t units = j * in;
    fit_edge edge;
    edge.column = static_cast<std::uint32_t>(units / out);
    edge.part = static_cast<std::uint32_t>(units % out);
    return edge;
}

// Adds a row into the column sums by `weight` (at most WEIGHT_ONE). A
// weight below WEIGHT_ONE fits 16 bits, and 16 x 16 bits is a product the
// common vector units make eight at a time.
void add_down(std::uint32_t* columns, const std::uint16_t* in, std::size_t width, std::uint32_t weight) {
    if (weight == WEIGHT_ONE) {
        for (std::size_t i = 0; i < width; ++i) {
            columns[i] += std::uint32_t{in[i]} << WEIGHT_BITS;
        }
        return;
    }
    const auto share = static_cast<std::uint16_t>(weight);
    for (std::size_t i = 0; i < width; ++i) {
        columns[i] += static_cast<std::uint32_t>(in[i]) * share;
    }
}

} // namespace

void fit_size(std::int32_t in_w, std::int32_t in_h, std::int32_t box_w, std::int32_t box_h, std::int32_t* out_w,
              std::int32_t* out_h) {
    *out_w = in_w;
    *out_h = in_h;
    const bool wide = box_w > 0 && in_w > box_w;
    const bool tall = box_h > 0 && in_h > box_h;
    if (in_w <= 0 || in_h <= 0 || (!wide && !tall)) {
        return;
    }
    const std::int64_t w = in_w;
    const std::int64_t h = in_h;
    // The width limits when box_w / in_w <= box_h / in_h.
    if (wide && (box_h <= 0 || std::int64_t{box_w} * h <= std::int64_t{box_h} * w)) {
        *out_w = box_w;
        *out_h = static_cast<std::int32_t>(std::max<std::int64_t>(1, (2 * h * box_w + w) / (2 * w)));
    } else {
        *out_h = box_h;
        *out_w = static_cast<std::int32_t>(std::max<std::int64_t>(1, (2 * w * box_h + h) / (2 * h)));
    }
}

void fit_start(fit_state* state, std::int32_t in_w, std::int32_t in_h, std::int32_t out_w, std::int32_t out_h) {
    state->in_w = in_w;
    state->in_h = in_h;
    state->out_w = out_w;
    state->out_h = out_h;
    state->rows_in = 0;
    state->ready = false;
    const auto width_out = static_cast<std::size_t>(std::max(out_w, 0));
    state->reciprocal = in_w > 0 ? ((std::uint64_t{1} << 49) / static_cast<std::uint64_t>(in_w) + 1) / 2 : 0;
    const auto width_in = static_cast<std::size_t>(std::max(in_w, 0));
    state->edges.resize(width_out + 1);
    for (std::size_t j = 0; j <= width_out; ++j) {
        state->edges[j] = edge_of(static_cast<std::int64_t>(j), in_w, out_w);
    }
    // + 2: the right edge of the last output pixel lies 0 units into a
    // column past the row, whose sum is 0.
    state->sums.assign(width_in + 2, 0);
    state->current.assign(width_in, 0);
    state->next.assign(width_in, 0);
}

bool fit_push_row(fit_state* state, std::span<const std::uint16_t> linear_in) {
    if (state->rows_in >= state->in_h || state->out_w <= 0) {
        return false;
    }
    // Down first, column by column, into the output row this input row
    // starts in and, past that row's lower edge, the next one: a plain
    // multiply-add over the row that the compiler does several columns at a
    // time. A column's sum stays below 2^32 (its weights sum to WEIGHT_ONE).
    const fit_row row = place(state->rows_in++, state->in_h, state->out_h);
    const std::uint16_t* in = linear_in.data();
    std::uint32_t* current = state->current.data();
    std::uint32_t* next = state->next.data();
    const auto width_in = static_cast<std::size_t>(state->in_w);
    add_down(current, in, width_in, row.weight_first);
    if (row.weight_next != 0) {
        add_down(next, in, width_in, row.weight_next);
    }
    // The output row is finished when this input row reaches its lower edge:
    // the next row starts in another output row, or there is none.
    const std::int64_t end = state->rows_in * state->out_h;
    state->ready = end >= (row.first + 1) * state->in_h;
    return state->ready;
}

void fit_take_row(fit_state* state, std::span<std::uint16_t> linear_out) {
    // Across, once per output row: the columns' running sums, then each
    // output pixel as the difference of what lies left of its two edges,
    // with the columns cut by an edge counted by the units on each side.
    // The columns are cleared on the way (the row becomes the one after
    // next); a column's own sum is the difference of two running sums.
    std::uint32_t* columns = state->current.data();
    std::uint64_t* sums = state->sums.data();
    const auto width_in = static_cast<std::size_t>(state->in_w);
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < width_in; ++i) {
        sums[i + 1] = running += columns[i];
        columns[i] = 0;
    }
    sums[width_in + 1] = running; // the column past the row is 0
    // What lies left of an edge can pass 2^64 on the widest rows; the
    // differences, below 2^48 (mean * in_w * WEIGHT_ONE), come out right
    // all the same in unsigned arithmetic. Dropping the 16 bits of the
    // weights keeps the product with the reciprocal of in_w (2^48 / in_w)
    // below 2^64: each mean is exact to within 1/in_w of a step, and a flat
    // picture exactly flat.
    const fit_edge* edges = state->edges.data();
    const std::size_t width_out = static_cast<std::size_t>(state->out_w);
    const auto whole = static_cast<std::uint64_t>(state->out_w);
    const std::uint64_t reciprocal = state->reciprocal;
    std::uint64_t left = 0; // left of the first edge: nothing
    for (std::size_t j = 0; j < width_out; ++j) {
        const fit_edge edge = edges[j + 1];
        const std::uint64_t cut = sums[edge.column + 1] - sums[edge.column];
        const std::uint64_t right = sums[edge.column] * whole + edge.part * cut;
        const std::uint64_t mean = (right - left + WEIGHT_ONE / 2) >> WEIGHT_BITS;
        linear_out[j] = static_cast<std::uint16_t>((mean * reciprocal + ROUND_48) >> 48);
        left = right;
    }
    std::swap(state->current, state->next);
    state->ready = false;
}

namespace {

// A fitted pixel is decided when at least this share of its area is.
constexpr std::int32_t DECIDED_SHARE = 32768; // half of 65535, rounded up
// A thin stroke keeps its colour in the pixel that carries the most of it
// across, when that is at least 1 / THIN of what is decided there.
constexpr std::int32_t THIN = 4;
// The fitted rows a row's decision looks at: two above it, two below (a
// neighbour's own ridge down the column).
constexpr std::int32_t REACH = 2;
constexpr std::size_t SEEN = 2 * REACH + 1;

// One fitted row of shares (of 65535): how much of each pixel the marks
// decide, and how much of it they make black. Null rows lie outside the
// picture, where every share is 0.
struct share_row {
    const std::uint16_t* set = nullptr;
    const std::uint16_t* black = nullptr;
};

// The rows around the one decided, and which colour is looked at.
struct around {
    std::array<share_row, SEEN> rows; // rows[REACH] is the row decided
    std::int32_t width = 0;
    bool dark = false; // black shares, else white

    // How much of pixel (x, row dy from the one decided) is decided, and
    // how much of it is the colour looked at.
    std::int32_t decided(std::int32_t x, std::int32_t dy) const {
        const share_row& r = rows[static_cast<std::size_t>(REACH + dy)];
        return r.set == nullptr || x < 0 || x >= width ? 0 : r.set[x];
    }
    std::int32_t part(std::int32_t x, std::int32_t dy) const {
        const std::int32_t all = decided(x, dy);
        const std::int32_t black =
            all == 0 ? 0 : std::min<std::int32_t>(rows[static_cast<std::size_t>(REACH + dy)].black[x], all);
        return dark ? black : all - black;
    }
};

// Pixel (x, dy) lies on a ridge of the colour across the way (sx, sy): more
// than the neighbour before and no less than the one after, so that of two
// pixels holding a stroke equally the first takes it.
bool ridge(const around& a, std::int32_t x, std::int32_t dy, std::int32_t sx, std::int32_t sy) {
    const std::int32_t part = a.part(x, dy);
    return part > a.part(x - sx, dy - sy) && part >= a.part(x + sx, dy + sy);
}

// Whether pixel (x, 0) carries a thin stroke of the colour whose across
// runs the way (sx, sy): on a ridge that way, and not on the flank of
// something beside it that holds more of the colour, along the stroke (the
// other way). A thin neighbour there (less than half of it the colour)
// beats it where it is a ridge the way towards this pixel: the second
// column of a stem is a ridge down the column where the stem begins, on
// the flank of the first; the last row of a stem, partly covered, is
// beaten by none. A neighbour that takes the colour anyway beats it only
// where the ridge is a tie (as much as the neighbour after): a pixel below
// a bar is a stem's, but a tie beside a wider shape is its edge (the stem
// below a bar, seen as the gap beside it). A stem split evenly between two
// columns may still begin two pixels wide.
bool carries(const around& a, std::int32_t x, std::int32_t sx, std::int32_t sy) {
    if (!ridge(a, x, 0, sx, sy)) {
        return false;
    }
    const std::int32_t part = a.part(x, 0);
    const bool tie = part == a.part(x + sx, sy);
    for (const std::int32_t side : {-1, 1}) {
        // Along: the other way, (sy, sx).
        const std::int32_t nx = x + side * sy;
        const std::int32_t ny = side * sx;
        const std::int32_t other = a.part(nx, ny);
        const bool thin = 2 * other <= a.decided(nx, ny);
        if (other > part && (thin ? ridge(a, nx, ny, sy, sx) : tie)) {
            return false;
        }
    }
    return true;
}

// Decides fitted row `y` from its shares and those of the rows around it;
// returns the pixels decided.
std::int64_t decide_row(const std::array<share_row, SEEN>& rows, std::int32_t y, std::int32_t width,
                        std::span<std::uint8_t> out_set, std::span<std::uint8_t> out_black) {
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    std::uint8_t* set = out_set.data() + static_cast<std::size_t>(y) * row_bytes;
    std::uint8_t* black = out_black.data() + static_cast<std::size_t>(y) * row_bytes;
    around a{rows, width, true};
    std::int64_t decided = 0;
    for (std::int32_t x = 0; x < width; ++x) {
        const std::int32_t share = a.decided(x, 0);
        if (share < DECIDED_SHARE) {
            continue;
        }
        const auto bit = static_cast<std::uint8_t>(0x80u >> (x % 8));
        a.dark = true;
        bool is_black = 2 * a.part(x, 0) > share;
        // The colour of the smaller part, where it is a thin stroke's
        // middle across the row or down the column.
        a.dark = !is_black;
        if (THIN * a.part(x, 0) >= share && (carries(a, x, 1, 0) || carries(a, x, 0, 1))) {
            is_black = a.dark;
        }
        set[x / 8] |= bit;
        if (is_black) {
            black[x / 8] |= bit;
        }
        ++decided;
    }
    return decided;
}

} // namespace

std::int64_t fit_marks(std::span<const std::uint8_t> set, std::span<const std::uint8_t> black, std::int32_t in_w,
                       std::int32_t in_h, std::int32_t out_w, std::int32_t out_h, std::span<std::uint8_t> out_set,
                       std::span<std::uint8_t> out_black) {
    std::fill(out_set.begin(), out_set.end(), std::uint8_t{0});
    std::fill(out_black.begin(), out_black.end(), std::uint8_t{0});
    if (in_w <= 0 || in_h <= 0 || out_w <= 0 || out_h <= 0) {
        return 0;
    }
    fit_state set_fit;
    fit_state black_fit;
    fit_start(&set_fit, in_w, in_h, out_w, out_h);
    fit_start(&black_fit, in_w, in_h, out_w, out_h);
    const auto width_in = static_cast<std::size_t>(in_w);
    const std::size_t in_bytes = (width_in + 7) / 8;
    std::vector<std::uint16_t> set_in(width_in);
    std::vector<std::uint16_t> black_in(width_in);
    // The last fitted rows: a row is decided once the rows below it that
    // its decision looks at are known.
    std::array<std::vector<std::uint16_t>, SEEN> set_rows;
    std::array<std::vector<std::uint16_t>, SEEN> black_rows;
    for (std::size_t k = 0; k < SEEN; ++k) {
        set_rows[k].resize(static_cast<std::size_t>(out_w));
        black_rows[k].resize(static_cast<std::size_t>(out_w));
    }
    std::int32_t fitted = 0; // rows fitted so far
    const auto rows_around = [&](std::int32_t y) {
        std::array<share_row, SEEN> rows{};
        for (std::int32_t dy = -REACH; dy <= REACH; ++dy) {
            if (y + dy >= 0 && y + dy < fitted) {
                const auto k = static_cast<std::size_t>((y + dy) % static_cast<std::int32_t>(SEEN));
                rows[static_cast<std::size_t>(REACH + dy)] = {set_rows[k].data(), black_rows[k].data()};
            }
        }
        return rows;
    };
    std::int64_t decided = 0;
    for (std::int32_t y = 0; y < in_h; ++y) {
        const std::uint8_t* set_bits = set.data() + static_cast<std::size_t>(y) * in_bytes;
        const std::uint8_t* black_bits = black.data() + static_cast<std::size_t>(y) * in_bytes;
        for (std::size_t x = 0; x < width_in; ++x) {
            const auto bit = static_cast<std::uint8_t>(0x80u >> (x % 8));
            const bool is_set = (set_bits[x / 8] & bit) != 0;
            set_in[x] = is_set ? 65535 : 0;
            black_in[x] = is_set && (black_bits[x / 8] & bit) != 0 ? 65535 : 0;
        }
        // The two fits share their geometry: their rows finish together.
        fit_push_row(&black_fit, black_in);
        if (!fit_push_row(&set_fit, set_in)) {
            continue;
        }
        const auto k = static_cast<std::size_t>(fitted % static_cast<std::int32_t>(SEEN));
        fit_take_row(&set_fit, set_rows[k]);
        fit_take_row(&black_fit, black_rows[k]);
        ++fitted;
        if (fitted > REACH) {
            decided += decide_row(rows_around(fitted - 1 - REACH), fitted - 1 - REACH, out_w, out_set, out_black);
        }
    }
    for (std::int32_t y = std::max(0, fitted - REACH); y < fitted; ++y) {
        decided += decide_row(rows_around(y), y, out_w, out_set, out_black);
    }
    return decided;
}
