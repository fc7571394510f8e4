#pragma once
// Files the system writes are written whole or not at all: the bytes go to a
// private temporary file in the target's folder, reach the disk, and are then
// renamed over the target. A failure leaves the old file and no temporary.
#include <string>

// path and bytes are UTF-8 / raw; the file ends up mode 0600. False on any failure.
bool kvl_write_whole_file(const std::string& path, const std::string& bytes);
