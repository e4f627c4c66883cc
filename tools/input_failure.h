#pragma once
// What the batch programs say of an input they cannot open: found out afresh on the program's
// own thread, since the errno the commands saw was set elsewhere or cleared since.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {

// " (the errno's text)", or nothing for 0.
inline std::string Reason(int error)
{
    return error ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

inline std::string OpenFailure(const std::string& input)
{
    std::string why;
    const int fd = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (fd < 0)
        why = Reason(errno);
    else if (::fstat(fd, &status) != 0)
        why = Reason(errno);
    else if (S_ISDIR(status.st_mode))
        why = Reason(EISDIR);
    else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
        why = " (a pipe, not a regular file: it can be read only once)";
    else if (!S_ISREG(status.st_mode))
        why = " (a device, not a regular file)";
    if (fd >= 0)
        ::close(fd);
    return "cannot open the input file: " + input + why;
}

}  // namespace tools
