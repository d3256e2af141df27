// SPDX-License-Identifier: MIT
// A harness as a plain program: every input given, and every file in every
// folder given (its seed corpus, its findings), handed to the harness's
// LLVMFuzzerTestOneInput once, in name order, without libFuzzer. The
// ordinary and sanitizer test runs replay each harness's seeds and past
// findings so, in seconds; a harness that finds its input wrong aborts, and
// the test fails naming the input it was on.
//   NAME_replay PATH...      a missing folder holds nothing (no findings yet)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: %s: cannot be read\n", path.string().c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "replay: %s: cannot be read\n", path.string().c_str());
        return false;
    }
    // Said before the harness runs, so that its abort names the input.
    std::fprintf(stderr, "%s\n", path.string().c_str());
    // libFuzzer never hands out a null pointer, even for no bytes.
    static const std::uint8_t none = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &none : reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path given(argv[i]);
        std::error_code error;
        std::vector<std::filesystem::path> inputs;
        if (std::filesystem::is_directory(given, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(given)) {
                if (entry.is_regular_file()) {
                    inputs.push_back(entry.path());
                }
            }
            std::sort(inputs.begin(), inputs.end());
        } else if (std::filesystem::exists(given, error)) {
            inputs.push_back(given);
        }
        for (const auto& input : inputs) {
            if (!replay(input)) {
                return 1;
            }
            ++replayed;
        }
    }
    if (replayed == 0) {
        // A harness always has seeds: a folder named wrong replays nothing.
        std::fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }
    std::fprintf(stderr, "replay: %zu inputs, none found wrong\n", replayed);
    return 0;
}
