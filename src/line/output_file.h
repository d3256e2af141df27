// SPDX-License-Identifier: MIT
// Where -o sends the stream. A device (a terminal, /dev/null, a FIFO; on
// Windows a COM port or NUL) is written directly. A regular file, or a name
// that does not exist yet, is written as a new file beside it (same folder,
// a name of its own, the mode of any new file under the umask) and renamed
// into place only when the whole stream is out: a run that fails or is
// stopped never leaves half a stream where an earlier one stood.
//
// Module state: one output file per program.
#pragma once

#include <cstdio>
#include <string>

// Opens `path` for writing as above. False with the reason in `*message`.
bool output_file_open(const char* path, std::string* message);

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
