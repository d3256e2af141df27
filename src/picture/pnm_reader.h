// SPDX-License-Identifier: MIT
// The portable-map family (PBM, PGM, PPM and PAM) through portable_map/pnm.h:
// the header becomes a picture_info, and rows come through as they are,
// since the library already delivers them in the readers' convention (0
// black, PBM inverted to 1 white). Rows stream: nothing is held.
#pragma once

#include "picture/reader.h"

extern const picture_reader_ops PNM_READER_OPS;
constexpr const picture_reader_ops* PNM_READER = &PNM_READER_OPS;
