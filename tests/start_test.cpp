// The window started with a file, as a file manager's "Open with" starts it.
#include <unistd.h>

#include <QApplication>
#include <QDir>

#include "window_fixture.h"

#include "app/command_line.h"

namespace {

class StartTest : public WindowTest {
protected:
    // What main() does with these arguments, run from `folder`.
    std::optional<std::string> Start(const std::string& folder, std::vector<std::string> args)
    {
        const QString before = QDir::currentPath();
        EXPECT_TRUE(QDir::setCurrent(QString::fromStdString(folder)));
        std::vector<char*> argv{const_cast<char*>("kelvad")};
        for (std::string& arg : args)
            argv.push_back(arg.data());
        const app::CommandLine given =
            app::ReadCommandLine(static_cast<int>(argv.size()), argv.data());
        QDir::setCurrent(before);
        EXPECT_FALSE(given.exitStatus);
        if (given.file)
            app::OpenOnStart(*form, *given.file);
        return given.file;
    }
};

TEST_F(StartTest, AFileGivenIsOpenedAsADroppedOneOnceTheWindowRuns)
{
    SetField(1, "3", "2");
    const std::string path = WriteFile("in.txt", "ABCDEF\nGHIJ\n");
    inputs.Opened(path);
    const std::string folder = path.substr(0, path.rfind('/'));

    // A name relative to the folder it was started in reads as the dialog's absolute one.
    EXPECT_EQ(Start(folder, {"in.txt"}), path);
    EXPECT_EQ(Shown(form->Memo1), "");  // not before the event loop runs
    ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
    QApplication::processEvents();
    EXPECT_EQ(probe->InputPath(), path);
    EXPECT_EQ(Shown(form->Memo1), "ABCDEF");
    EXPECT_EQ(Shown(form->Memo2), "CD");

    // File > Open asks its own dialog again afterwards (the fixture fails a dialog not asked).
    ExpectOpenChoice(std::nullopt);
    Trigger(form->Open1);
}

TEST_F(StartTest, AnsweredNoTheWindowStaysEmptyAndANameAfterDashDashIsAFile)
{
    const std::string path = WriteFile("-in.txt", "ABC\n");
    const std::string folder = path.substr(0, path.rfind('/'));
    EXPECT_EQ(Start(folder, {"--", "-in.txt"}), path);
    ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdNo);
    QApplication::processEvents();
    EXPECT_EQ(Shown(form->Memo1), "");
    EXPECT_EQ(Shown(form->OpenFil), "");

    EXPECT_EQ(Start(folder, {}), std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(prompts.size(), 1u);
}

}  // namespace
