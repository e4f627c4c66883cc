#pragma once
// Whether two stat results describe one file, for the checks that keep a write from replacing
// or emptying the file being read.
#include <sys/stat.h>

namespace document {

// Same device and inode; or, where a file system of one of them can show another's files under
// a device of its own (an overlay, FUSE or network mount: `mirrored`), same inode, size and
// modification time. A rare false "same" only refuses a write; a false "different" could
// replace the input.
bool SameFile(const struct stat& a, const struct stat& b, bool mirrored = true);

// Whether the file system of this statfs f_type may show files of another one: anything but the
// plain local file systems, whose devices never share a file.
bool MayMirror(long fileSystemType);
// MayMirror for the file system holding the file open on `fd`, or at `path`; true when it
// cannot be told.
bool MayMirrorFd(int fd);
bool MayMirrorPath(const char* path);

}  // namespace document
