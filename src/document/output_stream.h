#pragma once
// The export's output file. Records are gathered in a buffer and handed to the file in large
// writes; Flush() hands over the rest, and any failed write or flush sets failed until Clear().
// A failed write never leaves part of a record in the file.
#include <cstddef>
#include <string>
#include <string_view>

namespace document {

class OutputStream {
public:
    explicit OutputStream(std::size_t bufferSize = std::size_t{1} << 20);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Creates or empties the file. Sets failed on error, and when a file is still held.
    bool Open(const std::string& path);
    // Flushes what is buffered, then releases the file.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    void Write(std::string_view bytes);
    bool Flush();
    bool Failed() const { return failed_; }
    // Whole records (pieces ended by LF) that reached the file since Open.
    unsigned long long RecordsWritten() const { return records_; }
    void Clear() { failed_ = false; }

private:
    int fd_ = -1;
    long long written_ = 0;  // bytes handed to the file since it was opened
    unsigned long long records_ = 0;
    std::string buffer_;
    std::size_t capacity_;
    bool failed_ = false;
};

}  // namespace document
