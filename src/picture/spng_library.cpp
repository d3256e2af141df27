// SPDX-License-Identifier: MIT
#include "picture/spng_library.h"

#include "picture/shared_library.h"

namespace {

#if GRASTER_PNG_AT_RUN_TIME

// The library's soname, as the build found it (GRASTER_SPNG_SONAME).
constexpr const char* SONAME = GRASTER_SPNG_SONAME;

// Fills the table from the library opened by soname at run time, and returns false with a one-line
// reason in `*error` when the library cannot be opened or lacks a name.
bool load(spng_library* lib, std::string* error) {
    void* handle = shared_library_open(SONAME, "PNG", error);
    if (handle == nullptr) {
        return false;
    }
    // Generic in `to`, so each member's own function pointer type reaches shared_library_find
    // unchanged.
    const auto find = [handle](const char* name, auto* to) { return shared_library_find(handle, name, to); };
    // The `&&` chain stops at the first name not found, so later members stay unset and the table
    // is reported as a failure.
    const bool found =
        find("spng_ctx_new", &lib->ctx_new) && find("spng_ctx_free", &lib->ctx_free) &&
        find("spng_set_png_stream", &lib->set_png_stream) && find("spng_set_image_limits", &lib->set_image_limits) &&
        find("spng_set_chunk_limits", &lib->set_chunk_limits) && find("spng_set_option", &lib->set_option) &&
        find("spng_get_ihdr", &lib->get_ihdr) && find("spng_get_plte", &lib->get_plte) &&
        find("spng_get_trns", &lib->get_trns) && find("spng_get_srgb", &lib->get_srgb) &&
        find("spng_get_gama_int", &lib->get_gama_int) && find("spng_set_ihdr", &lib->set_ihdr) &&
        find("spng_decoded_image_size", &lib->decoded_image_size) && find("spng_decode_image", &lib->decode_image) &&
        find("spng_decode_row", &lib->decode_row) && find("spng_encode_image", &lib->encode_image) &&
        find("spng_encode_row", &lib->encode_row) && find("spng_strerror", &lib->strerror);
    // The reason names the soname that was opened but lacks a name.
    if (!found) {
        *error = std::string("a PNG picture, and ") + SONAME + " lacks what graster needs";
        return false;
    }
    return true; // the library stays loaded until the process ends
}

#else

// Aggregate initialization is positional: the entries must stay in the same order as the members
// of spng_library. This build cannot fail, so `error` is left untouched.
bool load(spng_library* lib, std::string*) {
    *lib = {&::spng_ctx_new,
            &::spng_ctx_free,
            &::spng_set_png_stream,
            &::spng_set_image_limits,
            &::spng_set_chunk_limits,
            &::spng_set_option,
            &::spng_get_ihdr,
            &::spng_get_plte,
            &::spng_get_trns,
            &::spng_get_srgb,
            &::spng_get_gama_int,
            &::spng_set_ihdr,
            &::spng_decoded_image_size,
            &::spng_decode_image,
            &::spng_decode_row,
            &::spng_encode_image,
            &::spng_encode_row,
            &::spng_strerror};
    return true;
}

#endif

} // namespace

const spng_library* spng_library_get(std::string* error) {
    // load only fills a table; shared_library_table decides when load runs and returns the result.
    return shared_library_table(load, error);
}
