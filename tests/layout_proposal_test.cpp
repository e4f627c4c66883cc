// The proposed layout against files of known layouts, made here, and examples/sample.txt: the
// share of true field starts found and of proposed starts that are true, printed as a table;
// and files with nothing to propose.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "document/input_stream.h"
#include "index/layout_proposal.h"
#include "temp_files.h"

namespace {

using Rng = std::mt19937;

// One field as the file was really built, to hold proposals against. With position 5 and slack 3,
// proposed starts at bytes 5 to 8 all count as this field.
struct TrueField {
    int position;  // 1-based
    int slack;     // a proposed start up to this many bytes further on is inside its padding
    bool filler;   // blanks only: it may be left out
};

// This and the makers below take the generator's output modulo a range, so no library's own
// distributions come into it. Each maker returns a fixed number of bytes for given arguments.
std::string Digits(Rng& rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char('0' + rng() % 10);
    return s;
}
std::string Upper(Rng& rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char('A' + rng() % 26);
    return s;
}
std::string Lower(Rng& rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char('a' + rng() % 26);
    return s;
}
// A number right-aligned in `width` bytes, leading `pad`s before it.
std::string Padded(Rng& rng, int width, int digits, char pad)
{
    // The lambda gives 10 to the power of `digits`, so the value has 1 to `digits` digits: width
    // 8, 5 digits and pad 0 turn 42 into 00000042. `digits` must not exceed `width`, or the
    // subtraction below wraps around.
    std::string value = std::to_string(rng() % [&] {
        unsigned top = 1;
        for (int i = 0; i < digits; ++i)
            top *= 10;
        return top;
    }());
    return std::string(std::size_t(width) - value.size(), pad) + value;
}
std::string Kanji(Rng& rng, int chars)
{
    std::string s;
    for (int i = 0; i < chars; ++i) {
        // Leads run from 0x89 to 0x97, rows filled with kanji. Trails run from 0x40 to 0xFC
        // without 0x7F, which is no trail byte in CP932: a draw of 63 gives 0x7F and becomes 0x80,
        // a draw of 187 gives 0xFB and becomes 0xFC.
        s += char(0x89 + rng() % 15);
        const int trail = 0x40 + int(rng() % 188);
        s += char(trail >= 0x7F ? trail + 1 : trail);
    }
    return s;
}
std::string Kana(Rng& rng, int chars)
{
    std::string s;
    for (int i = 0; i < chars; ++i) {
        if (rng() % 2) {
            s += "\x82";  // hiragana
            // 83 trails from 0x9F end at 0xF1, the last hiragana.
            s += char(0x9F + rng() % 83);
        } else {
            s += "\x83";  // katakana
            // 86 draws reach 0x95, which the step over 0x7F moves to 0x96, the last katakana.
            const int trail = 0x40 + int(rng() % 86);
            s += char(trail >= 0x7F ? trail + 1 : trail);
        }
    }
    return s;
}
std::string HalfKana(Rng& rng, int n)
{
    std::string s;
    // Single bytes from 0xA6 to 0xDD, between the two ranges of lead bytes, so none of them pairs
    // with the byte after it.
    for (int i = 0; i < n; ++i)
        s += char(0xA6 + rng() % 56);
    return s;
}
std::string FullAlnum(Rng& rng, int chars)
{
    std::string s;
    // Letters only, no digits: the trail runs from 0x60 to 0x79.
    for (int i = 0; i < chars; ++i)
        s += "\x82" + std::string(1, char(0x60 + rng() % 26));  // Ａ to Ｚ
    return s;
}
// Text of 1 to `chars` characters of `make`, padded after it to `chars` with `pad` (two bytes
// for a double-byte text).
std::string Trailing(Rng& rng, int chars, const std::function<std::string(Rng&, int)>& make,
                     const std::string& pad)
{
    // At least one character is used, so the field is not blank in any line. The total width stays
    // constant only if `pad` is as wide as one character of `make`: two bytes for Kanji, one for
    // HalfKana or Lower.
    const int used = 1 + int(rng() % unsigned(chars));
    std::string s = make(rng, used);
    for (int i = used; i < chars; ++i)
        s += pad;
    return s;
}

const std::string kFullBlank = "\x81\x40";  // 全角空白

// A made-up layout: `line` returns one line without its line end, and `fields` must list the
// starts that the widths in `line` add up to.
struct Generated {
    const char* name;
    std::vector<TrueField> fields;
    std::function<std::string(Rng&)> line;
};

std::vector<Generated> Files()
{
    return {
        {"digits, zero- and blank-padded, codes",
         {{1, 0, false}, {5, 3, false}, {13, 3, false}, {20, 0, false}, {25, 0, false}},
         [](Rng& r) {
             // Widths 4, 8, 7, 5 and 6 put the starts at 1, 5, 13, 20 and 25. Five digits in 8
             // bytes, or four in 7, leave at least 3 pads in every line, so a start just after
             // those pads is accepted too: that is the slack of 3.
             return Digits(r, 4) + Padded(r, 8, 5, '0') + Padded(r, 7, 4, ' ') + Upper(r, 5) +
                    Digits(r, 6);
         }},
        {"kanji names padded, kana, digits",
         {{1, 0, false}, {4, 0, false}, {24, 0, false}, {40, 0, false}},
         [](Rng& r) {
             return Upper(r, 3) + Trailing(r, 10, Kanji, kFullBlank) + Kana(r, 8) + Digits(r, 6);
         }},
        {"constant, half-width kana, lower",
         {{1, 0, false},
          {3, 0, false},
          {15, 0, false},
          {20, 0, false},
          {22, 0, false},
          {30, 0, false}},
         [](Rng& r) {
             // Widths 2, 12, 5, 2, 8 and 3. The constants A1 and JP are fields of their own
             // although they do not change from line to line.
             return "A1" + Trailing(r, 12, HalfKana, " ") + Digits(r, 5) + "JP" +
                    Trailing(r, 8, Lower, " ") + Digits(r, 3);
         }},
        // Inside a field: the month's leading 0, and an address whose kanji run on for a varying
        // length before its digits and trailing blanks.
        {"dates, ragged addresses",
         {{1, 0, false}, {5, 0, false}, {13, 0, false}, {33, 0, false}},
         [](Rng& r) {
             const auto month = 1 + r() % 12, day = 1 + r() % 28;
             std::string date = std::to_string(1990 + r() % 30) + (month < 10 ? "0" : "") +
                                std::to_string(month) + (day < 10 ? "0" : "") + std::to_string(day);
             // At most 5 kanji, one digit, the hyphen and two digits make 14 bytes, so the padding
             // to 20 below cannot wrap around.
             std::string address = Kanji(r, 3 + int(r() % 3)) + std::to_string(1 + r() % 9) + "-" +
                                   std::to_string(1 + r() % 30);
             address += std::string(20 - address.size(), ' ');
             return Upper(r, 4) + date + address + Kana(r, 5);
         }},
        {"abutting double-byte kinds",
         {{1, 0, false}, {21, 0, false}, {41, 0, false}, {57, 0, false}, {69, 0, false}},
         [](Rng& r) {
             // Widths 20, 20, 16, 12 and 6. The first four fields are all double-byte and meet
             // without a blank, so only the kind of character tells them apart.
             return Kanji(r, 10) + Kana(r, 10) + FullAlnum(r, 8) +
                    Trailing(r, 6, Kanji, kFullBlank) + Padded(r, 6, 6, ' ');
         }},
    };
}

// 0-based offsets that are the second byte of a double-byte character in `line`.
std::vector<bool> Trails(const std::string& line)
{
    std::vector<bool> trail(line.size() + 1, false);
    // Walks from the start of the line because a byte alone does not tell its role: in 93 8C 8B 9E
    // each of the four could be a lead, and only the pairing marks offsets 1 and 3 as second
    // bytes.
    for (std::size_t p = 0; p < line.size(); ++p) {
        const auto b = static_cast<unsigned char>(line[p]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        if (lead && p + 1 < line.size()) {
            const auto t = static_cast<unsigned char>(line[p + 1]);
            if (t >= 0x40 && t <= 0xFC && t != 0x7F) {
                trail[p + 1] = true;
                // The second byte is stepped over so that it is not taken for a lead itself. A
                // lead without a valid second byte, such as one at the end of a line, counts as a
                // single byte.
                ++p;
            }
        }
    }
    return trail;
}

// found is the share of true fields that were hit, trueShare the share of proposed starts that hit
// one. insideCharacter counts proposed starts, not lines.
struct Score {
    double found = 0, trueShare = 0;
    int insideCharacter = 0;
};

Score Judge(const indexing::Proposal& proposal, const std::vector<TrueField>& truth,
            const std::vector<std::string>& lines)
{
    auto counts = [&](int start, const TrueField& field) {
        return start >= field.position && start <= field.position + field.slack;
    };
    int needed = 0, found = 0, right = 0;
    for (const TrueField& field : truth) {
        // A filler need not be found, but the loop over the proposals below does accept a start on
        // it: proposing a blank column costs nothing and earns nothing in found.
        if (field.filler)
            continue;
        ++needed;
        // Two proposals within one field's slack find it once, while below each of them counts as
        // right.
        for (const auto& proposed : proposal.fields)
            if (counts(proposed.position, field)) {
                ++found;
                break;
            }
    }
    Score score;
    for (const auto& proposed : proposal.fields) {
        for (const TrueField& field : truth)
            if (counts(proposed.position, field)) {
                ++right;
                break;
            }
        // One line in which the start splits a character is enough. Lines too short to reach the
        // start have no say.
        for (const std::string& line : lines)
            if (std::size_t(proposed.position - 1) < line.size() &&
                Trails(line)[std::size_t(proposed.position - 1)]) {
                ++score.insideCharacter;
                break;
            }
    }
    // Without any proposal trueShare is 0 rather than a division by zero, so an empty proposal
    // fails both thresholds.
    score.found = needed ? double(found) / needed : 1;
    score.trueShare = proposal.fields.empty() ? 0 : double(right) / double(proposal.fields.size());
    return score;
}

indexing::Proposal ProposeFile(const std::string& path)
{
    document::InputStream input;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(input.Open(path));
    return indexing::ProposeLayout(input);
}

// Cuts at LF only. A CR stays at the end of its line, and last bytes without an LF still form a
// line, while a final LF adds no empty one.
std::vector<std::string> SplitLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t lf = bytes.find('\n', at);
        if (lf == std::string::npos)
            lf = bytes.size();
        lines.push_back(bytes.substr(at, lf - at));
        at = lf + 1;
    }
    return lines;
}

void Print(const char* name, const Score& score, const indexing::Proposal& proposal)
{
    std::printf("| %-40s | %5.1f%% | %5.1f%% | %d |", name, 100 * score.found,
                100 * score.trueShare, score.insideCharacter);
    for (const auto& field : proposal.fields)
        std::printf(" %d+%d", field.position, field.length);
    std::printf(" |\n");
}

TEST(LayoutProposalTest, FindsTheStartsOfKnownLayouts)
{
    std::printf("| file | true starts found | proposed starts true | inside a character | "
                "proposed |\n");
    TempDir dir;
    for (const Generated& file : Files()) {
        SCOPED_TRACE(file.name);
        // Seeded anew for each file, so adding or moving an entry in Files() leaves the other
        // files' bytes alone.
        Rng rng(7);
        std::string bytes;
        for (int n = 0; n < 2000; ++n)
            bytes += file.line(rng) + (n % 3 == 0 ? "\r\n" : "\n");
        const indexing::Proposal proposal = ProposeFile(dir.Write("known.txt", bytes));
        const Score score = Judge(proposal, file.fields, SplitLines(bytes));
        Print(file.name, score, proposal);
        // The made files have 4 to 6 fields, so 0.9 means all of them: 5 of 6 is only 0.83. By the
        // same sum one false start among six proposals falls below 0.85.
        EXPECT_GE(score.found, 0.9);
        EXPECT_GE(score.trueShare, 0.85);
        EXPECT_EQ(score.insideCharacter, 0);
        for (const auto& field : proposal.fields)
            EXPECT_FALSE(field.reason.empty() || field.kind.empty());
    }
    // The layout README.md's walkthrough gives it, which is bench/gen_data's; the blank at
    // byte 14 is a filler.
    const std::vector<TrueField> sample = {{1, 0, false},   {3, 0, false},  {9, 0, false},
                                           {14, 0, true},   {15, 0, false}, {35, 0, false},
                                           {55, 7, false},  {63, 0, false}, {83, 0, false},
                                           {101, 0, false}, {110, 0, false}};
    // As the generator's own header gives it; the single blanks between fields are fillers.
    const std::vector<TrueField> fixed = {
        {1, 0, false}, {3, 0, false},  {7, 0, false},  {9, 0, false},
        {14, 0, true}, {15, 0, false}, {25, 0, true},  {26, 0, false},
        {34, 0, true}, {35, 0, false}, {55, 0, true},  {56, 0, false},
        {86, 0, true}, {87, 0, false}, {117, 0, true}, {118, 0, false}};
    const std::string genData = dir.Path("gen_data.txt");
    const std::string genFixed = dir.Path("gen_fixed.txt");
    ASSERT_EQ(std::system(
                  (std::string(KELVAD_GEN_DATA) + " " + genData + " 1M --crlf >/dev/null").c_str()),
              0);
    // The script may be absent on a machine. Its file is then not made, and the table below says
    // so instead of the test failing.
    const bool haveFixed = ::access(KELVAD_GEN_FIXED, R_OK) == 0;
    if (haveFixed) {
        ASSERT_EQ(std::system(("python3 " + std::string(KELVAD_GEN_FIXED) + " 1 " + genFixed +
                               " --long-every 500 2>/dev/null")
                                  .c_str()),
                  0);
    }
    // truth refers to the vectors above and is not a copy; both generated files must exist by the
    // time the loop proposes from them.
    const struct {
        const char* name;
        std::string path;
        const std::vector<TrueField>& truth;
    } files[] = {
        {"examples/sample.txt", std::string(KELVAD_SOURCE_DIR) + "/examples/sample.txt", sample},
        {"bench/gen_data, 1 MiB, CR LF", genData, sample},
        {"shared gen_fixed.py, 1 MiB, long lines", genFixed, fixed},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        if (file.path == genFixed && !haveFixed) {
            std::printf("| %-40s | | | | not there: %s |\n", file.name, KELVAD_GEN_FIXED);
            continue;
        }
        const indexing::Proposal proposal = ProposeFile(file.path);
        const Score score = Judge(proposal, file.truth, SplitLines(ReadFileBytes(file.path)));
        Print(file.name, score, proposal);
        // Both layouts have 10 fields besides their fillers, so one may be missed and no more.
        EXPECT_GE(score.found, 0.9);
        EXPECT_GE(score.trueShare, 0.85);
        EXPECT_EQ(score.insideCharacter, 0);
    }
}

TEST(LayoutProposalTest, SamplesSpotsOfALargeFileAsItReadsASmallOne)
{
    TempDir dir;
    Rng rng(3);
    std::string line;
    std::string bytes;
    // Over the size read whole: the spots start inside lines.
    while (bytes.size() < (std::size_t{14} << 20))
        bytes += Digits(rng, 4) + Upper(rng, 5) + Kanji(rng, 6) + Kana(rng, 4) + "\n";
    const indexing::Proposal large = ProposeFile(dir.Write("large.txt", bytes));
    // A line is 4 + 5 + 12 + 8 bytes and its LF, 30 in all, so these 93000 bytes are exactly 3100
    // whole lines.
    const indexing::Proposal small =
        ProposeFile(dir.Write("small.txt", bytes.substr(0, 31 * 3000)));
    ASSERT_EQ(large.fields.size(), 4u);
    // Stops here on a difference, as the loop below indexes both proposals with one counter.
    ASSERT_EQ(small.fields.size(), large.fields.size());
    for (std::size_t n = 0; n < large.fields.size(); ++n) {
        EXPECT_EQ(large.fields[n].position, small.fields[n].position);
        EXPECT_EQ(large.fields[n].length, small.fields[n].length);
    }
    EXPECT_LE(large.linesSampled, std::int64_t(indexing::kProposalLines));
    // More lines than the small file has at all, and far fewer than the large one's 489000 or so,
    // which are capped by the check above.
    EXPECT_GT(large.linesSampled, 10000);
}

TEST(LayoutProposalTest, HostileFilesGiveAProposalOrSayWhyNot)
{
    const std::string kanji = "\x8a\xbf\x8e\x9a";  // 漢字
    std::string longLines, broken, nul;
    for (int n = 0; n < 50; ++n) {
        // Two digits and two letters that change from line to line.
        const std::string vary =
            std::to_string(10 + n) + char('A' + n % 26) + char('A' + n * 7 % 26);
        longLines += vary + std::string(3000, 'x') + "\n";
        // The 0x82 before the first letter pairs with it, since A to Z are valid second bytes.
        // Byte 4 is then inside a character, and no field may start there. The 0x81 before the LF
        // has nothing to pair with.
        broken += vary.substr(0, 2) + "\x82" + vary.substr(2) + kanji + "\x81\n";  // leads cut off
        nul += vary + std::string("\0\x8a", 2) + kanji + "\r\n";
    }
    const struct {
        const char* name;
        std::string bytes;
        bool nothing;
    } cases[] = {
        {"empty", "", true},
        {"one line", "12345ABCDE" + kanji + "\n", true},
        {"one line without LF", "12345ABCDE", true},
        {"empty lines", "\n\n\r\n\n", true},
        {"all the same kind", "1234\n5678\n9012\n", true},
        {"short lines", "12AB\n1\n\n12AB\n12\n12AB\n", false},
        {"past the cut", longLines, false},
        {"broken CP932", broken, false},
        {"NUL and CR LF", nul, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const indexing::Proposal proposal = ProposeFile(dir.Write("hostile.txt", c.bytes));
        EXPECT_EQ(proposal.fields.empty(), c.nothing);
        // Either there are fields or there is a reason in both languages, not both and not
        // neither.
        EXPECT_EQ(proposal.why.empty(), !proposal.fields.empty());
        EXPECT_EQ(proposal.whyEnglish.empty(), !proposal.fields.empty());
        for (const auto& field : proposal.fields) {
            EXPECT_GE(field.position, 1);
            EXPECT_GE(field.length, 1);
            // position - 1 + length is the field's last byte, so no field reaches beyond what the
            // reader keeps of a line.
            EXPECT_LE(field.position - 1 + field.length, int(document::kLineLimit));
            for (const std::string& line : SplitLines(c.bytes))
                if (std::size_t(field.position - 1) < line.size()) {
                    EXPECT_FALSE(Trails(line)[std::size_t(field.position - 1)]) << field.position;
                }
        }
    }
    // NUL ends the line as the reader keeps it: nothing after it is looked at.
    const indexing::Proposal cut = ProposeFile(dir.Write("nul.txt", nul));
    ASSERT_FALSE(cut.fields.empty());
    // The four bytes of `vary` come before the NUL, so the last field has to end at byte 4, as one
    // at position 3 with length 2 does.
    EXPECT_EQ(cut.fields.back().position + cut.fields.back().length - 1, 4);
}

TEST(LayoutProposalTest, NeverMoreFieldsThanAsked)
{
    std::vector<std::string> kept;
    Rng rng(5);
    for (int n = 0; n < 200; ++n) {
        std::string line;
        for (int f = 0; f < 10; ++f)
            line += Digits(rng, 3) + Upper(rng, 3);
        kept.push_back(line);
    }
    // The views point into `kept`, so they are made once it is complete and it must not change
    // while they are in use.
    const std::vector<std::string_view> lines(kept.begin(), kept.end());
    const indexing::Proposal all = indexing::ProposeLayout(lines, 100);
    EXPECT_EQ(all.fields.size(), 20u);
    // Twenty runs of 3 bytes have to fit into twelve fields. The checks below want them to still
    // begin at byte 1 and end at byte 60, so a limit may make fields coarser but must not drop the
    // end of the line.
    const indexing::Proposal twelve = indexing::ProposeLayout(lines, 12);
    ASSERT_EQ(twelve.fields.size(), 12u);
    EXPECT_EQ(twelve.fields.front().position, 1);
    EXPECT_EQ(twelve.fields.back().position + twelve.fields.back().length - 1, 60);
}

}  // namespace
