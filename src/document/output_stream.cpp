#include "document/output_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "document/file_identity.h"
#include "document/input_stream.h"

namespace document {

OutputStream::OutputStream(std::size_t bufferSize) : capacity_(bufferSize)
{
    buffer_.reserve(capacity_);
}

OutputStream::~OutputStream()
{
    Close();
}

OutputStream::OpenResult OutputStream::Open(const std::string& path, const InputStream* input)
{
    if (fd_ >= 0) {
        failed_ = true;
        return OpenResult::Failed;
    }
    written_ = records_ = 0;
    buffer_.clear();
    pieces_.clear();
    failed_ = true;
    // No O_TRUNC: the file may be emptied only once the descriptor shows it is not the input,
    // whatever the path was made to lead to since any earlier check.
    // O_NONBLOCK: a FIFO without a reader is refused at once instead of hanging the window.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return OpenResult::Failed;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    OpenResult result = OpenResult::Opened;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        result = OpenResult::Failed;
    } else if (input && input->IsOpen()) {
        const std::optional<struct stat> held = input->HeldFileStatus();
        if (!held)
            result = OpenResult::Failed;
        else if (SameFile(*held, opened))
            result = OpenResult::SameAsInput;
    }
    // As O_TRUNC would: devices and FIFOs are left as they are.
    if (result == OpenResult::Opened && S_ISREG(opened.st_mode) && ::ftruncate(fd, 0) != 0)
        result = OpenResult::Failed;
    if (result != OpenResult::Opened) {
        ::close(fd);
        return result;
    }
    fd_ = fd;
    failed_ = false;
    return result;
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

void OutputStream::WriteRecord(std::string_view record)
{
    Append(record, true);
}

void OutputStream::WriteRecords(std::string_view lines, std::uint64_t count)
{
    if (fd_ < 0 || failed_) {
        failed_ = true;
        return;
    }
    if (lines.empty())
        return;
    if (!buffer_.empty() && buffer_.size() + lines.size() > capacity_ && !Flush())
        return;
    if (lines.size() >= capacity_) {
        Hand(lines.data(), lines.size(), {Piece{lines.size(), count, true}});
        return;
    }
    buffer_.append(lines);
    const std::uint64_t before = pieces_.empty() ? 0 : pieces_.back().records;
    pieces_.push_back({buffer_.size(), before + count, true});
}

void OutputStream::Write(std::string_view bytes)
{
    Append(bytes, false);
}

void OutputStream::Append(std::string_view bytes, bool lineEnd)
{
    if (fd_ < 0 || failed_) {
        failed_ = true;
        return;
    }
    const std::size_t size = bytes.size() + (lineEnd ? 1 : 0);
    if (size == 0)
        return;
    // Flushed only between pieces; a piece larger than the buffer goes on its own, whole.
    if (!buffer_.empty() && buffer_.size() + size > capacity_ && !Flush())
        return;
    buffer_.append(bytes);
    if (lineEnd)
        buffer_.push_back('\n');
    const std::uint64_t before = pieces_.empty() ? 0 : pieces_.back().records;
    pieces_.push_back({buffer_.size(), before + (lineEnd ? 1 : 0), false});
}

ssize_t OutputStream::CallWrite(const char* data, std::size_t size)
{
    return writeCall_ ? writeCall_(fd_, data, size) : ::write(fd_, data, size);
}

bool OutputStream::Flush()
{
    // Written even when failed is already set (by an open refused while holding the file):
    // the pieces were accepted, and only a write error loses them.
    const bool ok = Hand(buffer_.data(), buffer_.size(), pieces_);
    buffer_.clear();
    pieces_.clear();
    return ok;
}

bool OutputStream::Hand(const char* data, std::size_t size, const std::vector<Piece>& pieces)
{
    std::size_t done = 0;
    bool error = false;
    while (done < size && !error) {
        const ssize_t n = CallWrite(data + done, size - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            error = true;
    }
    std::uint64_t records = pieces.empty() ? 0 : pieces.back().records;
    if (error) {
        failed_ = true;
        // A full disk or a size limit stopped the file, perhaps inside a piece: keep only the
        // records that reached it whole, and write on right after them once cleared, leaving
        // no hole.
        const auto cut = std::upper_bound(
            pieces.begin(), pieces.end(), done,
            [](std::size_t bytes, const Piece& piece) { return bytes < piece.end; });
        std::size_t keep = cut == pieces.begin() ? 0 : std::prev(cut)->end;
        records = cut == pieces.begin() ? 0 : std::prev(cut)->records;
        if (cut != pieces.end() && cut->batch && done > keep) {
            // Some of the batch's records came through whole.
            const char* from = data + keep;
            if (const void* lf = memrchr(from, '\n', done - keep)) {
                const std::size_t whole = std::size_t(static_cast<const char*>(lf) - from) + 1;
                records += std::uint64_t(std::count(from, from + whole, '\n'));
                keep += whole;
            }
        }
        if (keep < done) {
            const auto end = static_cast<off_t>(written_ + keep);
            (void)::ftruncate(fd_, end);
            (void)::lseek(fd_, end, SEEK_SET);
        }
        done = keep;
    }
    written_ += done;
    records_ += records;
    return !failed_;
}

}  // namespace document
