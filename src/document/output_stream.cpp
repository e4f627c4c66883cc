#include "document/output_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace document {

OutputStream::OutputStream(std::size_t bufferSize) : capacity_(bufferSize)
{
    buffer_.reserve(capacity_);
}

OutputStream::~OutputStream()
{
    Close();
}

bool OutputStream::Open(const std::string& path)
{
    if (fd_ >= 0) {
        failed_ = true;
        return false;
    }
    // O_NONBLOCK: a FIFO without a reader is refused at once instead of hanging the window.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        failed_ = true;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    written_ = 0;
    records_ = 0;
    buffer_.clear();
    failed_ = false;
    return true;
}

void OutputStream::Close()
{
    if (fd_ < 0)
        return;
    Flush();
    if (::close(fd_) != 0)
        failed_ = true;
    fd_ = -1;
}

void OutputStream::Write(std::string_view bytes)
{
    if (fd_ < 0 || failed_) {
        failed_ = true;
        return;
    }
    if (buffer_.size() + bytes.size() > capacity_ && !Flush())
        return;
    buffer_.append(bytes);
}

bool OutputStream::Flush()
{
    std::size_t done = 0;
    while (done < buffer_.size() && !failed_) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            failed_ = true;
    }
    if (failed_ && done > 0) {
        // A disk that filled up mid-buffer leaves part of a record: cut the file back to the
        // last whole one.
        const std::size_t whole = buffer_.rfind('\n', done - 1);
        const std::size_t keep = whole == std::string::npos ? 0 : whole + 1;
        if (keep < done)
            (void)::ftruncate(fd_, static_cast<off_t>(written_ + static_cast<long long>(keep)));
        done = keep;
    }
    written_ += static_cast<long long>(done);
    for (std::size_t i = 0; i < done; ++i)
        records_ += buffer_[i] == '\n';
    buffer_.clear();
    return !failed_;
}

}  // namespace document
