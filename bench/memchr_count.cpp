// Counts the LF bytes of a file the way a fast line reader finds its lines: read() into a
// page-aligned 1 MiB buffer, one memchr per line. The peers' times are given as multiples of its.
// Build: g++ -O2 -std=c++20 memchr_count.cpp -o memchr_count
//
// usage: memchr_count FILE    prints the number of LF bytes
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: memchr_count FILE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // A buffer off the page boundary (a std::vector) reads about 3x slower on this machine kind.
    constexpr std::size_t bufferBytes = 1 << 20;
    auto* buffer = static_cast<char*>(std::aligned_alloc(4096, bufferBytes));
    long long lines = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer, bufferBytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            std::perror(argv[1]);
            return 1;
        }
        if (got == 0)
            break;
        const char* end = buffer + got;
        const char* p = buffer;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p)))) {
            ++lines;
            ++p;
        }
    }
    std::printf("%lld\n", lines);
    std::free(buffer);
    return 0;
}
