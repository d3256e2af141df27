// SPDX-License-Identifier: MIT
#include "picture/spng_library.h"

#if GRASTER_PNG_AT_RUN_TIME
#include <dlfcn.h>
#endif

namespace {

#if GRASTER_PNG_AT_RUN_TIME

// The library's soname, as the build found it (GRASTER_SPNG_SONAME).
constexpr const char* SONAME = GRASTER_SPNG_SONAME;

template <typename function>
bool find(void* handle, const char* name, function* to) {
    *to = reinterpret_cast<function>(dlsym(handle, name));
    return *to != nullptr;
}

bool load(spng_library* lib, std::string* error) {
    void* handle = dlopen(SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = std::string("a PNG picture, and libspng could not be loaded (") + SONAME + ")";
        return false;
    }
    const bool found =
        find(handle, "spng_ctx_new", &lib->ctx_new) && find(handle, "spng_ctx_free", &lib->ctx_free) &&
        find(handle, "spng_set_png_stream", &lib->set_png_stream) &&
        find(handle, "spng_set_image_limits", &lib->set_image_limits) &&
        find(handle, "spng_set_chunk_limits", &lib->set_chunk_limits) &&
        find(handle, "spng_set_option", &lib->set_option) && find(handle, "spng_get_ihdr", &lib->get_ihdr) &&
        find(handle, "spng_get_plte", &lib->get_plte) && find(handle, "spng_get_trns", &lib->get_trns) &&
        find(handle, "spng_get_srgb", &lib->get_srgb) && find(handle, "spng_get_gama_int", &lib->get_gama_int) &&
        find(handle, "spng_set_ihdr", &lib->set_ihdr) &&
        find(handle, "spng_decoded_image_size", &lib->decoded_image_size) &&
        find(handle, "spng_decode_image", &lib->decode_image) && find(handle, "spng_decode_row", &lib->decode_row) &&
        find(handle, "spng_encode_image", &lib->encode_image) && find(handle, "spng_encode_row", &lib->encode_row) &&
        find(handle, "spng_strerror", &lib->strerror);
    if (!found) {
        *error = std::string("a PNG picture, and the libspng found (") + SONAME + ") lacks what graster needs";
        return false;
    }
    return true; // the library stays loaded until the process ends
}

#else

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
    static spng_library lib{};
    static bool loaded = false;
    static std::string why;
    if (!loaded && why.empty() && !load(&lib, &why)) {
        lib = {};
    }
    loaded = why.empty();
    if (!loaded) {
        *error = why;
        return nullptr;
    }
    return &lib;
}
