// The output file never empties the file being read, and a file that cannot grow any more (a
// full disk, a size limit) keeps the records that fit whole and never a part of one.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document/file_identity.h"
#include "document/input_stream.h"
#include "document/output_stream.h"
#include "temp_files.h"

namespace {

using document::OutputStream;
using OpenResult = document::OutputStream::OpenResult;

// Record i is the last `length` digits of i, zero-padded, so a lost or repeated one shows.
std::vector<std::string> Records(std::size_t count, std::size_t length)
{
    std::vector<std::string> records;
    for (std::size_t i = 0; i < count; ++i) {
        std::string digits = std::to_string(i);
        digits.insert(0, length > digits.size() ? length - digits.size() : 0, '0');
        records.push_back(digits.substr(digits.size() - length));
    }
    return records;
}

std::string Joined(const std::vector<std::string>& records, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += records[i] + '\n';
    return text;
}

struct stat Status(dev_t dev, ino_t ino, off_t size, time_t sec, long nsec)
{
    struct stat st {};
    st.st_dev = dev;
    st.st_ino = ino;
    st.st_size = size;
    st.st_mtim.tv_sec = sec;
    st.st_mtim.tv_nsec = nsec;
    return st;
}

TEST(SameFile, SameInodeOnTheSameDeviceOrWithTheSameSizeAndTime)
{
    const struct stat file = Status(1, 100, 5000, 1700000000, 123456789);
    struct Case {
        const char* what;
        struct stat other;
        bool same;      // where one side may show the other's files (an overlay, FUSE, NFS)
        bool sameHere;  // both on plain local file systems
    } cases[] = {
        {"itself", file, true, true},
        {"same device, changed since", Status(1, 100, 6000, 1700000001, 0), true, true},
        // A copy made with `cp -p` onto a second tmpfs takes the first inode number there too.
        {"through another mount, or a copy on one", Status(2, 100, 5000, 1700000000, 123456789),
         true, false},
        {"other mount, other size", Status(2, 100, 5001, 1700000000, 123456789), false, false},
        {"other mount, other second", Status(2, 100, 5000, 1700000001, 123456789), false, false},
        {"other mount, other nanosecond", Status(2, 100, 5000, 1700000000, 123456788), false,
         false},
        {"other inode, all else equal", Status(1, 101, 5000, 1700000000, 123456789), false, false},
        {"other inode and mount", Status(2, 101, 5000, 1700000000, 123456789), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(document::SameFile(file, c.other), c.same);
        EXPECT_EQ(document::SameFile(c.other, file), c.same);
        EXPECT_EQ(document::SameFile(file, c.other, false), c.sameHere);
    }
    constexpr long kTmpfs = 0x01021994, kExt4 = 0xEF53, kOverlay = 0x794C7630, kFuse = 0x65735546,
                   kNfs = 0x6969;
    for (const long plain : {kTmpfs, kExt4})
        EXPECT_FALSE(document::MayMirror(plain)) << std::hex << plain;
    for (const long mirror : {kOverlay, kFuse, kNfs})
        EXPECT_TRUE(document::MayMirror(mirror)) << std::hex << mirror;
}

TEST(OutputStreamOpen, RefusesTheInputByAnyNameAndEmptiesAnyOtherFile)
{
    TempDir dir;
    const std::string input = dir.Write("in.txt", "input line\n");
    const std::string other = dir.Write("other.txt", "old contents\n");
    std::filesystem::create_symlink(input, dir.Path("soft"));
    std::filesystem::create_hard_link(input, dir.Path("hard"));
    std::filesystem::create_symlink(other, dir.Path("soft-other"));
    document::InputStream reader;
    ASSERT_TRUE(reader.Open(input));

    struct Case {
        std::string path;
        OpenResult result;
        std::string after;  // the output's contents after one record, when it was opened
    } cases[] = {
        {input, OpenResult::SameAsInput, ""},
        {dir.Path("soft"), OpenResult::SameAsInput, ""},
        {dir.Path("hard"), OpenResult::SameAsInput, ""},
        {dir.Path("soft-other"), OpenResult::Opened, "rec\n"},  // emptied first
        {dir.Path("new.txt"), OpenResult::Opened, "rec\n"},
        {"/dev/null", OpenResult::Opened, ""},
        {dir.Path("missing/out.txt"), OpenResult::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OutputStream out;
        EXPECT_EQ(out.Open(c.path, &reader), c.result);
        const bool opened = c.result == OpenResult::Opened;
        EXPECT_EQ(out.IsOpen(), opened);
        EXPECT_EQ(out.Failed(), !opened);
        out.WriteRecord("rec");
        out.Close();
        EXPECT_EQ(out.Failed(), !opened);
        if (opened) {
            EXPECT_EQ(ReadFileBytes(c.path), c.after);
        }
        EXPECT_EQ(ReadFileBytes(input), "input line\n");
    }

    // The path is checked when it is opened: a link made after an earlier check is refused.
    const std::string late = dir.Write("late.txt", "x\n");
    ASSERT_FALSE(reader.HoldsSameFileAs(late));
    std::filesystem::remove(late);
    std::filesystem::create_symlink(input, late);
    OutputStream out;
    EXPECT_EQ(out.Open(late, &reader), OpenResult::SameAsInput);
    EXPECT_EQ(ReadFileBytes(input), "input line\n");

    // An open refused while a file is held fails the stream, yet loses none of its records.
    ASSERT_EQ(out.Open(other, &reader), OpenResult::Opened);
    out.WriteRecord("kept");
    EXPECT_EQ(out.Open(dir.Path("new.txt"), &reader), OpenResult::Failed);
    EXPECT_FALSE(out.Flush());
    EXPECT_EQ(out.RecordsWritten(), 1u);
    EXPECT_EQ(WrittenSoFar(out, other), "kept\n");
}

struct LimitReport {
    bool opened;
    bool flushed;
    bool failed;
    std::uint64_t records;
};

// In a child, since the limit and the ignored signal are the whole process's.
LimitReport WriteUnderSizeLimit(const std::string& path, std::size_t bufferSize, rlim_t limit,
                                const std::vector<std::string>& records)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        rlimit fsize{};
        ::getrlimit(RLIMIT_FSIZE, &fsize);
        fsize.rlim_cur = limit;
        LimitReport report{};
        if (::setrlimit(RLIMIT_FSIZE, &fsize) == 0) {
            OutputStream out(bufferSize);
            report.opened = out.Open(path);
            for (const std::string& record : records)
                out.WriteRecord(record);
            report.flushed = out.Flush();
            out.Close();
            report.failed = out.Failed();
            report.records = out.RecordsWritten();
        }
        const bool sent = ::write(pipeFds[1], &report, sizeof report) == sizeof report;
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    LimitReport report{};
    const bool received = ::read(pipeFds[0], &report, sizeof report) == sizeof report;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the writing child did not report");
    return report;
}

TEST(OutputStreamWrite, FileSizeLimitKeepsTheWholeRecordsThatFit)
{
    TempDir dir;
    const std::string path = dir.Path("out.txt");
    struct Case {
        std::size_t bufferSize;
        rlim_t limit;
        std::size_t recordLength, count, kept;
    } cases[] = {
        {1 << 20, 23, 4, 10, 4},  // the limit falls inside the fifth record
        {1 << 20, 4, 4, 10, 0},   // not even the first record fits
        {7, 12, 4, 10, 2},        // a flush per record, the third one cut short
        {4, 14, 4, 10, 2},        // a record fills the buffer; its LF would pass the limit
        // Exactly 2^16 16-byte records fit; 1000-byte buffers hold 62 of them, so the limit
        // falls inside a buffer and after a short write.
        {1000, 1 << 20, 15, 70000, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::vector<std::string> records = Records(c.count, c.recordLength);
        const LimitReport report = WriteUnderSizeLimit(path, c.bufferSize, c.limit, records);
        EXPECT_TRUE(report.opened);
        EXPECT_FALSE(report.flushed);
        EXPECT_TRUE(report.failed);
        EXPECT_EQ(report.records, c.kept);
        const std::string contents = ReadFileBytes(path);
        const std::string expected = Joined(records, c.kept);
        ASSERT_EQ(contents.size(), expected.size());
        const auto diff = std::mismatch(contents.begin(), contents.end(), expected.begin());
        EXPECT_EQ(diff.first - contents.begin(), contents.end() - contents.begin())
            << "the file differs there";
    }
}

// The write call follows a script (then writes whole), so a failure can land anywhere.
struct Step {
    enum Kind { Whole, Short, Error } kind;
    int value;  // bytes of a short write, errno of an error
};

void FollowScript(OutputStream& out, std::vector<Step> script)
{
    out.SetWriteCall([script = std::move(script), next = std::size_t{0}](
                         int fd, const void* data, std::size_t size) mutable -> ssize_t {
        const Step step = next < script.size() ? script[next++] : Step{Step::Whole, 0};
        if (step.kind == Step::Error) {
            errno = step.value;
            return -1;
        }
        const auto bytes = step.kind == Step::Short ? static_cast<std::size_t>(step.value) : size;
        return ::write(fd, data, std::min(bytes, size));
    });
}

TEST(OutputStreamWrite, FailedWriteCutsBackToTheLastWholeRecordAndResumesThere)
{
    TempDir dir;
    const std::string path = dir.Path("out.txt");
    const std::vector<std::string> records = {"AAAA", "BBBB", "CCCC"};
    struct Case {
        const char* what;
        std::size_t bufferSize;
        std::vector<Step> script;
        std::size_t kept;  // whole records left in the file
    } cases[] = {
        {"cut inside an earlier call's bytes", 64, {{Step::Short, 7}, {Step::Error, ENOSPC}}, 1},
        {"short write ends on a record",
         64,
         {{Step::Error, EINTR}, {Step::Short, 10}, {Step::Error, EIO}},
         2},
        {"nothing whole", 64, {{Step::Short, 3}, {Step::Error, EFBIG}}, 0},
        {"nothing written", 64, {{Step::Error, ENOSPC}}, 0},
        {"interrupted, then whole", 64, {{Step::Error, EINTR}, {Step::Error, EINTR}}, 3},
        {"second buffer fails", 10, {{Step::Whole, 0}, {Step::Short, 2}, {Step::Error, ENOSPC}}, 2},
        // A record that fills the buffer still goes with its LF.
        {"record fills the buffer", 4, {{Step::Whole, 0}, {Step::Error, ENOSPC}}, 1},
        {"record fills the buffer, cut inside",
         4,
         {{Step::Whole, 0}, {Step::Short, 4}, {Step::Error, ENOSPC}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputStream out(c.bufferSize);
        FollowScript(out, c.script);
        ASSERT_TRUE(out.Open(path));
        for (const std::string& record : records)
            out.WriteRecord(record);
        const bool whole = c.kept == records.size();
        EXPECT_EQ(out.Flush(), whole);
        EXPECT_EQ(out.Failed(), !whole);
        EXPECT_EQ(out.RecordsWritten(), c.kept);
        EXPECT_EQ(WrittenSoFar(out, path), Joined(records, c.kept));

        // Failed stays until cleared, and nothing more reaches the file meanwhile.
        out.WriteRecord("DD");
        EXPECT_EQ(out.Flush(), whole);
        EXPECT_EQ(out.RecordsWritten(), c.kept + (whole ? 1 : 0));
        // After Clear() the next record follows the kept ones, with no hole before it.
        out.Clear();
        out.WriteRecord("EE");
        EXPECT_TRUE(out.Flush());
        out.Close();
        EXPECT_EQ(WrittenSoFar(out, path),
                  Joined(records, c.kept) + (whole ? "DD\n" : "") + "EE\n");
    }
}

// A batch is cut after its last whole record, whether it went through the buffer or, larger
// than the buffer, straight from the caller's bytes.
TEST(OutputStreamWrite, FailedWriteCutsABatchAfterItsLastWholeRecord)
{
    TempDir dir;
    const std::string path = dir.Path("out.txt");
    struct Case {
        const char* what;
        std::size_t bufferSize;
        std::vector<Step> script;
        std::size_t kept;  // of AAAA, then the batch BBBB CCCC DDDD
    } cases[] = {
        {"in the buffer, cut inside its second record",
         64,
         {{Step::Short, 12}, {Step::Error, EIO}},
         2},
        {"in the buffer, cut before its first LF",
         64,
         {{Step::Short, 8}, {Step::Error, ENOSPC}},
         1},
        {"in the buffer, whole", 64, {}, 4},
        {"straight, cut inside", 8, {{Step::Whole, 0}, {Step::Short, 7}, {Step::Error, ENOSPC}}, 2},
        {"straight, cut on a record's end",
         8,
         {{Step::Whole, 0}, {Step::Error, EINTR}, {Step::Short, 10}, {Step::Error, EFBIG}},
         3},
        {"straight, whole", 8, {}, 4},
    };
    const std::vector<std::string> records = {"AAAA", "BBBB", "CCCC", "DDDD"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputStream out(c.bufferSize);
        FollowScript(out, c.script);
        ASSERT_TRUE(out.Open(path));
        out.WriteRecord(records[0]);
        out.WriteRecords("BBBB\nCCCC\nDDDD\n", 3);
        const bool whole = c.kept == records.size();
        EXPECT_EQ(out.Flush(), whole);
        EXPECT_EQ(out.RecordsWritten(), c.kept);
        EXPECT_EQ(out.BytesWritten(), 5 * c.kept);
        out.Clear();
        out.WriteRecords("EE\nFF\n", 2);
        EXPECT_TRUE(out.Flush());
        EXPECT_EQ(out.RecordsWritten(), c.kept + 2);
        out.Close();
        EXPECT_EQ(WrittenSoFar(out, path), Joined(records, c.kept) + "EE\nFF\n");
    }
}

}  // namespace

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Until Close the chosen path keeps what it held; the records go to a partial file beside it,
// which then takes its place with the old file's permissions. Discard leaves the path alone.
TEST(OutputStreamPartial, ThePathKeepsItsBytesUntilClose)
{
    TempDir dir;
    const std::string path = dir.Write("out.txt", "old\n");
    ::chmod(path.c_str(), 0640);
    ::symlink("out.txt", dir.Path("link").c_str());
    for (const std::string& chosen : {path, dir.Path("link")}) {
        SCOPED_TRACE(chosen);
        OutputStream out;
        ASSERT_TRUE(out.Open(chosen));
        const std::string partial = out.PartialPath();
        EXPECT_EQ(partial.rfind(path + ".partial-", 0), 0u) << partial;
        out.WriteRecord("new");
        EXPECT_TRUE(out.Flush());
        EXPECT_EQ(ReadFileBytes(path), "old\n");
        EXPECT_EQ(ReadFileBytes(partial), "new\n");
        out.Close();
        EXPECT_FALSE(out.Failed());
        EXPECT_EQ(ReadFileBytes(path), "new\n");
        EXPECT_EQ(ModeOf(path), 0640u);
        EXPECT_EQ(FilesIn(dir.Path("")), (std::vector<std::string>{"link", "out.txt"}));
        std::filesystem::remove(path);
        dir.Write("out.txt", "old\n");
        ::chmod(path.c_str(), 0640);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link")));

    OutputStream out;
    ASSERT_TRUE(out.Open(path));
    out.WriteRecord("new");
    out.Discard();
    EXPECT_EQ(ReadFileBytes(path), "old\n");
    EXPECT_FALSE(out.Opened() && out.IsOpen());
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(out.Open(dir.Path("fresh.txt")));
    out.Discard();
    EXPECT_EQ(FilesIn(dir.Path("")), (std::vector<std::string>{"link", "out.txt"}));
    ASSERT_TRUE(out.Open(dir.Path("fresh.txt")));
    out.Close();
    ::umask(mask);
    EXPECT_EQ(ModeOf(dir.Path("fresh.txt")), 0644u);
}

// A run killed midway leaves the path as it was and the partial file with what was written;
// one ended by SIGTERM removes the partial file as it dies.
TEST(OutputStreamPartial, AKilledRunLeavesTheOldFile)
{
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        const std::string path = dir.Write("out.txt", "old\n");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            document::RemovePartialOutputOnSignals();
            OutputStream out;
            if (!out.Open(path))
                ::_exit(1);
            out.WriteRecord("written");
            out.Flush();
            ::raise(signal);
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(ReadFileBytes(path), "old\n");
        const std::vector<std::string> files = FilesIn(dir.Path(""));
        if (signal == SIGTERM) {
            EXPECT_EQ(files, std::vector<std::string>{"out.txt"});
        } else {
            ASSERT_EQ(files.size(), 2u);
            EXPECT_EQ(files[1].rfind("out.txt.partial-", 0), 0u);
            EXPECT_EQ(ReadFileBytes(dir.Path(files[1])), "written\n");
        }
    }
}

// A link the kernel makes up for an open file leads to no name a new file could take: the
// file behind it is written in place, and nothing is made beside the name the link shows.
TEST(OutputStreamPartial, AnOpenFileByItsDescriptorIsWrittenInPlace)
{
    const int fd = ::memfd_create("kelvad_output_test", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old\n", 4), 4);
    OutputStream out;
    ASSERT_TRUE(out.Open("/proc/self/fd/" + std::to_string(fd)));
    EXPECT_TRUE(out.PartialPath().empty());
    out.WriteRecord("new");
    out.Close();
    EXPECT_FALSE(out.Failed());
    char bytes[8] = {};
    EXPECT_EQ(::pread(fd, bytes, sizeof bytes, 0), 4);
    EXPECT_EQ(std::string(bytes, 4), "new\n");
    ::close(fd);
    EXPECT_FALSE(std::filesystem::exists("/memfd:kelvad_output_test (deleted)"));
}
