// SPDX-License-Identifier: MIT
// The readings of a whole file's header that come before any decoder sees it
// (exif.h): the JPEG segment walk, the Exif orientation of a JPEG file and
// of an APP1 block, an APP1 block's resolutions, and a TIFF's first width
// and height. On arbitrary bytes
// each must stay within them (the sanitizers see to that), the walk must
// move forward at every step and hand out segments inside the file, an
// orientation must be 1 to 8, and resolutions found must be numbers (a
// zero denominator is no resolution).
//
// Build and run (from the top folder; new inputs go to the scratch corpus):
//   cmake --preset fuzz && cmake --build --preset fuzz --target file_header_fuzzer
//   mkdir -p build/fuzz/corpus-file_header
//   build/fuzz/fuzz/file_header_fuzzer -max_total_time=60 build/fuzz/corpus-file_header fuzz/corpus/file_header_fuzzer
#include <cstdint>
#include <cstdlib>
#include <span>

#include "picture/exif.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool is_orientation(int orientation) {
    return orientation >= EXIF_ORIENTATION_NORMAL && orientation <= EXIF_ORIENTATION_ROTATE_270;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    std::size_t at = 0;
    jpeg_segment segment;
    while (true) {
        const std::size_t before = at;
        if (!jpeg_next_segment(file, &at, &segment)) {
            break;
        }
        check(at > before && at <= size);
        check(segment.payload.data() >= data && segment.payload.data() + segment.payload.size() <= data + size);
    }
    check(is_orientation(exif_orientation_of_jpeg(file)));
    check(is_orientation(exif_orientation(file)));
    double across = 0;
    double down = 0;
    if (exif_resolution(file, &across, &down)) {
        check(across >= 0 && down >= 0 && across == across && down == down);
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    static_cast<void>(tiff_first_size(file, &width, &height));
    return 0;
}
