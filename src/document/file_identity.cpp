#include "document/file_identity.h"

namespace document {

bool SameFile(const struct stat& a, const struct stat& b)
{
    if (a.st_ino != b.st_ino)
        return false;
    if (a.st_dev == b.st_dev)
        return true;
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace document
