// SPDX-License-Identifier: MIT
// The whole portable-map family through one reader: PBM (P1, P4), PGM (P2,
// P5), PPM (P3, P6) and PAM (P7), on the same input_file streams as pbm.h.
//
// Every format comes out as rows of samples, `depth` to a pixel, each 0 to
// the picture's maxval, where 0 is black and maxval white. A PBM comes out as
// grey with maxval 1, its bits inverted (PBM's 1 is black), so that every
// grey format agrees; a PAM BLACKANDWHITE is already in that sense.
//
// Forms and limits:
//  - maxval 1 to 65535; raw samples take one byte up to 255, two bytes
//    (most significant first) above;
//  - plain samples are decimal numbers separated by whitespace or comments;
//  - widths and heights are signed 32-bit, as for PBM; how large a picture a
//    program takes is its own decision, made after the header;
//  - PAM: the lines WIDTH, HEIGHT, DEPTH, MAXVAL (all four needed), TUPLTYPE
//    (BLACKANDWHITE, GRAYSCALE, RGB, each also with _ALPHA) and ENDHDR, in
//    any order, with comment lines. DEPTH must match the tuple type; without
//    a TUPLTYPE, DEPTH 1 to 4 stands for grey, grey + alpha, RGB, RGB + alpha.
//    BLACKANDWHITE needs MAXVAL 1.
//
// The reader takes rows in constant memory, never looks past the picture's
// last row, and never ends the process: a failure returns false with one line
// in input_last_error (no program or file name in it).
#pragma once

#include <cstdint>
#include <span>

#include "pbm.h"

constexpr int PGM_FORMAT_PLAIN = ('P' << 8) | '2';
constexpr int PPM_FORMAT_PLAIN = ('P' << 8) | '3';
constexpr int PGM_FORMAT_RAW = ('P' << 8) | '5';
constexpr int PPM_FORMAT_RAW = ('P' << 8) | '6';
constexpr int PAM_FORMAT = ('P' << 8) | '7';

// Samples are 16-bit: the largest maxval the raw form's two bytes hold.
constexpr std::uint32_t PNM_MAXVAL_MAX = 65535;

enum class pam_tuple { blackandwhite, grayscale, rgb, blackandwhite_alpha, grayscale_alpha, rgb_alpha };

struct pnm_header {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int format = 0;                         // ('P' << 8) | '1'..'7', as PBM_FORMAT_PLAIN/PBM_FORMAT_RAW in pbm.h
    std::uint32_t maxval = 1;               // 1 for PBM
    int depth = 1;                          // samples per pixel: 1 grey, 2 grey+alpha, 3 rgb, 4 rgb+alpha
    pam_tuple tuple = pam_tuple::grayscale; // PBM -> blackandwhite, PGM -> grayscale, PPM -> rgb
};

// Reads the header of any of P1 to P7 from `file`, magic number included,
// and the separator before the rows. Fills `*header` only on success.
bool pnm_read_header(input_file* file, pnm_header* header);

// Reads the next row into the first width * depth elements of `samples`
// (which must hold that many): pixel by pixel, each pixel's samples in the
// order of its tuple type (grey or R, G, B, then alpha), each 0 to maxval.
// `header` is the one pnm_read_header gave for this stream.
bool pnm_read_row(input_file* file, const pnm_header& header, std::span<std::uint16_t> samples);
