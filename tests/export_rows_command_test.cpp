// File > Save as rows on the scripted user interface: the file being read is refused as the
// output by any name, as File > Save refuses it.
#include <filesystem>

#include <unistd.h>

#include "command_fixture.h"

namespace {

constexpr const char* kAll = "すべてのデータを書き出します";
constexpr const char* kConfirm = "選択したfileで書き出します";
constexpr const char* kBeingRead = "読み込み中のFileには書き出せません。";
const std::string kLines = "L01 AB\nL02 AB\nL03 cd\n";

class ExportRowsTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        SetField(1, "1", "3");
        SetField(2, "5", "2");
        SetRanks({"2", "1"});
        SetMemo(Control::Memo8, "+");
    }

    void SaveRows(std::vector<std::string> fieldNames = {})
    {
        exporting::RowFormat format;
        format.fieldNames = std::move(fieldNames);
        format.utf8 = false;  // the bytes as they are: no codes needed without Qt
        format.header = true;
        Run([&] { form.SaveRowsClick(format); });
    }
};

TEST_F(ExportRowsTest, TheFileBeingReadIsNeverTheOutput)
{
    const std::string in = WriteFile("in.txt", kLines);
    const std::string symlink = PathIn("link.txt"), hardLink = PathIn("hard.txt");
    std::filesystem::create_symlink(in, symlink);
    std::filesystem::create_hard_link(in, hardLink);
    const std::string dir = std::filesystem::path(in).parent_path().string();
    for (const std::string& out : {in, symlink, hardLink, dir + "/./in.txt"}) {
        SCOPED_TRACE(out);
        Open(in);
        ExpectPrompt(kAll, "書き出し確認", kIdYes);
        ExpectSaveChoice(out);
        ExpectPrompt(kBeingRead, "エラー");
        SaveRows();
        EXPECT_EQ(ReadFile(in), kLines);
        EXPECT_FALSE(form.OutputStream.IsOpen());
    }

    // A new name that has become a link to the input by the time the output is opened.
    const std::string race = PathIn("race.csv");
    Open(in);
    ExpectPrompt(kAll, "書き出し確認", kIdYes);
    ExpectSaveChoice(race);
    ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    ExpectPrompt(kBeingRead, "エラー");
    ui.onBusy = [&] { ASSERT_EQ(::symlink(in.c_str(), race.c_str()), 0); };
    SaveRows();
    EXPECT_EQ(ReadFile(in), kLines);
    EXPECT_FALSE(form.OutputStream.IsOpen());
}

TEST_F(ExportRowsTest, TheHeaderNamesTheFieldsByTheirNamesWhereGiven)
{
    const std::string in = WriteFile("in.txt", kLines);
    const struct {
        std::vector<std::string> names;
        const char* header;
    } cases[] = {
        {{}, "No2,No1\n"},
        {{"\x94\xd4\x8d\x86"}, "No2,\x94\xd4\x8d\x86\n"},  // No1 番号
        {{"", "a,b"}, "\"a,b\",No1\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string out = PathIn("out" + std::to_string(++n) + ".csv");
        Open(in);
        ExpectPrompt(kAll, "書き出し確認", kIdYes);
        ExpectSaveChoice(out);
        ExpectPrompt(kConfirm, "FILE選択", kIdYes);
        ExpectPrompt("File出力完了。", "書き出し");
        SaveRows(c.names);
        EXPECT_EQ(ReadFile(out).substr(0, std::string(c.header).size()), c.header);
    }
}

}  // namespace
