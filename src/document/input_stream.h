#pragma once
// The reader over the input file: Windows text-mode line reading (a CR right before LF is not
// part of the line but counts in the offsets), at-end and failed flags, 64-bit offsets.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace document {

inline constexpr std::size_t kLineLimit = 2549;                 // bytes of text a line keeps
inline constexpr std::size_t kLineBufferSize = kLineLimit + 1;  // text plus its NUL

class InputStream {
public:
    explicit InputStream(std::size_t bufferSize = std::size_t{1} << 20);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Opens a regular file for reading at offset 0. Fails (and sets failed) when the stream
    // already holds a file, or the path is missing, unreadable, or not a regular file: a FIFO,
    // device or directory would hang or never end.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Bytes in the held file now; -1 when no file is held.
    std::int64_t Size() const;

    // Reads the next line into `line` (kLineBufferSize bytes) and NUL-terminates it; returns
    // the bytes stored. A line longer than kLineLimit keeps its first kLineLimit bytes and the
    // rest of it is skipped. At end of file the stream becomes at end; a read that consumes
    // nothing (or begins at end or failed) stores the empty text and fails the stream.
    std::size_t ReadLine(char* line);
    // Called with the offset reached each time a line read by ReadLine has run on for another
    // kLongLineStep bytes: a file with few or no LFs makes one read long work.
    std::function<void(std::int64_t offset)> onLongLine;
    static constexpr std::int64_t kLongLineStep = std::int64_t{8} << 20;

    // Read position, or -1 when failed.
    std::int64_t Tell() const;
    // Moves to `offset` and clears both flags. With no file held, or a negative offset, the
    // stream becomes failed instead.
    void Seek(std::int64_t offset);
    void Clear()
    {
        atEnd_ = failed_ = false;
        readError_ = 0;
    }
    bool AtEnd() const { return atEnd_; }
    bool Failed() const { return failed_; }
    // The errno of a read of the file that failed since the last Open, Seek or Clear, or 0. A
    // read that failed also fails the stream; this tells it from one that met the end.
    int ReadError() const { return readError_; }

    // True when `path` leads (by any name, link or mount) to the file this stream holds, by
    // document::SameFile.
    bool HoldsSameFileAs(const std::string& path) const;
    // fstat of the held file, taken now; empty when no file is held or fstat fails.
    std::optional<struct stat> HeldFileStatus() const;

    // Bulk access for scans: the bytes buffered from the read position on, filling the buffer
    // first when it is empty. Empty at end of file (sets at end) or on a read error (sets
    // failed). Skip(n) consumes n of those bytes.
    std::string_view Buffered();
    void Skip(std::size_t n) { begin_ += n; }

    // For scans that read ahead on other threads. The read position, failed or not.
    std::int64_t Position() const { return bufOffset_ + static_cast<std::int64_t>(begin_); }
    // Up to `length` bytes at `offset` into `into`, without moving the stream; fewer at the
    // end of the file, -1 on a read error or with no file. Safe from several threads at once.
    std::int64_t ReadAt(std::int64_t offset, char* into, std::size_t length) const;
    // A read-only mapping of `length` bytes at page-aligned `offset`, or nullptr; the caller
    // unmaps it. Touching a page past the file's end raises SIGBUS.
    const char* Map(std::int64_t offset, std::size_t length) const;
    // How many of `samples` pages spread evenly over [begin, end) are in the page cache.
    int CachedPages(std::int64_t begin, std::int64_t end, int samples) const;

    // Stands in for ::pread(2) in every read, with its contract. For tests: a disk that fails,
    // a file that shrinks between two reads. Called from several threads at once.
    using ReadCall = std::function<ssize_t(int fd, void* into, std::size_t size, off_t offset)>;
    void SetReadCall(ReadCall call) { readCall_ = std::move(call); }

private:
    bool Fill();
    ssize_t CallRead(void* into, std::size_t size, std::int64_t offset) const;

    int fd_ = -1;
    char* buf_ = nullptr;
    std::size_t capacity_;
    std::int64_t bufOffset_ = 0;  // file offset of buf_[0]
    std::size_t begin_ = 0;       // read position within buf_
    std::size_t end_ = 0;         // end of the valid bytes in buf_
    bool atEnd_ = false;
    bool failed_ = false;
    int readError_ = 0;
    ReadCall readCall_;
};

}  // namespace document
