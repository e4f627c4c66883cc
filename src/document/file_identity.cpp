#include "document/file_identity.h"

#include <sys/statfs.h>

namespace document {

bool SameFile(const struct stat& a, const struct stat& b, bool mirrored)
{
    if (a.st_ino != b.st_ino)
        return false;
    if (a.st_dev == b.st_dev)
        return true;
    // Inode numbers repeat across file systems (tmpfs counts them from the same start), so a
    // copy made with its times kept is another file, unless one side may be a view of the other.
    return mirrored && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool MayMirror(long fileSystemType)
{
    switch (static_cast<unsigned long>(fileSystemType)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0x4D44:      // vfat
    case 0x5346544E:  // ntfs
    case 0x2011BAB0:  // exfat
        return false;
    default: return true;
    }
}

bool MayMirrorFd(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) != 0 || MayMirror(static_cast<long>(fs.f_type));
}

bool MayMirrorPath(const char* path)
{
    struct statfs fs {};
    return ::statfs(path, &fs) != 0 || MayMirror(static_cast<long>(fs.f_type));
}

}  // namespace document
