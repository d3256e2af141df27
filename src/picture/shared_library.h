// SPDX-License-Identifier: MIT
// A shared library opened when a picture first needs it (dlopen), so that a
// program that never meets such a picture never pays for loading it; and the
// table of its operations that the readers call through, loaded or linked.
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

// The table of a library's operations, filled by `load` at the first call
// and kept: null with load's reason in `*error`, then and at every later
// call, when it could not be filled.
template <typename table>
const table* shared_library_table(bool (*load)(table*, std::string*), std::string* error) {
    static table filled{};
    static std::string why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!load(&filled, &why)) {
            filled = {};
        }
    }
    if (!why.empty()) {
        *error = why;
        return nullptr;
    }
    return &filled;
}
