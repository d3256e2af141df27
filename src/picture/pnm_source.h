// SPDX-License-Identifier: MIT
// The portable-map family (PGM, PPM, PAM, and PBM with it) as a picture
// source, over portable_map/pnm.h: the header becomes a picture_info and rows
// come through as they are, since the library already delivers them in the
// picture readers' convention (0 black, PBM inverted to 1 white).
#pragma once

#include "picture/reader.h"

extern const picture_reader_ops PNM_READER_OPS;
constexpr const picture_reader_ops* PNM_READER = &PNM_READER_OPS;
