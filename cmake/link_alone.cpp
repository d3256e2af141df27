// SPDX-License-Identifier: MIT
// The program each module is linked alone into (cmake/modules.cmake): it
// calls nothing, so the module's library and what it links must resolve
// every symbol themselves.
int main() { return 0; }
