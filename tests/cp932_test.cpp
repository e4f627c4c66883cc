// CP932 bytes to the screen and back.
#include <cstdio>
#include <string>

#include <QString>
#include <gtest/gtest.h>

#include "text/cp932.h"

namespace {

QString U(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

const QString kBad = U(0xFFFD);

TEST(Cp932Test, ConverterIsThere)
{
    ASSERT_TRUE(cp932::Available());
}

TEST(Cp932Test, DecodesEachTextOnItsOwn)
{
    struct Case {
        const char* name;
        std::string bytes;
        QString text;
    } cases[] = {
        {"fullwidth tilde", "\x81\x60", U(0xFF5E)},  // ～
        {"backslash stays", "\x5C", U(0x5C)},        // \ (not a yen sign)
        {"NEC extension", "\x87\x40", U(0x2460)},    // ①
        {"IBM extension", "\xFB\xFC", U(0x9AD9)},    // 髙
        {"halfwidth katakana", "\xB1", U(0xFF71)},   // ｱ
        {"control codes kept", "\x1A\x1C\x7F", QString::fromLatin1("\x1A\x1C\x7F")},
        {"NUL kept", std::string("A\0B", 3), QString::fromLatin1("A\0B", 3)},
        {"cut lead byte at the end", "A\x82", "A" + kBad},
        {"lone lead byte", "\x82", kBad},
        {"invalid single bytes", "\x80\xA0\xFD\xFE\xFF", kBad + kBad + kBad + kBad + kBad},
        // A lead byte before a byte that cannot follow it: the lead is bad, the next byte
        // stands on its own.
        {"lead before ASCII", "\x82 A", kBad + " A"},
        {"lead before 0x7F", "\x82\x7F", kBad + U(0x7F)},
        {"unassigned pair", "\x85\x40", kBad + "@"},
        {"unassigned lead before a pair", "\x85\x82\xA0", kBad + U(0x3042)},  // ?あ
        {"mixed",
         "A\x82\xA0\xFF"
         "B",
         "A" + U(0x3042) + kBad + "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cp932::Decode(c.bytes), c.text);
    }
}

TEST(Cp932Test, NothingCarriesOverBetweenTwoTexts)
{
    // 0x82 0xB1 is a hiragana; cut in two, each half decodes as it stands.
    ASSERT_EQ(cp932::Decode("\x82\xB1"), U(0x3053));  // こ
    EXPECT_EQ(cp932::Decode("\x82"), kBad);
    EXPECT_EQ(cp932::Decode("\xB1"), U(0xFF71));  // ｱ
    EXPECT_EQ(cp932::Decode("X\x82"), "X" + kBad);
    EXPECT_EQ(cp932::Decode("\xB1"
                            "X"),
              U(0xFF71) + "X");
}

TEST(Cp932Test, EncodesWhatTheUserMeant)
{
    struct Case {
        const char* name;
        QString text;
        std::string bytes;
    } cases[] = {
        {"ASCII", "A\\~ 9", "A\\~ 9"},
        {"hiragana", U(0x3042), "\x82\xA0"},         // あ
        {"fullwidth tilde", U(0xFF5E), "\x81\x60"},  // ～
        {"NEC extension", U(0x2460), "\x87\x40"},    // ①
        {"IBM extension", U(0x9AD9), "\xFB\xFC"},    // 髙
        {"halfwidth katakana", U(0xFF71), "\xB1"},   // ｱ
        // The JIS-style code points Linux input gives for characters CP932 has elsewhere.
        {"wave dash", U(0x301C), "\x81\x60"},
        {"em dash", U(0x2014), "\x81\x5C"},
        {"double vertical line", U(0x2016), "\x81\x61"},
        {"minus sign", U(0x2212), "\x81\x7C"},
        {"cent sign", U(0x00A2), "\x81\x91"},
        {"pound sign", U(0x00A3), "\x81\x92"},
        {"not sign", U(0x00AC), "\x81\xCA"},
        {"all seven in a row",
         U(0x301C) + U(0x2014) + U(0x2016) + U(0x2212) + U(0xA2) + U(0xA3) + U(0xAC),
         "\x81\x60\x81\x5C\x81\x61\x81\x7C\x81\x91\x81\x92\x81\xCA"},
        // What CP932 lacks becomes bytes no valid text holds, and the rest is unharmed.
        {"e acute", U(0xE9), "\xFC\xFC"},
        {"emoji", U(0x1F600), "\xFC\xFC"},
        {"lacking, then more", U(0xE9) + U(0x3042) + "A" + U(0x1F600) + U(0x2460) + U(0xE9),
         "\xFC\xFC\x82\xA0"
         "A"
         "\xFC\xFC\x87\x40\xFC\xFC"},
        {"lone surrogate", QString(QChar(0xD800)) + "A",
         "\xFC\xFC"
         "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(cp932::Encode(c.text)), Hex(c.bytes));
    }
}

TEST(Cp932Test, EncodeUndoesDecode)
{
    // A text of the common kinds comes back byte for byte.
    const std::string text = "AZ\\~\t\xB1\xDF"                    // ASCII, ｱﾟ
                             "\x82\xA0\x83\x41\x88\x9F\x98\x9F"   // あア亜弌
                             "\x81\x60\x81\x5C\x81\x61\x81\x7C"   // ～―∥－
                             "\x87\x40\x87\x54\xFA\x40\xFB\xFC";  // ①Ⅰⅰ髙
    EXPECT_EQ(Hex(cp932::Encode(cp932::Decode(text))), Hex(text));

    // Every valid code: a few characters have two codes (NEC and IBM rows), so the bytes may
    // differ, but the character must come back.
    int valid = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const std::string pair{char(lead), char(trail)};
            const QString c = cp932::Decode(pair);
            if (c.contains(kBad))
                continue;
            ++valid;
            const std::string again = cp932::Encode(c);
            ASSERT_EQ(cp932::Decode(again), c) << Hex(pair) << "-> " << Hex(again);
            ASSERT_EQ(again.size(), 2u) << Hex(pair);
        }
    EXPECT_GT(valid, 7000);
}

}  // namespace
