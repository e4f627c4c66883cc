// The commands on the scripted user interface: no window, no QApplication.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "form/tform1.h"
#include "scripted_ui.h"
#include "temp_files.h"

namespace {

using form::Control;

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override { form.Initialise(); }

    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    QTemporaryDir dir;
    ScriptedUi ui;
    form::TForm1 form{ui};
};

}  // namespace

namespace {

// The output path becomes a link to the input while the last prompt is showing: the open
// notices, refuses with the same prompt as the early check, and the input keeps every byte.
TEST_F(CommandTest, OutputTurnedIntoALinkToTheInputWhileAskingIsRefused)
{
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symlink");
        const std::string input = WriteFile("in.txt", "L01 AB\nL02 AB\nL03 AB\n");
        const std::string race = WriteFile("dummy", "") + (hard ? ".hard" : ".sym");
        ui.openChoice = [&] { return input; };
        ui.saveChoice = [&] { return race; };
        ui.SetCell(1, 1, "1");
        ui.SetCell(2, 1, "3");
        ui.SetText(form::JoinEdit(1), "1");
        form.Open1Click();
        ui.prompts.clear();
        ui.answer = [&](const ScriptedUi::Prompted& p) {
            if (p.text == "選択したfileで書き出します") {
                if (hard)
                    EXPECT_EQ(::link(input.c_str(), race.c_str()), 0);
                else
                    EXPECT_EQ(::symlink(input.c_str(), race.c_str()), 0);
            }
            return p.buttons == form::Buttons::YesNo ? form::kIdYes : form::kIdOk;
        };
        form.Save1Click();
        ASSERT_FALSE(ui.prompts.empty());
        EXPECT_EQ(ui.prompts.back().text, "読み込み中のFileには書き出せません。");
        EXPECT_EQ(ui.prompts.back().caption, "エラー");
        EXPECT_EQ(ReadFileBytes(input), "L01 AB\nL02 AB\nL03 AB\n");
        EXPECT_FALSE(form.OutputStream.IsOpen());
        ::unlink(race.c_str());
    }
}

}  // namespace

namespace {

// The input opened through an overlay (another st_dev, the same inode, size and time) or a bind
// mount, and the output chosen as the same file in the lower folder: refused, input unchanged.
// Runs in a child with a mount namespace of its own; skipped where mounting is not allowed.
TEST(SameFileThroughMounts, IsRefused)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    for (const char* kind : {"overlay", "bind"}) {
        SCOPED_TRACE(kind);
        const std::string lower = root + "/" + kind + "-lower",
                          upper = root + "/" + kind + "-upper", work = root + "/" + kind + "-work",
                          merged = root + "/" + kind + "-m";
        for (const std::string& d : {lower, upper, work, merged})
            ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
        const std::string bytes = "L01 AB\nL02 AB\n";
        std::ofstream(lower + "/in.txt", std::ios::binary) << bytes;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(77);
            const std::string options =
                "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
            const int mounted =
                std::string(kind) == "overlay"
                    ? ::mount("overlay", merged.c_str(), "overlay", 0, options.c_str())
                    : ::mount(lower.c_str(), merged.c_str(), nullptr, MS_BIND, nullptr);
            if (mounted != 0)
                ::_exit(77);
            ScriptedUi ui;
            form::TForm1 form(ui);
            form.Initialise();
            ui.SetCell(1, 1, "1");
            ui.SetCell(2, 1, "3");
            ui.SetText(form::JoinEdit(1), "1");
            ui.openChoice = [&] { return merged + "/in.txt"; };
            ui.saveChoice = [&] { return lower + "/in.txt"; };
            form.Open1Click();
            form.Save1Click();
            const bool refused = !ui.prompts.empty() &&
                                 ui.prompts.back().text == "読み込み中のFileには書き出せません。";
            ::_exit(refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "mounting is not allowed here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the output was accepted";
        std::ifstream in(lower + "/in.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    }
}

// A `cp -p` copy of the input on a second tmpfs: the first file on each takes the same inode
// number, and the copy has the input's size and time. It is another file, and written to.
TEST(SameFileThroughMounts, ACopyOnAnotherTmpfsIsWritten)
{
    QTemporaryDir dir;
    const std::string a = dir.filePath("a").toStdString(), b = dir.filePath("b").toStdString();
    ASSERT_EQ(::mkdir(a.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(b.c_str(), 0755), 0);
    const std::string bytes = "L01 AB\nL02 AB\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", a.c_str(), "tmpfs", 0, "size=1m") != 0 ||
            ::mount("tmpfs", b.c_str(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(77);
        const std::string input = a + "/in.txt", copy = b + "/in.txt";
        std::ofstream(input, std::ios::binary) << bytes;
        if (std::system(("cp -p " + input + " " + copy).c_str()) != 0)
            ::_exit(78);
        struct stat one {
        }, other{};
        if (::stat(input.c_str(), &one) != 0 || ::stat(copy.c_str(), &other) != 0 ||
            one.st_ino != other.st_ino)
            ::_exit(79);  // nothing to show on this kernel
        ScriptedUi ui;
        form::TForm1 form(ui);
        form.Initialise();
        ui.SetCell(1, 1, "1");
        ui.SetCell(2, 1, "3");
        ui.SetText(form::JoinEdit(1), "1");
        ui.openChoice = [&] { return input; };
        ui.saveChoice = [&] { return copy; };
        form.Open1Click();
        form.Save1Click();
        std::ifstream in(input, std::ios::binary), out(copy, std::ios::binary);
        const bool written = !ui.prompts.empty() && ui.prompts.back().text == "File出力完了。" &&
                             std::string(std::istreambuf_iterator<char>(out), {}) == "L01\nL02\n" &&
                             std::string(std::istreambuf_iterator<char>(in), {}) == bytes;
        ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "mounting is not allowed here";
    if (WEXITSTATUS(status) == 79)
        GTEST_SKIP() << "the two tmpfs mounts gave their first files different inode numbers";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy was refused, or the input changed";
}

}  // namespace

namespace {

// 16-byte records under a file-size limit of exactly 1 MiB: the write error is reported and the
// file ends on a whole record with its line end, whichever of the stream's buffers failed.
TEST(FileSizeLimit, ExportEndsOnAWholeRecord)
{
    QTemporaryDir dir;
    const std::string input = dir.filePath("in.txt").toStdString();
    const std::string output = dir.filePath("out.txt").toStdString();
    {
        std::ofstream out(input, std::ios::binary);
        char line[32];
        for (int n = 1; n <= 70000; ++n) {
            std::snprintf(line, sizeof line, "%015d\n", n);
            out << line;
        }
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        ScriptedUi ui;
        form::TForm1 form(ui);
        form.Initialise();
        ui.SetCell(1, 1, "1");
        ui.SetCell(2, 1, "15");
        ui.SetText(form::JoinEdit(1), "1");
        ui.openChoice = [&] { return input; };
        ui.saveChoice = [&] { return output; };
        form.Open1Click();
        form.Save1Click();
        const bool reported = ui.prompts.back().text == "書き込みエラーが発生しました。";
        // 65536 records fit; the next one is the first that failed.
        const bool counters =
            ui.Text(form::Control::Memo4) == "65537" && ui.Text(form::Control::Memo5) == "65537";
        ::_exit(reported && counters ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no write error reported, or wrong counters";
    std::ifstream in(output, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(bytes.size(), std::size_t{1} << 20);
    EXPECT_EQ(bytes.back(), '\n');
    EXPECT_EQ(bytes.substr(bytes.size() - 16), "000000000065536\n");
}

}  // namespace
