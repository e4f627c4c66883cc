// The commands on the scripted user interface: no window, no QApplication.
#include <fstream>
#include <sstream>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "form/tform1.h"
#include "scripted_ui.h"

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
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    QTemporaryDir dir;
    ScriptedUi ui;
    form::TForm1 form{ui};
};

// A file stream with no file meets an end at once: SNext after a refused File > Open says the
// data has ended and rewinds, instead of stopping on an empty line past the last one.
TEST_F(CommandTest, SNextAfterARefusedOpenReachesTheEnd)
{
    const std::string path = WriteFile("in.txt", "A1\nA2\n");
    ui.openChoice = [&] { return path; };
    ui.SetCell(1, 1, "1");
    ui.SetCell(2, 1, "2");
    form.Open1Click();
    ui.SetText(Control::SeeEdit, "A");
    ui.SetText(Control::Memo9, "1");
    ui.SetText(Control::Memo11, "1");
    form.Button4Click();
    ASSERT_TRUE(form.SearchHit);
    // A folder is refused; the stream is closed and cleared.
    ui.openChoice = [&] { return dir.path().toStdString(); };
    form.Open1Click();
    ui.SetText(Control::SeeEdit, "");
    ui.prompts.clear();
    form.Button5Click();
    ASSERT_EQ(ui.prompts.size(), 1u);
    EXPECT_EQ(ui.prompts[0].text, "最後のデータに到達しました。");
    EXPECT_FALSE(form.SearchHit);
    EXPECT_EQ(form.LineNo, 0);
}

}  // namespace
