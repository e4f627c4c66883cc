#pragma once
// Whether two stat results describe one file, for the checks that keep the export from
// emptying the file being read.
#include <sys/stat.h>

namespace document {

// Same device and inode, or same inode, size and modification time: an overlay mount shows
// one file under another st_dev. A rare false "same" only refuses an export; a false
// "different" could empty the input.
bool SameFile(const struct stat& a, const struct stat& b);

}  // namespace document
