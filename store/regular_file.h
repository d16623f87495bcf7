// Opening a file for reading only when it is a regular file. A FIFO, device, socket or
// directory is refused before anything is read from it, and opening it never waits for a
// writer, so a name planted in place of a list or table cannot freeze or flood its reader.
#pragma once

#include <cstdio>
#include <string>

namespace varlo {

// The stream of `path` opened "rb", or null with `error` set: an errno value, or
// AtomicFile::kNotRegularFile for a FIFO, device or socket (EISDIR for a directory).
// FileErrorText gives the text of either.
std::FILE* OpenRegularFile(const std::string& path, int& error);

}  // namespace varlo
