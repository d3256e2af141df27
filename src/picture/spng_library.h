// SPDX-License-Identifier: MIT
// libspng's operations as graster uses them, through one table. Where the
// build loads the library at run time (GRASTER_PNG_AT_RUN_TIME, Linux), it
// is opened when the first PNG needs it: every other picture, and a PBM
// above all, starts without the cost of loading it and the compression
// library under it. Elsewhere the table holds the linked functions.
#pragma once

#include <string>

#include <spng.h>

struct spng_library {
    decltype(&::spng_ctx_new) ctx_new;
    decltype(&::spng_ctx_free) ctx_free;
    decltype(&::spng_set_png_stream) set_png_stream;
    decltype(&::spng_set_image_limits) set_image_limits;
    decltype(&::spng_set_chunk_limits) set_chunk_limits;
    decltype(&::spng_set_option) set_option;
    decltype(&::spng_get_ihdr) get_ihdr;
    decltype(&::spng_get_plte) get_plte;
    decltype(&::spng_get_trns) get_trns;
    decltype(&::spng_get_srgb) get_srgb;
    decltype(&::spng_get_gama_int) get_gama_int;
    decltype(&::spng_set_ihdr) set_ihdr;
    decltype(&::spng_decoded_image_size) decoded_image_size;
    decltype(&::spng_decode_image) decode_image;
    decltype(&::spng_decode_row) decode_row;
    decltype(&::spng_encode_image) encode_image;
    decltype(&::spng_encode_row) encode_row;
    decltype(&::spng_strerror) strerror;
};

// The library, opened at the first call. Null with a one-line reason in
// `*error` when it cannot be loaded.
const spng_library* spng_library_get(std::string* error);
