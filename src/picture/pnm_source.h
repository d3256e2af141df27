// SPDX-License-Identifier: MIT
// The portable-map family (PGM, PPM, PAM, and PBM with it) as a picture
// source, over portable_map/pnm.h: the header becomes a picture_info and rows
// come through as they are, since the library already delivers them in the
// picture readers' convention (0 black, PBM inverted to 1 white).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture/picture.h"

struct pnm_source;

bool pnm_source_open(pm_file* file, pnm_source** source, picture_info* info, std::string* error);
bool pnm_source_read_row(pnm_source* source, std::span<std::uint16_t> samples, std::string* error);
void pnm_source_close(pnm_source* source);
