#pragma once
// Reading and writing the small files the shell keeps, safely against whatever is found in
// their place (folders, FIFOs, devices, huge files) and against being killed mid-write.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace orv {

// The whole content of a regular file of at most `maxBytes`; none for anything else (missing,
// unreadable, a folder, a FIFO, a device, larger than the limit). Never blocks on a FIFO.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

// Whether `path` is an absolute path naming a regular file (a link is followed) that belongs
// to the user running the program: not a folder, FIFO, socket or device, nor another user's
// file. Text with a NUL in it is no path.
bool isOwnRegularFile(const std::string& path);

// Replaces `path` with `data`: written in full to a fresh temporary file beside it (created
// with `mode`), flushed to disk, then renamed over the file, so a reader (or the next start
// after a kill or a power loss) sees the old file or the new one, never a part. Two writers of
// the same file never share a temporary file. False, with the old file untouched, on failure.
bool writeFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// Removes what writeFileAtomic leaves beside `path` when the program is killed mid-write.
void removeStaleTemps(const std::string& path);

}  // namespace orv
