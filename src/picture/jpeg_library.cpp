// SPDX-License-Identifier: MIT
#include "picture/jpeg_library.h"

#include "picture/shared_library.h"

namespace {

#if GRASTER_JPEG_AT_RUN_TIME

// The library's soname, as the build found it (GRASTER_JPEG_SONAME).
constexpr const char* SONAME = GRASTER_JPEG_SONAME;

bool load(jpeg_library* lib, std::string* error) {
    void* handle = shared_library_open(SONAME, "JPEG", error);
    if (handle == nullptr) {
        return false;
    }
    // The generic parameter takes each field's own function-pointer type, so one lambda serves
    // every libjpeg entry point.
    const auto find = [handle](const char* name, auto* to) { return shared_library_find(handle, name, to); };
    // The && chain stops at the first name the library lacks, so any fields after it stay unset;
    // the false result keeps such a table from being returned as loaded.
    const bool found =
        find("jpeg_std_error", &lib->std_error) && find("jpeg_CreateDecompress", &lib->create_decompress) &&
        find("jpeg_destroy_decompress", &lib->destroy_decompress) && find("jpeg_save_markers", &lib->save_markers) &&
        find("jpeg_read_header", &lib->read_header) &&
        find("jpeg_calc_output_dimensions", &lib->calc_output_dimensions) &&
        find("jpeg_has_multiple_scans", &lib->has_multiple_scans) &&
        find("jpeg_start_decompress", &lib->start_decompress) && find("jpeg_read_scanlines", &lib->read_scanlines) &&
        find("jpeg_resync_to_restart", &lib->resync_to_restart);
    if (!found) {
        *error = std::string("a JPEG picture, and ") + SONAME + " lacks what graster needs";
        return false;
    }
    return true; // the library stays loaded until the process ends
}

#else

// The braced list fills the table by position, so its order must follow the field order declared
// in jpeg_library.
bool load(jpeg_library* lib, std::string*) {
    *lib = {&::jpeg_std_error,          &::jpeg_CreateDecompress, &::jpeg_destroy_decompress,
            &::jpeg_save_markers,       &::jpeg_read_header,      &::jpeg_calc_output_dimensions,
            &::jpeg_has_multiple_scans, &::jpeg_start_decompress, &::jpeg_read_scanlines,
            &::jpeg_resync_to_restart};
    return true;
}

#endif

} // namespace

const jpeg_library* jpeg_library_get(std::string* error) {
    // The loader, linked or run-time, is handed to shared_library_table, which passes `error` on
    // for a load that fails.
    return shared_library_table(load, error);
}
