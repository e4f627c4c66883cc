// The line reader and the output file over small files of our own. The reader's buffer size is a
// constructor parameter, so buffers of a few bytes cross every boundary with tiny fixtures.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "document/back.h"
#include "document/input_stream.h"
#include "document/output_stream.h"
#include "temp_files.h"

namespace {

using document::InputStream;
using document::kLineBufferSize;
using document::kLineLimit;
using document::OutputStream;

// n bytes that differ along the line, so a wrong cut shows.
std::string Pattern(std::size_t n, char first = 'a')
{
    std::string s(n, ' ');
    // The letters repeat after 26 bytes, so a text that starts a few bytes off shows in its first
    // letter, and a shorter pattern is a prefix of a longer one with the same first letter.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(first + static_cast<char>(i % 26));
    return s;
}

// Holds one ReadLine result with the stream's state right after it. The same type serves for what
// a test expects and for what ReadOne saw, so ExpectRead can compare them field by field.
struct Read {
    std::string text;  // the bytes stored, as many as ReadLine returned
    // Set when the read ran into the end of the file. The last line of "abc\nde" sets it; with a
    // LF after "de" it stays false until the next read.
    bool atEnd;
    bool failed;
    // Offset in raw file bytes, line end included: after the first line of "ab\r\ncd\r\n" it is 4
    // although two bytes were stored. While the stream has failed it is -1.
    std::int64_t tell;
};

// A read that finds no byte left. Its text is empty like that of an empty line, so the flags and
// the offset are what tell the two apart.
const Read kPastEnd{"", true, true, -1};

// One ReadLine into a line buffer with guard bytes behind it.
Read ReadOne(InputStream& stream)
{
    // Not zero, so that a '\0' found at line[n] was put there by ReadLine and not by the fill, and
    // not a byte of the fixtures, so that a stray write behind the buffer shows.
    constexpr char kGuard = '\x7f';
    std::array<char, kLineBufferSize + 8> line;
    line.fill(kGuard);
    const std::size_t n = stream.ReadLine(line.data());
    EXPECT_LE(n, kLineLimit);
    EXPECT_EQ(line[n], '\0') << "the text must be NUL-terminated";
    for (std::size_t i = kLineBufferSize; i < line.size(); ++i)
        EXPECT_EQ(line[i], kGuard) << "written past the line buffer at " << i;
    // The text is built from the returned length, not up to the first NUL, so that a NUL inside a
    // line survives into the comparison. The flags are asked for after the read, whose effect they
    // describe.
    return {std::string(line.data(), n), stream.AtEnd(), stream.Failed(), stream.Tell()};
}

void ExpectRead(InputStream& stream, const Read& want)
{
    const Read got = ReadOne(stream);
    // The length is compared on its own because one byte more or less is hard to spot in two
    // printed texts of some 2500 bytes.
    EXPECT_EQ(got.text.size(), want.text.size());
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.atEnd, want.atEnd);
    EXPECT_EQ(got.failed, want.failed);
    EXPECT_EQ(got.tell, want.tell);
}

// One fixture with the reads it must give. Each read starts where the one before it stopped, so
// the order of the list matters, and a wrong offset early on usually upsets the later entries too.
struct StreamCase {
    std::string name;
    std::string file;
    std::vector<Read> reads;  // in order, from offset 0
};

// The table keeps three rules: a CR is dropped only when it stands right before the LF, a line
// keeps at most 2549 bytes, and the rest of a longer line is consumed with its line end. In "two
// long lines" the first read thus ends at 2600 + 1 = 2601 and the second at 2601 + 3000 + 1 =
// 5602.
std::vector<StreamCase> StreamCases()
{
    const std::string long2549 = Pattern(2549);
    const std::string long2550 = Pattern(2550);
    const std::string long2600 = Pattern(2600);
    // Also right for 2549 letters before "\r\r\n": the first CR belongs to the text but would be
    // its 2550th byte, so it is lost. With 2548 letters the same CR is the 2549th byte and stays.
    const std::string cut = long2549;  // what a longer line keeps
    return {
        {"empty file", "", {kPastEnd}},
        {"only LF", "\n", {{"", false, false, 1}, kPastEnd}},
        {"two empty lines", "\n\n", {{"", false, false, 1}, {"", false, false, 2}, kPastEnd}},
        {"last line with LF",
         "abc\nde\n",
         {{"abc", false, false, 4}, {"de", false, false, 7}, kPastEnd}},
        {"last line without LF",
         "abc\nde",
         {{"abc", false, false, 4}, {"de", true, false, 6}, kPastEnd}},
        {"CR LF", "ab\r\ncd\r\n", {{"ab", false, false, 4}, {"cd", false, false, 8}, kPastEnd}},
        {"CR LF alone", "\r\nx", {{"", false, false, 2}, {"x", true, false, 3}, kPastEnd}},
        {"lone CR inside", "a\rb\n", {{"a\rb", false, false, 4}, kPastEnd}},
        {"CR CR LF", "ab\r\r\n", {{"ab\r", false, false, 5}, kPastEnd}},
        {"CR at end of file", "ab\r", {{"ab\r", true, false, 3}, kPastEnd}},
        {"NUL inside",
         std::string("ab\0cd\nx\n", 8),
         {{std::string("ab\0cd", 5), false, false, 6}, {"x", false, false, 8}, kPastEnd}},
        {"2549 bytes",
         long2549 + "\nz\n",
         {{long2549, false, false, 2550}, {"z", false, false, 2552}, kPastEnd}},
        {"2549 bytes CR LF",
         long2549 + "\r\nz",
         {{long2549, false, false, 2551}, {"z", true, false, 2552}, kPastEnd}},
        {"2549 bytes CR CR LF",
         long2549 + "\r\r\nz\n",
         {{cut, false, false, 2552}, {"z", false, false, 2554}, kPastEnd}},
        {"2548 bytes CR CR LF",
         Pattern(2548) + "\r\r\n",
         {{Pattern(2548) + "\r", false, false, 2551}, kPastEnd}},
        {"2550 bytes",
         long2550 + "\nnext\n",
         {{cut, false, false, 2551}, {"next", false, false, 2556}, kPastEnd}},
        {"2600 bytes CR LF",
         long2600 + "\r\nnext\n",
         {{cut, false, false, 2602}, {"next", false, false, 2607}, kPastEnd}},
        {"two long lines",
         long2600 + "\n" + Pattern(3000, 'A') + "\n",
         {{cut, false, false, 2601}, {Pattern(2549, 'A'), false, false, 5602}, kPastEnd}},
        {"long last line without LF",
         "x\n" + long2600,
         {{"x", false, false, 2}, {cut, true, false, 2602}, kPastEnd}},
        {"read past the end twice", "x\n", {{"x", false, false, 2}, kPastEnd, kPastEnd}},
    };
}

// The parameter is the reader's buffer size in bytes. The expected reads do not depend on it.
class InputStreamTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(InputStreamTable, ReadsEveryLineAsWindowsTextModeWould)
{
    TempDir dir;
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        InputStream stream(GetParam());
        ASSERT_TRUE(stream.Open(dir.Write("in.txt", c.file)));
        // Opening does not look ahead for the end: even the empty file starts with both flags
        // clear, and only the first read sets them.
        EXPECT_FALSE(stream.AtEnd());
        EXPECT_FALSE(stream.Failed());
        EXPECT_EQ(stream.Tell(), 0);
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            SCOPED_TRACE("read " + std::to_string(i + 1));
            ExpectRead(stream, c.reads[i]);
        }
    }
}

// Size 1 parts every CR from its LF, the next sizes move the boundary through the short lines,
// 4096 ends inside the second of the two long lines, and 1 MiB holds each fixture whole.
INSTANTIATE_TEST_SUITE_P(BufferSizes, InputStreamTable,
                         ::testing::Values(1, 2, 3, 7, 64, 4096, std::size_t{1} << 20));

TEST(InputStream, NulEndsTheTextButCountsInTheReturnValue)
{
    TempDir dir;
    InputStream stream;
    ASSERT_TRUE(stream.Open(dir.Write("nul.txt", std::string("ab\0cd\n", 6))));
    std::array<char, kLineBufferSize> line{};
    // The bytes a, b, NUL, c and d are stored and counted. A caller who goes by strlen sees just
    // the first two, so the return value is the one to use for the length.
    EXPECT_EQ(stream.ReadLine(line.data()), 5u);
    EXPECT_EQ(std::strlen(line.data()), 2u);
}

TEST(InputStream, SeekClearsAFailureAndMovesAnywhere)
{
    TempDir dir;
    // Three bytes hold one line of the file, so going back to offset 0 after the second line needs
    // bytes that have left the buffer.
    InputStream stream(3);
    ASSERT_TRUE(stream.Open(dir.Write("in.txt", "ab\ncd\n")));
    ExpectRead(stream, {"ab", false, false, 3});
    ExpectRead(stream, {"cd", false, false, 6});
    ExpectRead(stream, kPastEnd);

    stream.Seek(0);
    EXPECT_FALSE(stream.Failed());
    EXPECT_FALSE(stream.AtEnd());
    EXPECT_EQ(stream.Tell(), 0);
    ExpectRead(stream, {"ab", false, false, 3});

    // Into the middle of a line, as BACK does: the rest of that line comes first.
    stream.Seek(4);
    ExpectRead(stream, {"d", false, false, 6});

    // Seeking past the end of this 6-byte file is no failure. The offset is taken as given, and it
    // is the next read that reports the end.
    stream.Seek(100);
    EXPECT_FALSE(stream.Failed());
    EXPECT_EQ(stream.Tell(), 100);
    ExpectRead(stream, kPastEnd);
}

TEST(InputStream, SeekClearsAtEnd)
{
    TempDir dir;
    InputStream stream;
    ASSERT_TRUE(stream.Open(dir.Write("in.txt", "ab")));
    ExpectRead(stream, {"ab", true, false, 2});
    stream.Seek(0);
    EXPECT_FALSE(stream.AtEnd());
    ExpectRead(stream, {"ab", true, false, 2});
}

TEST(InputStream, RefusedSeeksFail)
{
    TempDir dir;
    InputStream stream;
    // Without a file the seek sets the failure but not the end flag, and the read after it leaves
    // both as they are. That sets this state apart from kPastEnd, where both are set.
    stream.Seek(0);  // no file held
    EXPECT_TRUE(stream.Failed());
    EXPECT_FALSE(stream.AtEnd());
    EXPECT_EQ(stream.Tell(), -1);
    ExpectRead(stream, {"", false, true, -1});

    ASSERT_TRUE(stream.Open(dir.Write("in.txt", "ab\n")));
    // A negative offset is refused, yet the file stays held: the next valid seek clears the
    // failure and reading works again without a new Open.
    stream.Seek(-1);
    EXPECT_TRUE(stream.Failed());
    EXPECT_EQ(stream.Tell(), -1);
    stream.Seek(0);
    ExpectRead(stream, {"ab", false, false, 3});

    stream.Close();
    stream.Seek(0);
    EXPECT_TRUE(stream.Failed());
}

TEST(InputStream, ClearKeepsThePosition)
{
    TempDir dir;
    InputStream stream(2);
    ASSERT_TRUE(stream.Open(dir.Write("in.txt", "ab\ncd")));
    ExpectRead(stream, {"ab", false, false, 3});
    ExpectRead(stream, {"cd", true, false, 5});
    ExpectRead(stream, kPastEnd);
    // The failed read made Tell() return -1, but the position behind it was still 5. Clear drops
    // the flags without moving, so the next read meets the same end and fails again.
    stream.Clear();
    EXPECT_FALSE(stream.AtEnd());
    EXPECT_FALSE(stream.Failed());
    EXPECT_EQ(stream.Tell(), 5);
    ExpectRead(stream, kPastEnd);
}

TEST(InputStream, OpensOnlyRegularFiles)
{
    TempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer held open keeps even a blocking open or read of the FIFO from hanging the test.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::filesystem::create_directory(dir.Path("folder"));

    const std::string good = dir.Write("good.txt", "first\n");
    // None of these is a regular file that exists. /dev/zero matters in particular: it gives NUL
    // bytes without end, so a reader that accepted it would never find a line end.
    for (const std::string& path :
         {dir.Path("missing.txt"), dir.Path("folder"), fifo, std::string("/dev/null"),
          std::string("/dev/zero"), std::string("")}) {
        SCOPED_TRACE(path);
        InputStream stream;
        EXPECT_FALSE(stream.Open(path));
        EXPECT_FALSE(stream.IsOpen());
        EXPECT_TRUE(stream.Failed());
        // A refused open leaves the stream ready for the next one.
        ASSERT_TRUE(stream.Open(good));
        EXPECT_FALSE(stream.Failed());
        ExpectRead(stream, {"first", false, false, 6});
    }
    ::close(writer);
}

TEST(InputStream, OpenWhileHoldingAFileFailsAndKeepsIt)
{
    TempDir dir;
    const std::string first = dir.Write("first.txt", "one\ntwo\n");
    const std::string second = dir.Write("second.txt", "other\n");
    InputStream stream;
    ASSERT_TRUE(stream.Open(first));
    ExpectRead(stream, {"one", false, false, 4});
    // The refused Open sets the failure flag but touches neither the held file nor its position.
    // Once Clear has run, reading goes on at offset 4 with "two".
    EXPECT_FALSE(stream.Open(second));
    EXPECT_TRUE(stream.Failed());
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_TRUE(stream.HoldsSameFileAs(first));
    stream.Clear();
    ExpectRead(stream, {"two", false, false, 8});

    // After a close, the next open starts afresh at offset 0, whatever the flags were.
    ExpectRead(stream, kPastEnd);
    stream.Close();
    ASSERT_TRUE(stream.Open(second));
    EXPECT_FALSE(stream.AtEnd());
    EXPECT_FALSE(stream.Failed());
    ExpectRead(stream, {"other", false, false, 6});
}

TEST(InputStream, HoldsSameFileAsFollowsLinks)
{
    TempDir dir;
    const std::string file = dir.Write("data.txt", "x\n");
    // The same contents as data.txt on purpose: the comparison must go by the identity of the
    // file, not by its bytes.
    const std::string other = dir.Write("other.txt", "x\n");
    std::filesystem::create_symlink(file, dir.Path("soft"));
    std::filesystem::create_hard_link(file, dir.Path("hard"));
    InputStream stream;
    // With no file held the answer is false, even for a path that exists.
    EXPECT_FALSE(stream.HoldsSameFileAs(file));
    ASSERT_TRUE(stream.Open(dir.Path("soft")));
    EXPECT_TRUE(stream.HoldsSameFileAs(file));
    EXPECT_TRUE(stream.HoldsSameFileAs(dir.Path("hard")));
    EXPECT_TRUE(stream.HoldsSameFileAs(dir.Path(".") + "/data.txt"));
    EXPECT_FALSE(stream.HoldsSameFileAs(other));
    EXPECT_FALSE(stream.HoldsSameFileAs(dir.Path("missing")));
}

TEST(InputStream, OffsetsBeyond4GiB)
{
    TempDir dir;
    const std::string path = dir.Path("sparse.txt");
    // A hole of NUL bytes up to past 2^32, then a few lines; the hole costs no disk space.
    const std::int64_t base = (std::int64_t{1} << 32) + 50;
    const std::string tail = "\nab\r\ncd\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Extends the empty file to `base` bytes without writing them. The tail then goes exactly to
    // `base`, so its first LF ends the line of NUL bytes.
    ASSERT_EQ(::ftruncate(fd, base), 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), base), static_cast<ssize_t>(tail.size()));
    ::close(fd);
    const std::int64_t size = base + static_cast<std::int64_t>(tail.size());

    for (std::size_t bufferSize : {std::size_t{3}, std::size_t{1} << 20}) {
        SCOPED_TRACE(bufferSize);
        InputStream stream(bufferSize);
        ASSERT_TRUE(stream.Open(path));
        // Cut to 32 bits, this offset would be 47, inside the hole. From the right place the read
        // takes three NULs and the LF at `base`, which gives base + 1; "ab\r\n" then ends at base
        // + 5 and "cd\n" at base + 8, the file size.
        stream.Seek(base - 3);
        EXPECT_EQ(stream.Tell(), base - 3);
        ExpectRead(stream, {std::string(3, '\0'), false, false, base + 1});
        ExpectRead(stream, {"ab", false, false, base + 5});
        ExpectRead(stream, {"cd", false, false, size});
        ExpectRead(stream, kPastEnd);
        stream.Seek(base + 1);
        ExpectRead(stream, {"ab", false, false, base + 5});
    }
}

// Line ends found by a scan over the bulk interface, the way a search walks the buffer; every
// byte skipped is appended to `seen`.
std::vector<std::int64_t> LineEndsByBulk(InputStream& stream, std::string& seen)
{
    std::vector<std::int64_t> ends;
    // True while bytes have been skipped since the last LF. Without it a last line that has no LF
    // would be missing from the result.
    bool inLine = false;
    for (;;) {
        const std::string_view view = stream.Buffered();
        // An empty view means the end of the file, not merely a drained buffer: Buffered fetches
        // more bytes once the earlier ones are skipped.
        if (view.empty())
            break;
        const std::size_t lf = view.find('\n');
        if (lf != std::string_view::npos) {
            // The bytes are copied before Skip, while the view still stands for what lies at the
            // current position. Tell is asked after Skip, so it gives the offset behind the LF.
            seen.append(view.substr(0, lf + 1));
            stream.Skip(lf + 1);
            ends.push_back(stream.Tell());
            inLine = false;
            continue;
        }
        // No line end buffered: these bytes belong to the line being scanned.
        seen.append(view);
        stream.Skip(view.size());
        inLine = true;
    }
    // For "ab\r\ncd\n\nlast" the loop records 4, 7 and 8, and this adds 12 for "last".
    if (inLine)
        ends.push_back(stream.Tell());
    return ends;
}

std::vector<std::int64_t> LineEndsByReadLine(InputStream& stream)
{
    std::vector<std::int64_t> ends;
    std::array<char, kLineBufferSize> line;
    for (;;) {
        stream.ReadLine(line.data());
        // Failed and not AtEnd ends the loop: a last line without LF sets AtEnd though it was
        // read, and its end must still be recorded. The test comes before Tell, which would give
        // -1 here.
        if (stream.Failed())
            return ends;
        ends.push_back(stream.Tell());
    }
}

TEST(InputStream, BulkScanAgreesWithReadLine)
{
    TempDir dir;
    const std::vector<std::string> files = {"",
                                            "\n",
                                            "ab\r\ncd\n\nlast",
                                            "x\n" + Pattern(2600) + "\r\ny\n",
                                            Pattern(5000),
                                            std::string("a\0b\r\r\n\r", 7)};
    for (const std::string& file : files) {
        const std::string path = dir.Write("in.txt", file);
        for (std::size_t bufferSize : {1u, 2u, 3u, 7u, 64u, 4096u}) {
            SCOPED_TRACE("file of " + std::to_string(file.size()) + " bytes, buffer " +
                         std::to_string(bufferSize));
            // Two streams on the same file, each with its own position, so the two scans cannot
            // disturb each other whichever runs first.
            InputStream byLine(bufferSize), byBulk(bufferSize);
            ASSERT_TRUE(byLine.Open(path));
            ASSERT_TRUE(byBulk.Open(path));
            std::string seen;
            EXPECT_EQ(LineEndsByBulk(byBulk, seen), LineEndsByReadLine(byLine));
            // Matching line ends alone would not show lost or repeated bytes. This also proves
            // that the bulk view hands out the CRs that ReadLine drops.
            EXPECT_EQ(seen, file);
            EXPECT_TRUE(byBulk.AtEnd());
            // Here the interfaces differ: running out of bytes through Buffered sets AtEnd alone,
            // whereas a ReadLine that finds nothing also sets Failed.
            EXPECT_FALSE(byBulk.Failed());
        }
    }
}

TEST(InputStream, ReadLineGoesOnWhereSkipLeft)
{
    TempDir dir;
    InputStream stream(4);
    ASSERT_TRUE(stream.Open(dir.Write("in.txt", "ab\r\ncd\nef\n")));
    std::string_view view = stream.Buffered();
    ASSERT_EQ(view, "ab\r\n");
    stream.Skip(4);
    EXPECT_EQ(stream.Tell(), 4);
    ExpectRead(stream, {"cd", false, false, 7});
    view = stream.Buffered();
    ASSERT_FALSE(view.empty());
    // Only the first byte is checked, as the amount buffered depends on how the reader last filled
    // its buffer. Looking at the view consumes nothing, so the next ReadLine still gives the whole
    // "ef".
    EXPECT_EQ(view[0], 'e');
    ExpectRead(stream, {"ef", false, false, 10});
    // This call has to come before the AtEnd check: "ef" ended with a LF, so it is the attempt to
    // get more bytes that finds the end.
    EXPECT_TRUE(stream.Buffered().empty());
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_FALSE(stream.Failed());
}

TEST(OutputStream, WritesFlushesAndCloses)
{
    TempDir dir;
    const std::string path = dir.Write("out.txt", "old contents to be emptied\n");
    // Each round opens the same path again and so must empty what the last one left. "CDEF" just
    // fills the 4-byte buffer, the pattern overflows it, and 1 MiB keeps the text back until
    // Flush.
    for (std::size_t bufferSize : {std::size_t{1}, std::size_t{4}, std::size_t{1} << 20}) {
        SCOPED_TRACE(bufferSize);
        OutputStream out(bufferSize);
        ASSERT_TRUE(out.Open(path));
        EXPECT_TRUE(out.IsOpen());
        out.Write("CDEF");
        out.Write("\n");
        out.Write(Pattern(100));
        EXPECT_TRUE(out.Flush());
        EXPECT_EQ(WrittenSoFar(out, path), "CDEF\n" + Pattern(100));
        out.Write("\x82\xa0\n");  // あ
        // Close must write out what came after the last Flush. The block below asks the same of
        // the destructor, with neither Flush nor Close called.
        out.Close();
        EXPECT_FALSE(out.IsOpen());
        EXPECT_FALSE(out.Failed());
        EXPECT_EQ(ReadFileBytes(path), "CDEF\n" + Pattern(100) + "\x82\xa0\n");
    }
    {
        OutputStream out;
        ASSERT_TRUE(out.Open(path));
        out.Write("last\n");
    }  // destroyed holding the file
    EXPECT_EQ(ReadFileBytes(path), "last\n");
}

TEST(OutputStream, FailedWriteIsReported)
{
    for (std::size_t bufferSize : {std::size_t{1}, std::size_t{1} << 20}) {
        SCOPED_TRACE(bufferSize);
        OutputStream out(bufferSize);
        // On Linux this device opens normally and refuses each write as if the disk were full.
        // With the large buffer the error can come to light only when Flush hands the bytes on;
        // with one byte it can strike earlier, and Flush must still report it.
        ASSERT_TRUE(out.Open("/dev/full"));
        out.Write("record\n");
        out.Write("another\n");
        EXPECT_FALSE(out.Flush());
        EXPECT_TRUE(out.Failed());
        // The failure sticks: neither a further write nor Close clears it, so a caller may check
        // once at the end.
        out.Write("x");
        EXPECT_FALSE(out.Flush());
        out.Close();
        EXPECT_TRUE(out.Failed());
    }
}

TEST(OutputStream, RefusedOpens)
{
    TempDir dir;
    std::filesystem::create_directory(dir.Path("folder"));
    for (const std::string& path : {dir.Path("folder"), dir.Path("missing/out.txt")}) {
        SCOPED_TRACE(path);
        OutputStream out;
        EXPECT_FALSE(out.Open(path));
        EXPECT_TRUE(out.Failed());
        EXPECT_FALSE(out.IsOpen());
        // A write with no file held is harmless to the caller but must not wipe out the failure of
        // the Open.
        out.Write("x");
        EXPECT_TRUE(out.Failed());
        // A later open that succeeds starts without the failure.
        ASSERT_TRUE(out.Open(dir.Path("good.txt")));
        EXPECT_FALSE(out.Failed());
    }

    // Opening while holding a file fails, leaves the held file alone and creates nothing.
    OutputStream out;
    ASSERT_TRUE(out.Open(dir.Path("first.txt")));
    out.Write("kept\n");
    EXPECT_FALSE(out.Open(dir.Path("second.txt")));
    EXPECT_TRUE(out.Failed());
    EXPECT_TRUE(out.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(dir.Path("second.txt")));
    // Clear lets writing go on in the file still held, right behind "kept\n".
    out.Clear();
    out.Write("more\n");
    out.Close();
    EXPECT_EQ(ReadFileBytes(dir.Path("first.txt")), "kept\nmore\n");
}

TEST(BackTarget, OneAndAHalfLinesBackTruncatedTowardZero)
{
    // The target is lineStart - 1.5 * lineBytes, with the fraction dropped only at the end: 7 -
    // 4.5 = 2.5 gives 2, while cutting 4.5 to 4 first would give 3. Below zero the cut goes
    // upward, so -3.5 gives -3 and not -4. After a failed read Tell() is -1, hence the negative
    // lengths: -1 - 5 = -6 leads to 5 + 9 = 14.
    struct Row {
        std::int64_t lineStart, lineBytes, target;
    };
    const std::int64_t big = std::int64_t{1} << 40;
    const Row rows[] = {
        {100, 10, 85},
        {7, 3, 2},    // 2.5
        {3, 1, 1},    // 1.5
        {10, 7, 0},   // -0.5
        {10, 9, -3},  // -3.5
        {0, 0, 0},
        {0, -1, 1},   // after a failed first read
        {5, -6, 14},  // after a failed read at offset 5
        {big, 1 << 20, big - (3 << 19)},
        {(std::int64_t{1} << 33) + 1, 1, (std::int64_t{1} << 33) - 1},  // 2^33 - 0.5
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.lineStart) + ", " + std::to_string(row.lineBytes));
        EXPECT_EQ(document::BackTarget(row.lineStart, row.lineBytes), row.target);
    }
}

}  // namespace
