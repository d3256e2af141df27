// SPDX-License-Identifier: MIT
#include "picture/view.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "picture/exif.h"

// The fields describe one crop-and-turn over a source whose rows are `channels` samples per pixel;
// `region` is already clipped, so its columns and rows always lie inside the source.
struct picture_view {
    std::int32_t source_width = 0;
    std::size_t channels = 1;
    picture_region region; // clipped to the picture
    // The turn as the orientation the Exif walk knows (exif.h); normal for
    // none.
    int orientation = EXIF_ORIENTATION_NORMAL;
    // Sized to the full source width, since the reader always hands out whole rows; only the
    // region's columns are copied out of it.
    std::vector<std::uint16_t> row;  // a row as the reader hands it out
    // The region's rows back to back, region.width * channels samples each, filled on the first
    // row asked for when there is a turn.
    std::vector<std::uint16_t> held; // the region, when turned
    bool held_read = false;
    // Counts rows pulled from the source, so the rows above the region are skipped only once, on
    // the first pull.
    std::int32_t source_rows = 0; // read from the reader so far
    // For a turn, this is the output row index passed to exif_take_row.
    std::int32_t next_row = 0;    // handed out so far
};

namespace {

// --crop's value as the user wrote it, for messages.
std::string crop_text(const picture_region& region) {
    // For a 100 x 50 region at (10, 20) this gives "--crop=100x50+10+20".
    char text[80];
    std::snprintf(text, sizeof text, "--crop=%dx%d+%d+%d", region.width, region.height, region.x, region.y);
    return text;
}

// Takes 0 to 3 turns, already brought into that range by the caller; any other value counts as no
// turn.
int orientation_of(std::int32_t quarter_turns) {
    switch (quarter_turns) {
    case 1:
        return EXIF_ORIENTATION_ROTATE_90;
    case 2:
        return EXIF_ORIENTATION_ROTATE_180;
    case 3:
        return EXIF_ORIENTATION_ROTATE_270;
    default:
        return EXIF_ORIENTATION_NORMAL;
    }
}

// The next row of the region, its columns only, into `region_row`; the rows
// above the region are read and dropped first.
bool next_region_row(picture_view* view, picture_source_row source, void* context,
                     std::span<std::uint16_t> region_row, std::string* error) {
    // The post-increment compares the count before this read with region.y; with region.y = 2 the
    // first call reads rows 0, 1 and 2 and returns row 2, and each later call reads exactly one
    // row.
    do {
        if (!source(context, view->row, error)) {
            return false;
        }
    } while (view->source_rows++ < view->region.y);
    // The region starts region.x pixels into the row; for x = 5 and 3 channels, that is sample 15.
    const auto from = view->row.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(view->region.x) *
                                                                      view->channels);
    std::copy_n(from, region_row.size(), region_row.begin());
    return true;
}

} // namespace

bool picture_view_wanted(const picture_options& options) {
    // A crop counts only with a positive width; 4 or -4 quarter turns count as none.
    return options.crop.width > 0 || options.quarter_turns % 4 != 0;
}

picture_view* picture_view_open(const picture_info& source, const picture_options& options, picture_info* info,
                                std::string* note, std::string* error) {
    // Cleared first, so an empty note after success means the region was not clipped.
    note->clear();
    picture_region region = {source.width, source.height, 0, 0};
    if (options.crop.width > 0) {
        const picture_region& asked = options.crop;
        // Only the origin must lie inside the picture; a size that runs past the edge is clipped
        // below instead.
        if (asked.x >= source.width || asked.y >= source.height) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: the picture is only %d x %d", crop_text(asked).c_str(),
                          source.width, source.height);
            *error = text;
            return nullptr;
        }
        region = asked;
        // For a 640 x 480 picture with a 200x100+500+0 crop, the width becomes min(200, 140) =
        // 140, and the note reports the clip.
        region.width = static_cast<std::int32_t>(std::min<std::int64_t>(asked.width, source.width - asked.x));
        region.height = static_cast<std::int32_t>(std::min<std::int64_t>(asked.height, source.height - asked.y));
        if (region.width != asked.width || region.height != asked.height) {
            char text[200];
            std::snprintf(text, sizeof text, "%s: the picture is %d x %d; clipped to %dx%d+%d+%d",
                          crop_text(asked).c_str(), source.width, source.height, region.width, region.height,
                          region.x, region.y);
            *note = text;
        }
    }
    // The double modulo brings negative turns into range: -1 becomes (-1 + 4) % 4 = 3, a
    // 270-degree turn, and 5 becomes 1.
    const int orientation = orientation_of(((options.quarter_turns % 4) + 4) % 4);
    // Only the region is held, so it is the region's size, not the whole picture's, that must fit
    // the held bound.
    if (orientation != EXIF_ORIENTATION_NORMAL &&
        !picture_held_fits(static_cast<std::uint64_t>(region.width), static_cast<std::uint64_t>(region.height),
                           options, "--rotate holds it whole", error)) {
        return nullptr;
    }
    auto* view = new (std::nothrow) picture_view;
    if (view == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    view->source_width = source.width;
    view->channels = static_cast<std::size_t>(source.channels);
    view->region = region;
    view->orientation = orientation;
    view->row.resize(static_cast<std::size_t>(source.width) * view->channels);
    *info = source;
    // For a quarter or three-quarter turn, width, height and the two densities swap; a 300 x 200
    // region turned once comes out 200 x 300.
    const bool transposed = exif_transposes(orientation);
    info->width = transposed ? region.height : region.width;
    info->height = transposed ? region.width : region.height;
    if (transposed) {
        std::swap(info->density_across, info->density_down);
    }
    return view;
}

bool picture_view_row(picture_view* view, picture_source_row source, void* context, std::span<std::uint16_t> samples,
                      std::string* error) {
    const std::size_t region_row = static_cast<std::size_t>(view->region.width) * view->channels;
    if (view->orientation == EXIF_ORIENTATION_NORMAL) {
        // Without a turn, each call streams one region row into the front of `samples`.
        ++view->next_row;
        return next_region_row(view, source, context, samples.first(region_row), error);
    }
    // The first call pulls the whole region from the source; every later call is served from
    // `held` without touching the source.
    if (!view->held_read) {
        view->held.resize(region_row * static_cast<std::size_t>(view->region.height));
        for (std::int32_t y = 0; y < view->region.height; ++y) {
            const std::span<std::uint16_t> into(view->held.data() + static_cast<std::size_t>(y) * region_row,
                                                region_row);
            if (!next_region_row(view, source, context, into, error)) {
                return false;
            }
        }
        view->held_read = true;
    }
    const std::size_t channels = view->channels;
    // exif_take_row picks output row next_row out of the held region and calls back with each
    // pixel's output column, which is placed at x * channels.
    exif_take_row(view->orientation, view->region.width, view->region.height, view->next_row++, view->held.data(),
                  channels, [&](std::size_t x, const std::uint16_t* pixel) {
                      std::copy_n(pixel, channels, samples.begin() + static_cast<std::ptrdiff_t>(x * channels));
                  });
    return true;
}

void picture_view_close(picture_view* view) {
    delete view;
}
