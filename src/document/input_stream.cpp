/*
 * Reads a file through one buffer holding a window of it: bufOffset_ is where the window starts,
 * begin_ to end_ the bytes not yet consumed. ReadLine and Buffered both draw on Fill, which loads
 * the next window only when the current one is used up. Seek just drops the window, and the next
 * Fill reads at the new offset. Meeting the end sets atEnd_ first; a further ReadLine fails the
 * stream, and Tell then gives -1 until Seek, Clear or a successful Open. ReadAt, Map and
 * CachedPages work beside the window and leave it alone.
 */
#include "document/input_stream.h"

#include "document/file_identity.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace document {

namespace {
constexpr std::size_t kPage = 4096;
}

InputStream::InputStream(std::size_t bufferSize) : capacity_(bufferSize < 1 ? 1 : bufferSize)
{
    // Page-aligned: the kernel copies into an aligned buffer several times faster.
    const std::size_t rounded = (capacity_ + kPage - 1) / kPage * kPage;
    // aligned_alloc wants a multiple of the alignment, so 5000 is rounded up to 8192; reads still
    // ask for capacity_ bytes.
    buf_ = static_cast<char*>(std::aligned_alloc(kPage, rounded));
    if (!buf_)
        throw std::bad_alloc();
}

InputStream::~InputStream()
{
    Close();
    std::free(buf_);
}

bool InputStream::Open(const std::string& path)
{
    // The file already held stays open at its position; Close must come first.
    if (fd_ >= 0) {
        failed_ = true;
        return false;
    }
    // O_NONBLOCK keeps open() from waiting for a FIFO's writer; it is refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        failed_ = true;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    bufOffset_ = 0;
    begin_ = end_ = 0;
    atEnd_ = failed_ = false;
    readError_ = 0;
    return true;
}

void InputStream::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // The flags and readError_ keep their values here; a successful Open resets them.
    fd_ = -1;
    bufOffset_ = 0;
    begin_ = end_ = 0;
}

bool InputStream::Fill()
{
    if (begin_ < end_)
        return true;
    // Steps over the used-up window. At the end of the file end_ is already 0, so repeated calls
    // leave the offset where it is.
    bufOffset_ += static_cast<std::int64_t>(end_);
    begin_ = end_ = 0;
    if (fd_ < 0) {
        // As a file stream with no file: the read meets an end at once.
        atEnd_ = failed_ = true;
        return false;
    }
    for (;;) {
        const ssize_t n = CallRead(buf_, capacity_, bufOffset_);
        if (n > 0) {
            end_ = static_cast<std::size_t>(n);
            return true;
        }
        // The end alone is not a failure, so a last line without LF is still returned and Tell
        // still works after it.
        if (n == 0) {
            atEnd_ = true;
            return false;
        }
        if (errno != EINTR) {
            readError_ = errno;
            failed_ = true;
            return false;
        }
    }
}

std::string_view InputStream::Buffered()
{
    if (!Fill())
        return {};
    return {buf_ + begin_, end_ - begin_};
}

std::size_t InputStream::ReadLine(char* line)
{
    line[0] = '\0';
    if (atEnd_ || failed_) {
        failed_ = true;
        return 0;
    }
    std::int64_t rawLength = 0;  // bytes of the line in the file, line end excluded
    std::size_t copied = 0;      // up to kLineBufferSize, one more than a line keeps
    bool lastWasCr = false;
    bool sawLf = false;
    std::int64_t reportAt = kLongLineStep;
    while (Fill()) {
        const char* from = buf_ + begin_;
        const std::size_t available = end_ - begin_;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', available));
        const std::size_t n = lf ? static_cast<std::size_t>(lf - from) : available;
        // Once the line buffer is full this is 0, and the loop goes on only to find the LF and
        // count the length.
        const std::size_t take = std::min(n, kLineBufferSize - copied);
        std::memcpy(line + copied, from, take);
        copied += take;
        // When a window starts with the LF, n is 0 and the flag keeps its value from the window
        // before, so a CR LF split between two reads is still recognised.
        if (n > 0)
            lastWasCr = from[n - 1] == '\r';
        rawLength += static_cast<std::int64_t>(n);
        begin_ += n;
        if (lf) {
            ++begin_;
            sawLf = true;
            break;
        }
        if (rawLength >= reportAt && onLongLine) {
            onLongLine(Position());
            reportAt += kLongLineStep;
        }
    }
    // Text mode: CR LF reads as LF, so the CR is not part of the text.
    std::int64_t textLength = rawLength - (sawLf && lastWasCr ? 1 : 0);
    // For "ab" CR LF, rawLength is 3 and textLength 2, so the NUL lands on the copied CR. A CR
    // with no LF after it stays in the text.
    const std::size_t stored =
        static_cast<std::size_t>(std::min<std::int64_t>(textLength, kLineLimit));
    line[stored] = '\0';
    // An empty line has consumed its LF and succeeds; only a read that found no byte at all fails.
    if (rawLength == 0 && !sawLf)
        failed_ = true;
    return stored;
}

ssize_t InputStream::CallRead(void* into, std::size_t size, std::int64_t offset) const
{
    const auto at = static_cast<off_t>(offset);
    return readCall_ ? readCall_(fd_, into, size, at) : ::pread(fd_, into, size, at);
}

std::int64_t InputStream::Tell() const
{
    if (failed_)
        return -1;
    return bufOffset_ + static_cast<std::int64_t>(begin_);
}

std::int64_t InputStream::Size() const
{
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0)
        return -1;
    return static_cast<std::int64_t>(status.st_size);
}

void InputStream::Seek(std::int64_t offset)
{
    if (fd_ < 0 || offset < 0) {
        atEnd_ = false;
        failed_ = true;
        return;
    }
    // The offset is not compared with the file's size: a seek past the end succeeds, and the next
    // read meets the end.
    atEnd_ = failed_ = false;
    readError_ = 0;
    bufOffset_ = offset;
    begin_ = end_ = 0;
}

std::optional<struct stat> InputStream::HeldFileStatus() const
{
    struct stat held {};
    if (fd_ < 0 || ::fstat(fd_, &held) != 0)
        return std::nullopt;
    return held;
}

std::int64_t InputStream::ReadAt(std::int64_t offset, char* into, std::size_t length) const
{
    if (fd_ < 0)
        return -1;
    std::size_t done = 0;
    // One read may return fewer bytes than asked before the end, so it is repeated until the
    // length is filled or a read returns 0.
    while (done < length) {
        const ssize_t n =
            CallRead(into + done, length - done, offset + static_cast<std::int64_t>(done));
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            return -1;
    }
    return static_cast<std::int64_t>(done);
}

const char* InputStream::Map(std::int64_t offset, std::size_t length) const
{
    if (fd_ < 0 || length == 0)
        return nullptr;
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(offset));
    return map == MAP_FAILED ? nullptr : static_cast<const char*>(map);
}

int InputStream::CachedPages(std::int64_t begin, std::int64_t end, int samples) const
{
    if (fd_ < 0 || end <= begin || samples < 1)
        return 0;
    const std::int64_t page = static_cast<std::int64_t>(kPage);
    int cached = 0;
    for (int i = 0; i < samples; ++i) {
        // Rounded down because mmap needs a page-aligned offset: 4 samples over 0 to 40960 look at
        // 0, 8192, 20480 and 28672.
        const std::int64_t at = (begin + (end - begin) * i / samples) / page * page;
        void* map = ::mmap(nullptr, kPage, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(at));
        if (map == MAP_FAILED)
            continue;
        unsigned char resident = 0;
        // mincore reports on the page without touching it, so the check does not itself load the
        // page.
        if (::mincore(map, kPage, &resident) == 0 && (resident & 1))
            ++cached;
        ::munmap(map, kPage);
    }
    return cached;
}

bool InputStream::HoldsSameFileAs(const std::string& path) const
{
    const std::optional<struct stat> held = HeldFileStatus();
    struct stat other {};
    if (!held || ::stat(path.c_str(), &other) != 0)
        return false;
    // One side on a file system that may mirror another is enough for the looser comparison.
    return SameFile(*held, other, MayMirrorFd(fd_) || MayMirrorPath(path.c_str()));
}

}  // namespace document
