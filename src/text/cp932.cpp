#include "text/cp932.h"

#include <array>
#include <vector>

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace cp932 {

namespace {

constexpr char32_t kInvalid = 0xFFFD;

bool IsLead(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool IsTrail(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Every CP932 code decoded once, each on its own, so decoding a text is a table look-up with
// no converter state.
struct Table {
    std::array<char32_t, 256> single{};
    std::vector<char32_t> pairs = std::vector<char32_t>(256 * 256, kInvalid);
    bool valid = false;

    Table()
    {
        QStringDecoder decoder("CP932", QStringConverter::Flag::Stateless);
        valid = decoder.isValid();
        if (!valid)
            return;
        // ASCII is ASCII; Qt's converter swaps some control codes (0x1A, 0x1C).
        for (unsigned b = 0; b < 0x80; ++b)
            single[b] = b;
        for (unsigned b = 0x80; b < 0x100; ++b)
            single[b] =
                IsLead(static_cast<unsigned char>(b)) ? kInvalid : DecodeOne(decoder, {char(b)});
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsLead(static_cast<unsigned char>(lead)))
                continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail)
                if (IsTrail(static_cast<unsigned char>(trail)))
                    pairs[lead << 8 | trail] = DecodeOne(decoder, {char(lead), char(trail)});
        }
    }

    static char32_t DecodeOne(QStringDecoder& decoder, std::initializer_list<char> bytes)
    {
        const QString s = decoder.decode(QByteArrayView(bytes.begin(), qsizetype(bytes.size())));
        const auto ucs = s.toUcs4();
        // The converter marks bytes it cannot map with U+001A or U+FFFD. Its error flag is
        // sticky, so the result alone decides.
        if (ucs.size() != 1 || ucs[0] == 0x1A || ucs[0] == kInvalid)
            return kInvalid;
        return ucs[0];
    }
};

const Table& Codes()
{
    static const Table table;
    return table;
}

// Code points that Linux input methods give where CP932 has the character elsewhere.
struct JisStyle {
    char16_t codePoint;
    char bytes[2];
};
constexpr JisStyle kJisStyle[] = {
    {0x301C, {'\x81', '\x60'}},  // WAVE DASH, as FULLWIDTH TILDE
    {0x2014, {'\x81', '\x5C'}},  // EM DASH, as HORIZONTAL BAR
    {0x2016, {'\x81', '\x61'}},  // DOUBLE VERTICAL LINE, as PARALLEL TO
    {0x2212, {'\x81', '\x7C'}},  // MINUS SIGN, as FULLWIDTH HYPHEN-MINUS
    {0x00A2, {'\x81', '\x91'}},  // CENT SIGN
    {0x00A3, {'\x81', '\x92'}},  // POUND SIGN
    {0x00AC, {'\x81', '\xCA'}},  // NOT SIGN
};

}  // namespace

bool Available()
{
    // Asked at start-up: opening the converter is enough, the table is built when first used.
    static const bool available =
        QStringDecoder("CP932", QStringConverter::Flag::Stateless).isValid();
    return available;
}

const char32_t* SingleCodes()
{
    return Codes().valid ? Codes().single.data() : nullptr;
}

const char32_t* PairCodes()
{
    return Codes().valid ? Codes().pairs.data() : nullptr;
}

QString Decode(std::string_view bytes, std::vector<std::size_t>* starts)
{
    const Table& codes = Codes();
    std::u32string out;
    out.reserve(bytes.size());
    if (starts) {
        starts->clear();
        starts->reserve(bytes.size() + 1);
    }
    auto put = [&](char32_t c, std::size_t start) {
        out.push_back(c);
        if (starts) {
            starts->push_back(start);
            if (c > 0xFFFF)
                starts->push_back(start);
        }
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (IsLead(b) && i + 1 < bytes.size()) {
            const auto t = static_cast<unsigned char>(bytes[i + 1]);
            const char32_t c = codes.pairs[std::size_t(b) << 8 | t];
            if (c != kInvalid) {
                put(c, i);
                ++i;
                continue;
            }
        }
        // An invalid pair shows its lead byte as U+FFFD; the next byte is looked at afresh.
        put(codes.single[b], i);
    }
    if (starts)
        starts->push_back(bytes.size());
    return QString::fromUcs4(out.data(), qsizetype(out.size()));
}

QString Decode(std::string_view bytes)
{
    return Decode(bytes, nullptr);
}

std::string Encode(const QString& text)
{
    return Encode(text, nullptr);
}

std::string Encode(const QString& text, std::vector<std::size_t>* starts)
{
    std::string out;
    out.reserve(std::size_t(text.size()) * 2);
    if (starts) {
        starts->clear();
        starts->reserve(std::size_t(text.size()) + 1);
    }
    QStringEncoder encoder("CP932", QStringConverter::Flag::Stateless);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (starts)
            starts->push_back(out.size());
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out.push_back(char(c));
            continue;
        }
        bool mapped = false;
        for (const JisStyle& m : kJisStyle)
            if (m.codePoint == c) {
                out.append(m.bytes, 2);
                mapped = true;
            }
        if (mapped)
            continue;
        // A lone surrogate is one unencodable unit; it must not swallow the next character.
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype n = pair ? 2 : 1;
        const QByteArray bytes = encoder.encode(QStringView(text).mid(i, n));
        if (starts && pair)
            starts->push_back(out.size());
        i += n - 1;
        // Qt substitutes 0xFC 0xFC for what it cannot map; keep it, as no CP932 text has it.
        if (encoder.hasError() || bytes.isEmpty()) {
            out.append("\xFC\xFC");
            // The error flag outlives resetState(); a new converter starts clean.
            encoder = QStringEncoder("CP932", QStringConverter::Flag::Stateless);
        } else {
            out.append(bytes.constData(), std::size_t(bytes.size()));
        }
    }
    if (starts)
        starts->push_back(out.size());
    return out;
}

}  // namespace cp932
