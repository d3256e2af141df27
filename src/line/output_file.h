// SPDX-License-Identifier: MIT
// Where -o sends the stream. A device (a terminal, /dev/null, a FIFO; on
// Windows a COM port or NUL) is written directly, and so is a descriptor of
// the process named as a file (/dev/stdout, /dev/fd/N), through the
// descriptor as the shell opened it. A regular file, or a name that does
// not exist yet, is written as a new file beside it (same folder, a name of
// its own, the mode of any new file under the umask) and renamed into place
// only when the whole stream is out: a run that fails or is stopped never
// leaves half a stream where an earlier one stood. No file is ever made on
// /dev's own file system: a name there that does not exist is a device that
// is not there, refused as "no such device".
//
// Module state: one output file per program.
#pragma once

#include <cstdio>
#include <string>

// Opens `path` for writing as above. False with the reason in `*message`,
// in the system's words (permission denied, read-only file system).
bool output_file_open(const char* path, std::string* message);

// Whether `path` names the picture being read: the file named `input`, or
// standard input's when `input` is null or "-"; the same file however
// named (a second name, a hard or symbolic link), told by its identity on
// its file system. Only a regular file counts: a device is no picture to
// lose.
bool output_file_is_input(const char* path, const char* input);

// The open stream (unbuffered: the output module gathers the writes) and
// its descriptor.
std::FILE* output_file_stream();
int output_file_descriptor();

// Closes the file; a new file then takes the name. False with the reason in
// `*message` when closing or renaming fails (the new file is removed then).
bool output_file_commit(std::string* message);

// Closes the file and removes a new one; the earlier file stays as it was.
void output_file_discard();

// Removes a new file at once: for the handler of a second interrupt, so
// async-signal-safe (the stream is left for the process's end to close).
void output_file_discard_now();
