#include "document/output_stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "document/file_identity.h"
#include "document/input_stream.h"

namespace document {

namespace {

// The partial file being written, for a signal handler to remove: one output at a time.
char gPartial[PATH_MAX];
std::atomic<bool> gPartialSet{false};

void Announce(const std::string& path)
{
    bool expected = false;
    if (path.size() < sizeof gPartial && gPartialSet.compare_exchange_strong(expected, true)) {
        std::memcpy(gPartial, path.c_str(), path.size() + 1);
    }
}

void Withdraw(const std::string& path)
{
    if (gPartialSet.load() && path == gPartial)
        gPartialSet.store(false);
}

extern "C" void RemovePartialAndDie(int signal)
{
    if (gPartialSet.load())
        ::unlink(gPartial);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The mode a file created now gets from 0666: the umask read without changing it, where the
// kernel tells it.
mode_t CreationMode()
{
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

// Where a write to `path` lands: what a symbolic link there leads to, however many links deep;
// the path itself when it is no link or leads nowhere yet.
std::string Target(const std::string& path)
{
    std::string at = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat link {};
        if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return at;
        std::vector<char> to(std::size_t(link.st_size > 0 ? link.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
        if (n < 0 || std::size_t(n) >= to.size())
            return at;
        std::string next(to.data(), std::size_t(n));
        if (next.empty() || next[0] != '/') {
            const std::size_t slash = at.rfind('/');
            next = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + next;
        }
        at = next;
    }
    return at;
}

bool Holds(const InputStream* input, const struct stat& file, const char* path)
{
    if (!input || !input->IsOpen())
        return false;
    const std::optional<struct stat> held = input->HeldFileStatus();
    return !held || SameFile(*held, file, MayMirrorPath(path));
}

}  // namespace

void RemovePartialOutputOnSignals()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, RemovePartialAndDie);
}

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
    written_ = records_ = kicked_ = 0;
    buffer_.clear();
    pieces_.clear();
    failed_ = true;
    error_ = 0;
    opened_ = false;
    const std::string target = Target(path);
    struct stat existing {
    }, reached{};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // A link the kernel makes up (/proc/self/fd/N, /dev/stdout) leads to an open file, not to
    // a name a new file could take: where the path and the name found differ, write in place.
    if (::stat(path.c_str(), &reached) == 0 &&
        (!exists || reached.st_dev != existing.st_dev || reached.st_ino != existing.st_ino))
        return OpenInPlace(path, input);
    if (exists && !S_ISREG(existing.st_mode))
        return OpenInPlace(target, input);
    if (exists && Holds(input, existing, target.c_str()))
        return OpenResult::SameAsInput;

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = target.substr(folder.size());
    // Room for the suffix within the longest name a folder holds.
    constexpr std::size_t kLongestName = 255 - 16;
    if (name.size() > kLongestName)
        name.resize(kLongestName);
    std::string partial = folder + name + ".partial-XXXXXX";
    const int fd = ::mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        if (exists)
            return OpenInPlace(target, input);
        return OpenResult::Failed;
    }
    // The new file takes the old one's permissions and, where allowed, its owner.
    if (exists) {
        (void)::fchmod(fd, existing.st_mode & 07777);
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
            (void)::fchown(fd, existing.st_uid, existing.st_gid);
    } else {
        (void)::fchmod(fd, CreationMode());
    }
    fd_ = fd;
    partial_ = partial;
    target_ = target;
    Announce(partial_);
    failed_ = false;
    opened_ = true;
    return OpenResult::Opened;
}

OutputStream::OpenResult OutputStream::OpenInPlace(const std::string& path,
                                                   const InputStream* input)
{
    // No O_TRUNC: the file may be emptied only once the descriptor shows it is not the input,
    // whatever the path was made to lead to since any earlier check.
    // O_NONBLOCK: a FIFO without a reader is refused at once instead of hanging the window.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = errno;
        return OpenResult::Failed;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    OpenResult result = OpenResult::Opened;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        error_ = errno;
        result = OpenResult::Failed;
    } else if (Holds(input, opened, path.c_str())) {
        result = OpenResult::SameAsInput;
    }
    // As O_TRUNC would: devices and FIFOs are left as they are.
    if (result == OpenResult::Opened && S_ISREG(opened.st_mode) && ::ftruncate(fd, 0) != 0) {
        error_ = errno;
        result = OpenResult::Failed;
    }
    if (result != OpenResult::Opened) {
        ::close(fd);
        return result;
    }
    fd_ = fd;
    failed_ = false;
    opened_ = true;
    return result;
}

void OutputStream::Close()
{
    if (fd_ < 0)
        return;
    Flush();
    Release(true);
}

void OutputStream::Discard()
{
    if (fd_ < 0)
        return;
    buffer_.clear();
    pieces_.clear();
    Release(false);
}

void OutputStream::Release(bool keep)
{
    auto fail = [this] {
        if (!failed_ || error_ == 0)
            error_ = errno;
        failed_ = true;
    };
    struct stat file {};
    const bool regular = ::fstat(fd_, &file) == 0 && S_ISREG(file.st_mode);
    // A network file system may report a lost write only here.
    if (keep && regular && ::fsync(fd_) != 0)
        fail();
    if ((closeCall_ ? closeCall_(fd_) : ::close(fd_)) != 0 && keep)
        fail();
    fd_ = -1;
    if (partial_.empty())
        return;
    const std::string partial = std::exchange(partial_, {});
    if (keep && ::rename(partial.c_str(), target_.c_str()) != 0) {
        fail();
        keep = false;
    }
    if (!keep)
        ::unlink(partial.c_str());
    Withdraw(partial);
    if (keep) {
        // The rename itself lasts only once its folder is on the disk.
        const std::size_t slash = target_.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
    }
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
        else if (n == 0 || errno != EINTR) {
            error_ = n == 0 ? EIO : errno;
            error = true;
        }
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
    // Start the disk on what is written so far, so the sync at the end has little left to wait for.
    if (!failed_ && written_ + done - kicked_ >= (std::size_t{1} << 20)) {
        (void)::sync_file_range(fd_, off_t(kicked_), off_t(written_ + done - kicked_),
                                SYNC_FILE_RANGE_WRITE);
        kicked_ = written_ + done;
    }
    written_ += done;
    records_ += records;
    return !failed_;
}

}  // namespace document
