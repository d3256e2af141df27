// SPDX-License-Identifier: MIT
// A shared library opened when a picture first needs it (dlopen), so that a
// program that never meets such a picture never pays for loading it.
#pragma once

#include <string>

// Opens the library by its soname. Null with a one-line reason in `*error`,
// naming `format` ("a PNG picture, and ..."), when it cannot be loaded.
void* shared_library_open(const char* soname, const char* format, std::string* error);

// Looks up `name` in `library` and stores it in `*function`; false when the
// library lacks it.
template <typename function>
bool shared_library_find(void* library, const char* name, function* to);

void* shared_library_symbol(void* library, const char* name);

template <typename function>
bool shared_library_find(void* library, const char* name, function* to) {
    *to = reinterpret_cast<function>(shared_library_symbol(library, name));
    return *to != nullptr;
}
