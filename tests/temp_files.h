#pragma once
// Files of the tests' own: a scratch folder removed with everything in it, a whole file read
// back as bytes, and a disk that fills up.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// What an output file holds so far: while it is written, that is its partial file.
template <class Output> std::string WrittenSoFar(const Output& out, const std::string& path)
{
    return ReadFileBytes(out.PartialPath().empty() ? path : out.PartialPath());
}

// A write call for OutputStream::SetWriteCall as on a disk with `room` bytes free: writes are cut
// short where it fills, and fail with ENOSPC once it is full.
inline auto DiskWithRoom(std::size_t room)
{
    return [left = room](int fd, const void* data, std::size_t size) mutable {
        if (left == 0) {
            errno = ENOSPC;
            return ssize_t{-1};
        }
        const std::size_t n = std::min(size, left);
        left -= n;
        return ::write(fd, data, n);
    };
}

class TempDir {
public:
    TempDir()
    {
        std::string name = (std::filesystem::temp_directory_path() / "kelvad-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = name;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string Path(const std::string& name) const { return (path_ / name).string(); }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }

private:
    std::filesystem::path path_;
};
