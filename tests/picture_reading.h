// SPDX-License-Identifier: MIT
// Reading a picture in memory through the readers, whole, for the readers'
// tests; and the sweep of damaged copies every reader must survive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "picture_fixtures.h"
#include "test_support.h"

struct closer {
    void operator()(input_file* file) const {
        input_close(file);
    }
};
using stream = std::unique_ptr<input_file, closer>;

// A stream over `data`, named "test picture".
stream open_bytes(const bytes& data);

struct read_result {
    picture_info info;
    std::vector<std::uint16_t> samples; // every row, one after the other
    std::string error;                  // empty when every row was read
};

// Sniffs, opens and reads the whole picture.
read_result read_picture(const bytes& data, const picture_options& options = {});

// Every cut and every flipped byte of `good`: a whole picture or one line,
// nothing printed, no crash (the sanitizer build watches memory). Cuts
// before the last `tail` bytes must fail.
void sweep(const bytes& good, const picture_options& options, const char* name, int tail = 16);
