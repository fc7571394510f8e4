#pragma once
// Files the system writes are written whole or not at all: the bytes go to a
// private temporary file in the target's folder, reach the disk, and are then
// renamed over the target. A failure leaves the old file and no temporary.
//
// A process killed while it writes leaves its temporary file (".<name>.XXXXXX")
// beside the target. Readers never take it for the target, and the next write of
// the same target removes it: a writer holds a lock on its temporary file until
// the rename, so one that can be locked belongs to a writer that is gone.
//
// Any thread; writes of one target from several threads or processes each end
// whole, the last rename winning.
#include <string>

// path and bytes are UTF-8 / raw; the file ends up mode 0600. False on any failure.
bool kvl_write_whole_file(const std::string& path, const std::string& bytes);
