#include "index/layout_proposal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

namespace indexing {

namespace {

// What a byte position of one line holds. A double-byte character gives its kind to both bytes.
enum Class : std::uint8_t {
    Digit,
    Upper,
    Lower,
    HalfKana,
    Symbol,  // any other single byte, a broken lead byte included
    Kanji,
    Kana,
    FullAlnum,
    FullSymbol,
    Blank,
    FullBlank,
    kClasses,
};

// What a field holds, compared column by column: letters of either case count as one, and
// blanks not at all, since they pad whatever kind the field holds.
enum Group : std::uint8_t {
    GDigit,
    GLetter,
    GHalfKana,
    GSymbol,
    GKanji,
    GKana,
    GFullAlnum,
    GFullSymbol,
    kGroups
};

constexpr std::array<const char*, kGroups> kGroupNames = {"数字", "英字", "半角カナ", "記号",
                                                          "漢字", "かな", "全角英数", "全角記号"};

Group GroupOf(Class c)
{
    switch (c) {
    case Digit: return GDigit;
    case Upper:
    case Lower: return GLetter;
    case HalfKana: return GHalfKana;
    case Kanji: return GKanji;
    case Kana: return GKana;
    case FullAlnum: return GFullAlnum;
    case FullSymbol: return GFullSymbol;
    default: return GSymbol;
    }
}

bool IsLead(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool IsTrail(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

Class SingleClass(unsigned char b)
{
    if (b >= '0' && b <= '9')
        return Digit;
    if (b >= 'A' && b <= 'Z')
        return Upper;
    if (b >= 'a' && b <= 'z')
        return Lower;
    if (b == ' ')
        return Blank;
    if (b >= 0xA1 && b <= 0xDF)
        return HalfKana;
    return Symbol;
}

Class PairClass(unsigned char lead, unsigned char trail)
{
    const unsigned code = unsigned(lead) << 8 | trail;
    if (code == 0x8140)
        return FullBlank;
    // ー ヽ ヾ ゝ ゞ stand in kana text.
    if (code == 0x815B || (code >= 0x8152 && code <= 0x8155))
        return Kana;
    if (lead == 0x82)
        return trail >= 0x9F ? Kana : FullAlnum;
    if (lead == 0x83)
        return trail <= 0x96 ? Kana : FullSymbol;
    if (code >= 0x889F || lead >= 0xE0)
        return Kanji;
    return FullSymbol;
}

struct Column {
    std::int32_t reach = 0;  // lines long enough to hold this position
    std::array<std::int32_t, kClasses> classes{};
    std::int32_t zeros = 0;
    std::int32_t trails = 0;  // lines where this is the second byte of a character
    std::int32_t leads = 0;
    // Lines where a character starts here whose kind (blanks one kind) differs from the one
    // before it: a field's edge changes kind in most lines, a ragged text inside a field in few.
    std::int32_t changes = 0;
    std::uint16_t digits = 0;  // a bit for each digit seen here
    unsigned char first = 0;   // the byte of the first line reaching it
    bool constant = true;      // every line reaching it holds `first`

    std::int32_t Content() const { return reach - classes[Blank] - classes[FullBlank]; }
    double Pad() const { return reach ? double(classes[Blank] + classes[FullBlank]) / reach : 0.0; }
    std::array<double, kGroups> Share() const
    {
        std::array<double, kGroups> share{};
        const std::int32_t content = Content();
        if (content <= 0)
            return share;
        for (int c = 0; c < Blank; ++c)
            share[GroupOf(Class(c))] += double(classes[c]) / content;
        return share;
    }
};

int Dominant(const std::array<double, kGroups>& share)
{
    return int(std::max_element(share.begin(), share.end()) - share.begin());
}

double Distance(const std::array<double, kGroups>& a, const std::array<double, kGroups>& b)
{
    double d = 0;
    for (int g = 0; g < kGroups; ++g)
        d += std::fabs(a[g] - b[g]);
    return d / 2;
}

struct Start {
    std::size_t at = 0;
    double score = 0;
    std::string reason;
};

std::string_view Kept(std::string_view line)
{
    line = line.substr(0, std::min(line.size(), document::kLineLimit));
    if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos)
        line = line.substr(0, nul);
    return line;
}

// The lines of `chunk`: whole ones only, unless `fileEnd` says the chunk ends the file; after
// its first LF when `fromLf`. A line longer than the cut that runs past the chunk is taken cut.
void SplitLines(std::string_view chunk, bool fromLf, bool fileEnd, std::size_t most,
                std::vector<std::string_view>& into)
{
    std::size_t at = 0;
    if (fromLf) {
        const std::size_t lf = chunk.find('\n');
        if (lf == std::string_view::npos)
            return;
        at = lf + 1;
    }
    for (std::size_t taken = 0; at < chunk.size() && taken < most; ++taken) {
        const std::size_t lf = chunk.find('\n', at);
        if (lf == std::string_view::npos) {
            if (fileEnd || chunk.size() - at > document::kLineLimit + 1)
                into.push_back(Kept(chunk.substr(at)));
            return;
        }
        std::string_view line = chunk.substr(at, lf - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        into.push_back(Kept(line));
        at = lf + 1;
    }
}

Proposal Nothing(Proposal proposal, std::string why, std::string whyEnglish)
{
    proposal.fields.clear();
    proposal.why = std::move(why);
    proposal.whyEnglish = std::move(whyEnglish);
    return proposal;
}

}  // namespace

Proposal ProposeLayout(const std::vector<std::string_view>& lines, std::size_t maxFields)
{
    Proposal proposal;
    proposal.linesSampled = std::int64_t(lines.size());
    std::size_t width = 0, filled = 0;
    for (const std::string_view line : lines) {
        width = std::max(width, line.size());
        filled += line.empty() ? 0 : 1;
    }
    if (filled < 2)
        return Nothing(proposal, "行が少なすぎて提案できません（2行未満）",
                       "nothing to propose: fewer than two lines that are not empty");

    std::vector<Column> columns(width);
    for (const std::string_view line : lines) {
        int kindBefore = -1;
        for (std::size_t p = 0; p < line.size();) {
            const auto b = static_cast<unsigned char>(line[p]);
            const bool pair = IsLead(b) && p + 1 < line.size() &&
                              IsTrail(static_cast<unsigned char>(line[p + 1]));
            const Class c =
                pair ? PairClass(b, static_cast<unsigned char>(line[p + 1])) : SingleClass(b);
            const int kind = c == Blank || c == FullBlank ? int(kGroups) : int(GroupOf(c));
            columns[p].changes += kindBefore >= 0 && kind != kindBefore;
            kindBefore = kind;
            for (std::size_t n = 0; n < (pair ? 2u : 1u); ++n) {
                Column& column = columns[p + n];
                const auto byte = static_cast<unsigned char>(line[p + n]);
                if (column.reach == 0)
                    column.first = byte;
                else if (byte != column.first)
                    column.constant = false;
                ++column.reach;
                ++column.classes[c];
                column.zeros += byte == '0';
                if (byte >= '0' && byte <= '9')
                    column.digits = std::uint16_t(column.digits | 1u << (byte - '0'));
                column.trails += pair && n == 1;
                column.leads += pair && n == 0;
            }
            p += pair ? 2 : 1;
        }
    }

    // Starts are looked for where most lines reach; the last field runs on to the longest.
    std::size_t span = 0;
    while (span < width && std::size_t(columns[span].reach) * 2 >= filled)
        ++span;
    // Shares of a handful of lines are chance: with fewer, only the kinds tell fields apart.
    const bool enough = filled >= 8;
    // A double-byte character is constant only when both of its bytes are.
    std::vector<bool> constant(width);
    for (std::size_t p = 0; p < width; ++p) {
        if (columns[p].trails > 0 && p > 0 && columns[p - 1].leads > 0)
            constant[p] = constant[p - 1];
        else
            constant[p] = columns[p].constant &&
                          (p + 1 >= width || columns[p + 1].trails == 0 || columns[p + 1].constant);
    }
    auto content = [&](std::size_t p) {
        return columns[p].Content() * 20 > columns[p].reach;  // more than 5% not blank
    };

    std::vector<Start> starts;
    std::vector<bool> filler(width, false);
    for (std::size_t p = 0; p < width; ++p)
        filler[p] = !content(p);
    for (std::size_t p = 1; p < span; ++p) {
        const Column &before = columns[p - 1], &here = columns[p];
        if (here.trails > 0)
            continue;
        const bool was = content(p - 1), is = content(p);
        if (!is)
            continue;
        const auto a = before.Share(), b = here.Share();
        const std::string from = kGroupNames[std::size_t(Dominant(a))];
        const std::string to = kGroupNames[std::size_t(Dominant(b))];
        Start start{p, 0, {}};
        const double distance = was ? Distance(a, b) : 0;
        const bool digits = Dominant(b) == GDigit && b[GDigit] > 0.5;
        const double padRise = here.Pad() - before.Pad();
        const double zeroRise = (here.reach ? double(here.zeros) / here.reach : 0) -
                                (before.reach ? double(before.zeros) / before.reach : 0);
        // A field's edge is where the kind changes in nearly every line, and more often than
        // just before it: ragged text inside a field changes kind over several columns.
        const double agree = here.reach ? double(here.changes) / here.reach : 0;
        const double agreeBefore = before.reach ? double(before.changes) / before.reach : 0;
        // Text of varying length that runs on into other kinds holds the second byte of a
        // character in some lines and single bytes in others just before the change.
        const std::int32_t singles =
            before.Content() - before.trails - before.leads + before.classes[FullBlank];
        const bool ragged = before.trails * 20 > before.reach && singles * 20 > before.reach;
        const bool sharp =
            !ragged && (agree >= 0.98 || (agree >= 0.8 && agree - agreeBefore >= 0.4));
        // Leading blanks thin out along a number; blanks after a text grow along it.
        const bool leadingPad = p + 1 >= width || columns[p + 1].Pad() <= here.Pad() + 0.05;
        // A zero in front of a number of any value, unlike the first digit of a month.
        const bool anyDigit = std::popcount(unsigned(here.digits)) >= 5;
        if (!was) {
            start = {p, 1.0, "空白 → " + to};
        } else if (enough && constant[p - 1] && constant[p]) {
            // Bytes that never change read as one code, whatever their kinds.
        } else if (distance >= 0.5 && (!enough || sharp)) {
            start = {p, distance, from + " → " + to};
        } else if (a[GLetter] > 0.7 && b[GLetter] > 0.7 &&
                   before.classes[Lower] > 0.7 * before.Content() &&
                   here.classes[Upper] > 0.7 * here.Content()) {
            start = {p, 0.6, "英小文字 → 英大文字"};
        } else if (enough && digits && padRise >= 0.3 && leadingPad) {
            start = {p, padRise, "数字 → 空白詰めの数字"};
        } else if (enough && digits && zeroRise >= 0.3 && anyDigit) {
            start = {p, zeroRise, "数字 → ゼロ詰めの数字"};
        } else if (enough && !digits && -padRise >= 0.3) {
            start = {p, -padRise, "空白詰め → " + to};
        } else if (enough && constant[p - 1] != constant[p]) {
            // Leading zeros or blanks that never change are a number's padding.
            const bool padding =
                constant[p - 1] && (before.first == '0' || before.first == ' ') && digits;
            if (!padding)
                start = {p, 0.5, constant[p] ? "可変 → 固定" : "固定 → 可変"};
        }
        if (start.score > 0)
            starts.push_back(start);
    }

    // Fields between the starts, blank fillers left out.
    std::vector<std::size_t> cuts{0};
    std::vector<std::string> reasons{"行頭"};
    std::vector<double> scores{1e9};
    for (const Start& start : starts) {
        cuts.push_back(start.at);
        reasons.push_back(start.reason);
        scores.push_back(start.score);
    }
    for (std::size_t p = 1; p < span; ++p) {
        // Where padding begins a filler, if no start is there already.
        if (filler[p] && !filler[p - 1] && columns[p].trails == 0 &&
            std::find(cuts.begin(), cuts.end(), p) == cuts.end()) {
            const auto at = std::lower_bound(cuts.begin(), cuts.end(), p) - cuts.begin();
            cuts.insert(cuts.begin() + at, p);
            reasons.insert(reasons.begin() + at, "");
            scores.insert(scores.begin() + at, 0.0);
        }
    }
    struct Piece {
        std::size_t begin, end;
        double score;
        std::string reason;
    };
    std::vector<Piece> pieces;
    for (std::size_t n = 0; n < cuts.size(); ++n) {
        const std::size_t end = n + 1 < cuts.size() ? cuts[n + 1] : width;
        std::size_t begin = cuts[n];
        while (begin < end && filler[begin])
            ++begin;
        if (begin == end)
            continue;
        pieces.push_back({begin, end, scores[n], reasons[n]});
        if (pieces.size() == 1)
            pieces.back().reason =
                cuts[n] == begin
                    ? "行頭"
                    : "空白 → " +
                          std::string(kGroupNames[std::size_t(Dominant(columns[begin].Share()))]);
        else if (pieces.back().reason.empty())
            pieces.back().reason =
                "空白 → " + std::string(kGroupNames[std::size_t(Dominant(columns[begin].Share()))]);
    }
    while (pieces.size() > maxFields && pieces.size() > 1) {
        const auto weakest =
            std::min_element(pieces.begin() + 1, pieces.end(),
                             [](const Piece& x, const Piece& y) { return x.score < y.score; });
        std::prev(weakest)->end = weakest->end;
        pieces.erase(weakest);
    }
    if (pieces.size() < 2)
        return Nothing(proposal, "列の違いが見つからず、提案できません",
                       "nothing to propose: no column differs from its neighbours");
    for (const Piece& piece : pieces) {
        std::array<double, kGroups> total{};
        for (std::size_t p = piece.begin; p < piece.end; ++p) {
            const auto share = columns[p].Share();
            for (int g = 0; g < kGroups; ++g)
                total[g] += share[g] * columns[p].Content();
        }
        proposal.fields.push_back({std::int32_t(piece.begin + 1),
                                   std::int32_t(piece.end - piece.begin),
                                   kGroupNames[std::size_t(Dominant(total))], piece.reason});
    }
    return proposal;
}

Proposal ProposeLayout(const document::InputStream& input, std::size_t maxFields)
{
    // Spots read across the file, and the bytes read at each: the same work at any size.
    constexpr std::int64_t kSpots = 200;
    constexpr std::size_t kSpotBytes = std::size_t{64} << 10;
    const std::int64_t size = input.Size();
    Proposal failed;
    if (size < 0) {
        failed.readFailed = true;
        return Nothing(failed, "読み込みエラーが発生しました", "the input cannot be read");
    }
    std::string bytes;
    std::vector<std::string_view> lines;
    std::vector<std::pair<std::size_t, std::size_t>> chunks;  // offset in `bytes`, length
    std::vector<bool> fileEnds;
    auto read = [&](std::int64_t offset, std::size_t length) {
        const std::size_t at = bytes.size();
        bytes.resize(at + length);
        const std::int64_t got = input.ReadAt(offset, bytes.data() + at, length);
        if (got < 0)
            return false;
        bytes.resize(at + std::size_t(got));
        chunks.emplace_back(at, std::size_t(got));
        fileEnds.push_back(offset + got >= size);
        return true;
    };
    const bool whole = size <= kSpots * std::int64_t(kSpotBytes);
    bytes.reserve(whole ? std::size_t(size) : std::size_t(kSpots) * kSpotBytes);
    bool ok = true;
    if (whole) {
        ok = read(0, std::size_t(size));
    } else {
        for (std::int64_t n = 0; n < kSpots && ok; ++n)
            ok = read(size / kSpots * n, kSpotBytes);
    }
    if (!ok) {
        failed.readFailed = true;
        return Nothing(failed, "読み込みエラーが発生しました",
                       "a read of the input failed, so nothing is proposed");
    }
    for (std::size_t n = 0; n < chunks.size(); ++n) {
        const std::string_view chunk(bytes.data() + chunks[n].first, chunks[n].second);
        SplitLines(chunk, n > 0, fileEnds[n],
                   whole ? std::string_view::npos : kProposalLines / std::size_t(kSpots), lines);
    }
    if (lines.size() > kProposalLines) {
        std::vector<std::string_view> spread;
        for (std::size_t n = 0; n < kProposalLines; ++n)
            spread.push_back(lines[n * lines.size() / kProposalLines]);
        lines.swap(spread);
    }
    return ProposeLayout(lines, maxFields);
}

}  // namespace indexing
