#pragma once
// What the fuzz targets share: the input read a byte at a time, and files in memory.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzing {

// The fuzzer's bytes, read one at a time; past the end every byte is 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::size_t Left() const { return size_ - at_; }
    std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A file described by the input: a length (two bytes, low first), then literal bytes, except
// 0xFF v hi lo, which stands for byte v repeated (hi << 8 | lo) % 8192 times. No longer than
// `maxSize`.
inline std::string FileContents(Input& in, std::size_t maxSize)
{
    std::size_t length = in.Next();
    length |= std::size_t{in.Next()} << 8;
    std::string file;
    for (std::size_t i = 0; i < length && !in.Empty() && file.size() < maxSize; ++i) {
        const std::uint8_t b = in.Next();
        if (b != 0xFF) {
            file.push_back(static_cast<char>(b));
            continue;
        }
        const char value = static_cast<char>(in.Next());
        std::size_t count = std::size_t{in.Next()} << 8;
        count = (count | in.Next()) % 8192;
        i += 3;
        file.append(std::min(count, maxSize - file.size()), value);
    }
    return file;
}

// A memfd is a regular file (the streams refuse anything else) that never touches the disk.
struct MemFile {
    int fd;
    std::string path;
};

inline MemFile NewMemFile(const char* name)
{
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    return {fd, "/proc/self/fd/" + std::to_string(fd)};
}

inline void Store(const MemFile& file, const std::string& bytes)
{
    if (::ftruncate(file.fd, 0) != 0 ||
        ::pwrite(file.fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::perror("memfd write");
        std::abort();
    }
}

inline std::string Load(const MemFile& file)
{
    std::string bytes(static_cast<std::size_t>(::lseek(file.fd, 0, SEEK_END)), '\0');
    if (::pread(file.fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::perror("memfd read");
        std::abort();
    }
    return bytes;
}

}  // namespace fuzzing
