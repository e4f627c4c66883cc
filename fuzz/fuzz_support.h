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

// The file of fuzz_scan's layout from data[at] on: the bytes as they are, or run-encoded
// (0xFF v n: byte v repeated 16 * n times, up to 16 KiB of file); when longLine's top bit is
// set, a line past the 2549-byte limit made of `text` goes into its middle.
inline std::string ScanFile(const std::uint8_t* data, std::size_t at, std::size_t size, bool runs,
                            std::uint8_t longLine, const std::string& text)
{
    std::string file;
    if (runs) {
        // Runs of one byte long enough to fill the scan's counters cheaply.
        for (; at < size && file.size() < 16384; ++at) {
            if (data[at] != 0xFF || at + 2 >= size) {
                file.push_back(static_cast<char>(data[at]));
                continue;
            }
            file.append(16 * std::size_t{data[at + 2]}, static_cast<char>(data[at + 1]));
            at += 2;
        }
    } else {
        file.assign(reinterpret_cast<const char*>(data) + at, size - at);
    }
    // Made of the text itself so that cut matches happen.
    if (longLine & 0x80) {
        std::string run;
        while (run.size() < 2530u + (longLine & 0x3F))
            run += text.empty() ? std::string("A") : text;
        file.insert(file.size() / 2, run);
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
