// SEARCH, SNext and File > Save over an input whose reads fail partway, or that gets shorter
// while it is scanned: each ends as a read error, never as "not found" or a finished export,
// and an export keeps exactly the records of a prefix of the file.
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "cold_streams.h"
#include "command_fixture.h"
#include "temp_files.h"

namespace {

constexpr const char* kReadError = "読み込みエラーが発生しました";
// Past the reader's first buffer of 1 MiB, so that the reads after File > Open meet it.
constexpr std::int64_t kLines = 300000;
constexpr std::int64_t kLineBytes = 12;  // "L000001 ab\r\n"
// On a line's end: a chunk cut there looks like one that ends the file.
constexpr std::int64_t kFaultAt = 166666 * 12;

// "YY" stands in the first and the last line, "AB" in lines 11, 21, 31 ...
std::string Input()
{
    std::string bytes;
    for (std::int64_t n = 1; n <= kLines; ++n) {
        char line[16];
        const char* mark = n == 1 || n == kLines ? "YY" : n % 10 == 1 ? "AB" : "ab";
        std::snprintf(line, sizeof line, "L%06lld %s\r\n", static_cast<long long>(n), mark);
        bytes += line;
    }
    return bytes;
}

struct Way {
    const char* name;
    search::ScanOptions options;
};

std::vector<Way> Ways()
{
    search::ScanOptions plain;
    plain.fast = false;
    search::ScanOptions workers;
    workers.workers = 3;
    workers.chunkBytes = 4096;
    workers.mapFile = false;
    search::ScanOptions one = workers;
    one.workers = 1;
    return {{"plain loop", plain},
            {"three workers", workers},
            {"one worker", one},
            {"cold, one stream then three", TakenAsCold(workers, ColdChoice::OneThenSeveral)}};
}

enum class Fault {
    Eio,
    Shrinks,
    // The file is cut at kFaultAt for one read that meets its end there, then restored: the
    // reads after it are whole again.
    CutAndRestored,
};

class ReadFaultTest : public CommandTest, public ::testing::WithParamInterface<Fault> {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        in_ = WriteFile("in.txt", Input());
        SetField(1, "1", "7");
        SetRanks({"1"});
    }

    // From the first read at or past kFaultAt on: reads there fail with EIO, or the file is
    // cut to kFaultAt bytes as another program might cut it.
    void Arm()
    {
        const std::string path = in_;
        const Fault fault = GetParam();
        inputs.changedOnPurpose = fault == Fault::Shrinks;
        auto restored = std::make_shared<std::atomic<bool>>(false);
        form.InputStream.SetReadCall(
            [path, fault, restored](int fd, void* into, std::size_t size, off_t offset) -> ssize_t {
                if (fault == Fault::CutAndRestored && !*restored) {
                    if (offset >= kFaultAt) {
                        *restored = true;
                        return 0;
                    }
                    size = std::min<std::size_t>(size, std::size_t(kFaultAt - offset));
                }
                if (fault == Fault::CutAndRestored)
                    return ::pread(fd, into, size, offset);
                if (fault == Fault::Shrinks) {
                    if (offset + off_t(size) > kFaultAt)
                        (void)::truncate(path.c_str(), kFaultAt);
                    return ::pread(fd, into, size, offset);
                }
                if (offset >= kFaultAt) {
                    errno = EIO;
                    return -1;
                }
                return ::pread(fd, into, std::min<std::size_t>(size, kFaultAt - offset), offset);
            });
    }

    // The input as it was made, opened, and the fault armed.
    void Fresh(const Way& way)
    {
        form.InputStream.SetReadCall({});
        in_ = WriteFile("in.txt", Input());
        form.SetScanOptions(way.options);
        Open(in_);
        Arm();
    }

    // SEARCH anywhere in the line, ending on the prompt `then` when it is given.
    void Search(const std::string& text, const char* then = nullptr, const char* caption = "")
    {
        SetEdit(Control::SeeEdit, text);
        ExpectPrompt("検索文字の位置長さは無視されます。", "検索文字", kIdYes);
        if (then)
            ExpectPrompt(then, caption);
        Run(&form::TForm1::Button4Click);
    }

    std::string in_;
};

TEST_P(ReadFaultTest, SearchAndSNextReportTheReadErrorNotTheEnd)
{
    for (const Way& way : Ways()) {
        SCOPED_TRACE(way.name);
        Fresh(way);
        // No line before the fault holds it.
        Search("ZZ", kReadError, "エラー");
        EXPECT_FALSE(probe.SearchHit());

        // SNext from line 1 on to the other YY, past the fault.
        Fresh(way);
        Search("YY");
        ASSERT_TRUE(probe.SearchHit());
        EXPECT_EQ(Shown(Control::Memo6), "1");
        ExpectPrompt(kReadError, "エラー");
        Run(&form::TForm1::Button5Click);
        EXPECT_FALSE(probe.SearchHit());
    }
}

TEST_P(ReadFaultTest, AnExportStopsWhereTheReadingDidAndKeepsItsRecords)
{
    std::string all;  // the records of every line, from the plain loop over the whole file
    for (std::int64_t n = 11; n < kLines; n += 10) {
        char record[16];
        std::snprintf(record, sizeof record, "L%06lld", static_cast<long long>(n));
        all += std::string(record) + "\n";
    }
    const std::string before = Input();
    for (const Way& way : Ways()) {
        SCOPED_TRACE(way.name);
        Fresh(way);
        SetEdit(Control::SeeEdit, "AB");
        SetMemo(Control::Memo8, "+");
        const std::string out = PathIn("out.txt");
        std::filesystem::remove(out);
        ExpectPrompt("すべてのデータを書き出します", "書き出し確認", kIdYes);
        ExpectSaveChoice(out);
        ExpectPrompt("選択したfileで書き出します", "FILE選択", kIdYes);
        ExpectPrompt(kReadError, "エラー");
        Run(&form::TForm1::Save1Click);

        // Whole records of the lines before the fault, and none of the lines after it.
        const std::string written = ReadFile(out);
        EXPECT_GT(written.size(), all.size() / 3);
        EXPECT_LT(written.size(), all.size());
        EXPECT_EQ(written, all.substr(0, written.size()));
        EXPECT_TRUE(written.empty() || written.back() == '\n');
        const std::int64_t lastRead = std::stoll(Shown(Control::Memo4));
        // Workers may meet a cut file first in the chunk after the cut.
        EXPECT_LE(lastRead * kLineBytes, kFaultAt + 4096 + kLineBytes);
        EXPECT_EQ(std::stoll(Shown(Control::Memo5)),
                  std::int64_t(std::count(written.begin(), written.end(), '\n')));
        if (GetParam() == Fault::Eio) {
            EXPECT_EQ(ReadFile(in_), before);
        }
        EXPECT_TRUE(std::filesystem::exists(out));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadFaultTest,
                         ::testing::Values(Fault::Eio, Fault::Shrinks, Fault::CutAndRestored),
                         [](const auto& param) {
                             switch (param.param) {
                             case Fault::Eio: return "ReadFails";
                             case Fault::Shrinks: return "FileShrinks";
                             default: return "FileCutAndRestored";
                             }
                         });

}  // namespace
