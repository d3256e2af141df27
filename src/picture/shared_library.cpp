// SPDX-License-Identifier: MIT
#include "picture/shared_library.h"

#include <dlfcn.h>

void* shared_library_open(const char* soname, const char* format, std::string* error) {
    // Bound at once and kept to ourselves; it stays loaded until the end.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        *error = std::string("a ") + format + " picture, and " + soname + " could not be loaded";
    }
    return library;
}

void* shared_library_symbol(void* library, const char* name) {
    return dlsym(library, name);
}
