// OutputStream against a model of its file: records of any size through buffers of any size,
// with the write call failing anywhere (short writes, EINTR, ENOSPC, EIO, a file-size limit).
// Between any two calls the file holds exactly the first RecordsWritten() records, whole; a
// failure keeps every record that reached the file whole and nothing of the next one, and
// failed stays until Clear(). A file that the stream does not hold never changes.
//
// Input: byte 0 picks the buffer size; the rest is a list of operations. The write call takes
// its fault, if any, from the same bytes each time it is called.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "document/input_stream.h"
#include "document/output_stream.h"
#include "fuzz_support.h"

namespace {

using fuzzing::Input;

using document::OutputStream;
using OpenResult = document::OutputStream::OpenResult;

// Bytes of records per input: with one-byte buffers every record is a system call or more.
constexpr std::size_t kRecordBudget = std::size_t{1} << 18;
constexpr std::size_t kMaxRecord = 4096;

[[noreturn]] void Mismatch(const char* what, long long expected, long long actual)
{
    std::fprintf(stderr, "fuzz_output_stream mismatch: %s: model %lld, stream %lld\n", what,
                 expected, actual);
    std::abort();
}

void Expect(const char* what, long long expected, long long actual)
{
    if (expected != actual)
        Mismatch(what, expected, actual);
}

std::size_t BufferSize(std::uint8_t choice)
{
    static constexpr std::size_t kSpecial[] = {100, 1000, 4096, 4097, 1 << 16, 1 << 20};
    constexpr std::size_t kSmall = 64;  // 0 to 63, so nearly every record flushes
    const std::size_t pick = choice % (kSmall + std::size(kSpecial));
    return pick < kSmall ? pick : kSpecial[pick - kSmall];
}

// Mostly short records (empty ones among them), now and then up to kMaxRecord bytes.
std::size_t RecordLength(Input& in)
{
    const std::uint8_t b = in.Next();
    if (b < 192)
        return b % 48;
    return ((std::size_t{b} - 192) << 8 | in.Next()) % (kMaxRecord + 1);
}

// Differs from record to record and along each one, and never holds LF.
std::string MakeRecord(std::size_t index, std::size_t length)
{
    std::string record(length, ' ');
    for (std::size_t i = 0; i < length; ++i)
        record[i] = static_cast<char>('A' + (index * 7 + i) % 26);
    return record;
}

int NewMemfd(const char* name)
{
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    return fd;
}

std::string FdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

std::int64_t FileSize(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        std::perror("fstat");
        std::abort();
    }
    return st.st_size;
}

std::string FileContents(int fd)
{
    std::string contents(static_cast<std::size_t>(FileSize(fd)), '\0');
    if (::pread(fd, contents.data(), contents.size(), 0) != static_cast<ssize_t>(contents.size())) {
        std::perror("pread");
        std::abort();
    }
    return contents;
}

// The output file, and a file of the same kind that is not it, each held by an input stream.
struct Files {
    int outFd = NewMemfd("kelvad_fuzz_output");
    int otherFd = NewMemfd("kelvad_fuzz_other");
    std::string outPath = FdPath(outFd);
    document::InputStream readingOut{16};
    document::InputStream readingOther{16};
    Files()
    {
        if (!readingOut.Open(outPath) || !readingOther.Open(FdPath(otherFd))) {
            std::fprintf(stderr, "fuzz_output_stream: cannot open the memfds for reading\n");
            std::abort();
        }
    }
};

// Stands in for write(2): whole, short, interrupted or failed, as the input says, and under a
// file-size limit once one is set (up to the limit, then EFBIG, like RLIMIT_FSIZE).
struct FaultyWrite {
    Input& in;
    int outFd;
    std::int64_t limit = -1;
    std::size_t calls = 0;
    bool failed = false;             // a failure other than EINTR since the last Reset()
    std::int64_t sizeAtFailure = 0;  // the file's size at the first of them

    void Reset()
    {
        calls = 0;
        failed = false;
    }

    ssize_t Fail(int error)
    {
        if (!failed)
            sizeAtFailure = FileSize(outFd);
        failed = true;
        errno = error;
        return -1;
    }

    ssize_t operator()(int fd, const void* data, std::size_t size)
    {
        ++calls;
        std::size_t n = size;
        const std::uint8_t b = in.Next();
        switch (b % 16) {
        case 10:
        case 11:
            if (size > 1)
                n = 1 + in.Next() % (size - 1);
            break;
        case 12: errno = EINTR; return -1;
        case 13: return Fail(ENOSPC);
        case 14: return Fail(EIO);
        case 15: {
            const std::int64_t at = ::lseek(fd, 0, SEEK_CUR);
            limit = at + ((std::int64_t{in.Next()} << 8 | in.Next()) % 8192);
            break;
        }
        default: break;
        }
        if (limit >= 0) {
            const std::int64_t at = ::lseek(fd, 0, SEEK_CUR);
            if (at >= limit)
                return Fail(EFBIG);
            n = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(n), limit - at));
        }
        return ::write(fd, data, n);
    }
};

// The records that should be in the file, in order; the first RecordsWritten() of them are.
struct Model {
    std::vector<std::size_t> ends{0};  // ends[i]: bytes of the first i records
    std::string bytes;                 // all of them, each with its LF
    bool held = false;
    bool failed = false;
    std::string released;  // the file as the stream left it when it held none

    std::size_t Count() const { return ends.size() - 1; }

    void Add(std::string_view record)
    {
        bytes.append(record);
        bytes.push_back('\n');
        ends.push_back(bytes.size());
    }

    // Keeps the records that fit whole in the first `size` bytes.
    std::size_t KeepWithin(std::int64_t size)
    {
        std::size_t kept = 0;
        while (kept < Count() && static_cast<std::int64_t>(ends[kept + 1]) <= size)
            ++kept;
        ends.resize(kept + 1);
        bytes.resize(ends[kept]);
        return kept;
    }

    void Restart()
    {
        ends.assign(1, 0);
        bytes.clear();
    }
};

// Between calls the file holds the first RecordsWritten() records, whole. Only bytes past
// `verified` are compared (records are appended), all of them when `all` (after a cut-back or
// an open).
void CheckFile(const Model& model, const OutputStream& out, int outFd, std::size_t& verified,
               bool all)
{
    if (!model.held) {
        const std::int64_t size = FileSize(outFd);
        if (size != static_cast<std::int64_t>(model.released.size()) ||
            (all && FileContents(outFd) != model.released))
            Mismatch("a file the stream does not hold changed; size",
                     static_cast<long long>(model.released.size()), size);
        return;
    }
    const std::uint64_t records = out.RecordsWritten();
    if (records > model.Count())
        Mismatch("RecordsWritten beyond the records accepted",
                 static_cast<long long>(model.Count()), static_cast<long long>(records));
    const std::size_t end = model.ends[records];
    Expect("file size for RecordsWritten", static_cast<long long>(end), FileSize(outFd));
    const std::size_t from = all ? 0 : std::min(verified, end);
    std::string bytes(end - from, '\0');
    if (::pread(outFd, bytes.data(), bytes.size(), static_cast<off_t>(from)) !=
        static_cast<ssize_t>(bytes.size())) {
        std::perror("pread");
        std::abort();
    }
    if (bytes != std::string_view(model.bytes).substr(from, end - from))
        Mismatch("file bytes differ from the whole records between offsets",
                 static_cast<long long>(from), static_cast<long long>(end));
    verified = end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Files files;

    Input in(data, size);
    OutputStream out(BufferSize(in.Next()));
    FaultyWrite write{in, files.outFd};
    out.SetWriteCall(
        [&write](int fd, const void* bytes, std::size_t n) { return write(fd, bytes, n); });

    // Whatever the last input left in the file must go when it is opened as the output.
    static const std::string kOld = "left over from before\n";
    if (::ftruncate(files.outFd, 0) != 0 ||
        ::pwrite(files.outFd, kOld.data(), kOld.size(), 0) != static_cast<ssize_t>(kOld.size())) {
        std::perror("preparing the output file");
        std::abort();
    }
    Model model;
    model.released = kOld;
    Expect("Open", static_cast<int>(OpenResult::Opened),
           static_cast<int>(out.Open(files.outPath, &files.readingOther)));
    model.held = true;

    std::size_t budget = kRecordBudget;
    std::size_t index = 0;
    std::size_t verified = 0;  // bytes of the file already compared with the model
    CheckFile(model, out, files.outFd, verified, true);
    while (!in.Empty() && budget > 0) {
        write.Reset();
        const std::uint8_t op = in.Next() % 10;
        bool flushed = false;  // everything accepted must be in the file now, barring a failure
        switch (op) {
        default: {
            const std::size_t length = std::min(RecordLength(in), budget - 1);
            budget -= length + 1;
            const std::string record = MakeRecord(index++, length);
            if (model.held && !model.failed)
                model.Add(record);
            else
                model.failed = true;
            out.WriteRecord(record);
            break;
        }
        case 5: {
            // One to four records in one batch.
            const int count = 1 + in.Next() % 4;
            std::string batch;
            for (int k = 0; k < count && budget > 1; ++k) {
                const std::size_t length = std::min(RecordLength(in), budget - 1);
                budget -= length + 1;
                const std::string record = MakeRecord(index++, length);
                if (model.held && !model.failed)
                    model.Add(record);
                batch += record + '\n';
            }
            if (!model.held || model.failed)
                model.failed = true;
            out.WriteRecords(batch, std::uint64_t(std::count(batch.begin(), batch.end(), '\n')));
            break;
        }
        case 6: {
            const bool result = out.Flush();
            flushed = model.held;
            Expect("Flush result", !model.failed && !write.failed, result);
            break;
        }
        case 7:
            model.failed = false;
            out.Clear();
            break;
        case 8:
            flushed = model.held;
            out.Close();
            break;
        case 9: {
            // Open the file again: refused while one is held or when it is the input's.
            const bool asInput = in.Next() & 1;
            const OpenResult result =
                out.Open(files.outPath, asInput ? &files.readingOut : &files.readingOther);
            OpenResult expected = OpenResult::Failed;
            if (!model.held)
                expected = asInput ? OpenResult::SameAsInput : OpenResult::Opened;
            Expect("Open result", static_cast<int>(expected), static_cast<int>(result));
            if (expected == OpenResult::Opened) {
                model.Restart();
                model.held = true;
                model.failed = false;
                write.limit = -1;
            } else {
                model.failed = true;
            }
            break;
        }
        }

        if (write.failed) {
            // The first failure decides: the records that fit whole before it stay.
            const std::size_t kept = model.KeepWithin(write.sizeAtFailure);
            model.failed = true;
            Expect("RecordsWritten after a failed write", static_cast<long long>(kept),
                   static_cast<long long>(out.RecordsWritten()));
        } else if (flushed) {
            Expect("RecordsWritten after a flush", static_cast<long long>(model.Count()),
                   static_cast<long long>(out.RecordsWritten()));
        }
        CheckFile(model, out, files.outFd, verified, write.failed || op == 9);
        if (op == 8 && model.held) {
            model.held = false;
            model.released = FileContents(files.outFd);
        }
        Expect("IsOpen", model.held, out.IsOpen());
        Expect("Failed", model.failed, out.Failed());
    }
    out.Close();
    return 0;
}
