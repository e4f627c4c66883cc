/*
 * Reads a layout from JSON, writes one back and puts its texts into the controls of a form. Load
 * gathers the file's bytes for Parse, which checks encoding, syntax, repeated keys and version
 * before Read fills a Layout. Store goes the other way: it checks the texts, has ToJson build the
 * file and then writes it. Fill encodes the texts as CP932 for the controls. A failure comes back
 * as a Problem worded in Japanese and English, and the first one found ends the work.
 */
#include "text/layout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include "text/cp932.h"

namespace layout {

namespace {

// ToJson writes this number and Parse accepts no other, so raising it shuts out files written
// before.
constexpr int kVersion = 1;

// One text of a layout: its place in the file, the control it fills, in both languages.
struct Where {
    QString key;
    QString japanese;
    QString english;
};

// The key counts from 0 as JSON does, the wording from 1 as the form does: index 2 with position
// set gives "fields[2].position" and "No3".
Where FieldPart(int index, bool position)
{
    const int no = index + 1;
    return {QStringLiteral("fields[%1].%2").arg(index).arg(position ? "position" : "length"),
            QStringLiteral("No%1 の%2").arg(no).arg(position ? "位置" : "長さ"),
            QStringLiteral("the %1 of field No%2").arg(position ? "position" : "length").arg(no)};
}

Where FieldName(int index)
{
    return {QStringLiteral("fields[%1].name").arg(index),
            QStringLiteral("No%1 の名前").arg(index + 1),
            QStringLiteral("the name of field No%1").arg(index + 1)};
}

Where Rank(int index)
{
    return {QStringLiteral("ranks[%1]").arg(index),
            QStringLiteral("No%1 の結合順位").arg(index + 1),
            QStringLiteral("the join rank of field No%1").arg(index + 1)};
}

const Where kSearchText{"search.text", "検索文字", "the search text (検索文字)"};
const Where kSearchPosition{"search.position", "検索文字の位置", "the search position (位置)"};
const Where kSearchLength{"search.length", "検索文字の長さ", "the search length (長さ)"};
const Where kCount{"count", "抽出数", "the write count (抽出数)"};

// The first arg call fills %1 and %2 together, which leaves %3 and %4 for the size and the limit.
Problem TooLong(const Where& where, qsizetype size)
{
    return {QStringLiteral("%1（%2）が長すぎます：%3 文字、%4 文字までです。")
                .arg(where.key, where.japanese)
                .arg(size)
                .arg(kMaxText),
            QStringLiteral("%1 (%2) is too long: %3 characters, at most %4")
                .arg(where.key, where.english)
                .arg(size)
                .arg(kMaxText)};
}

// A NUL ends the text a Windows edit holds, and the text of a C string: no control's text has
// one, so a layout that gives one cannot be what was typed.
Problem HoldsNul(const Where& where)
{
    return {
        QStringLiteral(
            "%1（%2）に NUL（U+0000）があります。NUL はコントロールのテキストに入れられません。")
            .arg(where.key, where.japanese),
        QStringLiteral("%1 (%2) holds a NUL (U+0000): no control's text can")
            .arg(where.key, where.english)};
}

// Takes one JSON value as a control's text. A bare number such as 9 is refused, since only a
// string keeps exactly what was typed. The text is assigned before its length and content are
// checked, so after a problem it may hold the refused value; Parse then drops the whole layout.
std::optional<Problem> TakeText(const QJsonValue& value, const Where& where, QString& text)
{
    if (!value.isString())
        return Problem{
            QStringLiteral("%1（%2）が文字列ではありません。値は \"9\" のように \" で囲みます。")
                .arg(where.key, where.japanese),
            QStringLiteral("%1 (%2) is not a string: every value is a control's text in quotes, "
                           "such as \"9\"")
                .arg(where.key, where.english)};
    text = value.toString();
    // The size is in UTF-16 units: a character above U+FFFF counts as two.
    if (text.size() > kMaxText)
        return TooLong(where, text.size());
    if (text.contains(QChar(0)))
        return HoldsNul(where);
    return std::nullopt;
}

// Looks the key up first. An absent key is no problem and leaves the text as it was, which is how
// a default such as the "+" of count survives.
std::optional<Problem> TakeText(const QJsonObject& object, const char* key, const Where& where,
                                QString& text)
{
    if (!object.contains(QLatin1String(key)))
        return std::nullopt;
    return TakeText(object.value(QLatin1String(key)), where, text);
}

// A key in quotes for a prompt, a control character in it (a NUL above all) escaped as JSON
// escapes it.
QString Quoted(const QString& key)
{
    QString quoted = QStringLiteral("\"");
    // The code is written as four hexadecimal digits filled with zeros, so a tab, code 9, shows as
    // 0009 after the backslash and u.
    for (const QChar c : key)
        quoted += c.unicode() < 0x20 ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar('0'))
                                     : QString(c);
    return quoted + "\"";
}

// Refuses a key outside the known ones, so a misspelt key is reported and not passed over with its
// text left at the default. The prefix is the path of the object with its dot: "fields[2]." and
// the key nam are shown as fields[2]."nam".
std::optional<Problem> UnknownKeys(const QJsonObject& object, const QString& prefix,
                                   std::initializer_list<const char*> known)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool found = false;
        for (const char* key : known)
            found = found || it.key() == QLatin1String(key);
        if (!found) {
            const QString name = prefix + Quoted(it.key());
            return Problem{QStringLiteral("%1 はレイアウトにないキーです。").arg(name),
                           QStringLiteral("%1 is not a key of a layout").arg(name)};
        }
    }
    return std::nullopt;
}

// The English part brings its own article and must be Latin-1; the Japanese part is read as UTF-8.
std::optional<Problem> NotA(const QString& key, const char* japanese, const char* english)
{
    return Problem{QStringLiteral("%1 が%2ではありません。").arg(key, QString::fromUtf8(japanese)),
                   QStringLiteral("%1 is not %2").arg(key, QLatin1String(english))};
}

// An array of one entry for each field, No1 first; at most twelve.
std::optional<Problem> TakeArray(const QJsonObject& root, const char* key, QJsonArray& array)
{
    // An absent key gives an undefined value, which would be reported as not an array, so Read
    // asks whether the key is there before it calls this.
    const QJsonValue value = root.value(QLatin1String(key));
    if (!value.isArray())
        return NotA(QLatin1String(key), "配列", "an array");
    array = value.toArray();
    // A shorter array passes, and the fields without an entry keep their defaults. Read relies on
    // the upper limit when it uses the entry's number as an index into the layout.
    if (array.size() <= kFields)
        return std::nullopt;
    return Problem{
        QStringLiteral("%1 に %2 個の項目があります。項目は No1 ～ No12 の 12 個までです。")
            .arg(QLatin1String(key))
            .arg(array.size()),
        QStringLiteral("%1 has %2 entries: there are twelve fields, No1 to No12")
            .arg(QLatin1String(key))
            .arg(array.size())};
}

// Fills a layout that already holds its defaults; each section may be left out. It stops at the
// first problem with the layout partly filled, so the caller must not use the layout then. Unknown
// keys of an object are looked for before its texts are taken.
std::optional<Problem> Read(const QJsonObject& root, Layout& layout)
{
    if (auto problem =
            UnknownKeys(root, QString(), {"kelvad-layout", "fields", "ranks", "search", "count"}))
        return problem;

    if (root.contains(QStringLiteral("fields"))) {
        QJsonArray fields;
        if (auto problem = TakeArray(root, "fields", fields))
            return problem;
        for (int f = 0; f < int(fields.size()); ++f) {
            const QString key = QStringLiteral("fields[%1]").arg(f);
            if (!fields[f].isObject())
                return NotA(key, "オブジェクト", "an object");
            const QJsonObject field = fields[f].toObject();
            // A reference into the layout, so TakeText writes straight to its place.
            Field& into = layout.fields[std::size_t(f)];
            if (auto problem = UnknownKeys(field, key + ".", {"position", "length", "name"}))
                return problem;
            if (auto problem = TakeText(field, "position", FieldPart(f, true), into.position))
                return problem;
            if (auto problem = TakeText(field, "length", FieldPart(f, false), into.length))
                return problem;
            // The file keeps the name inside the field's object, but the layout holds names in an
            // array of their own.
            if (auto problem = TakeText(field, "name", FieldName(f), layout.names[std::size_t(f)]))
                return problem;
        }
    }

    if (root.contains(QStringLiteral("ranks"))) {
        QJsonArray ranks;
        if (auto problem = TakeArray(root, "ranks", ranks))
            return problem;
        // An entry here is the string itself, not an object with keys, so the TakeText that takes
        // a value is called. A null entry is refused as not a string.
        for (int f = 0; f < int(ranks.size()); ++f)
            if (auto problem = TakeText(ranks[f], Rank(f), layout.ranks[std::size_t(f)]))
                return problem;
    }

    if (root.contains(QStringLiteral("search"))) {
        const QJsonValue value = root.value(QStringLiteral("search"));
        if (!value.isObject())
            return NotA(QStringLiteral("search"), "オブジェクト", "an object");
        const QJsonObject search = value.toObject();
        if (auto problem =
                UnknownKeys(search, QStringLiteral("search."), {"text", "position", "length"}))
            return problem;
        if (auto problem = TakeText(search, "text", kSearchText, layout.searchText))
            return problem;
        if (auto problem = TakeText(search, "position", kSearchPosition, layout.searchPosition))
            return problem;
        if (auto problem = TakeText(search, "length", kSearchLength, layout.searchLength))
            return problem;
    }

    // The last text to take, so its result is the result of the whole reading.
    return TakeText(root, "count", kCount, layout.count);
}

// The quoted string at json[at] as QJsonDocument reads it: escapes as it takes them (one it does
// not know stands for its own byte), other bytes as UTF-8. `at` is left on the closing quote.
QString ReadString(QByteArrayView json, qsizetype& at)
{
    QString text;
    const qsizetype end = json.size();
    // On entry at is the opening quote.
    qsizetype i = at + 1;
    while (i < end && json[i] != '"') {
        if (json[i] != '\\') {
            // A run of plain bytes is converted in one piece, so a UTF-8 sequence of several bytes
            // is not split. The quote and the backslash are ASCII and cannot occur within such a
            // sequence.
            const qsizetype from = i;
            while (i < end && json[i] != '"' && json[i] != '\\')
                ++i;
            text += QString::fromUtf8(json.sliced(from, i - from));
            continue;
        }
        // A backslash as the last byte has nothing to escape and ends the text.
        if (++i >= end)
            break;
        const char escaped = json[i++];
        switch (escaped) {
        case 'b': text += QChar(u'\b'); break;
        case 'f': text += QChar(u'\f'); break;
        case 'n': text += QChar(u'\n'); break;
        case 'r': text += QChar(u'\r'); break;
        case 't': text += QChar(u'\t'); break;
        case 'u': {
            bool ok = false;
            // i is on the first digit here, and the slice stops at the end of the input. Each
            // escape adds one UTF-16 unit, so a character written as two surrogate escapes, D83D
            // then DE00, comes together in the string. Digits that do not parse give U+FFFD.
            const ushort unit = json.sliced(i, std::min<qsizetype>(4, end - i)).toUShort(&ok, 16);
            text += QChar(ok ? unit : 0xFFFD);
            i = std::min(i + 4, end);
            break;
        }
        // Covers the quote, the backslash and the slash, which stand for themselves. The cast
        // keeps a byte above 0x7F from turning negative on the way to a QChar.
        default: text += QChar(uchar(escaped));
        }
    }
    at = i;
    return text;
}

// A key written a second time in one object, at any depth: its place, as the problems name
// keys, and the byte (from 1) where it is written again.
struct Duplicate {
    QString name;
    // Counted without a leading byte order mark, whose length Parse adds.
    qsizetype byte;
};

// QJsonDocument keeps one of the values given to a key written twice and says nothing, so a
// layout written by hand could use a text other than the one its writer looked at. `json` is a
// text fromJson has read: a scanner that knows strings and the nesting of objects and arrays
// is enough, with no need to check the grammar again.
std::optional<Duplicate> FindDuplicateKey(QByteArrayView json)
{
    // One object or array that is still open; the innermost is at the back of levels. Each has its
    // own set of keys, so "length" may stand in every field and in the search, but only once in
    // each.
    struct Level {
        bool object = false;
        QString path;  // "" for the document, then "search", "fields[2]" as the problems say
        QSet<QString> keys;
        QString key;          // of the value being read (an object's)
        bool keyNext = true;  // the next string is a key (an object's)
        qsizetype entry = 0;  // the entry being read (an array's)
    };
    std::vector<Level> levels;
    auto member = [](const QString& path, const QString& key) {
        return path.isEmpty() ? key : path + "." + key;
    };
    // Brackets open and close levels, commas move to the next key or entry, and strings are keys
    // or values. Numbers, literals, colons and blanks change nothing and are passed over.
    for (qsizetype i = 0; i < json.size(); ++i) {
        switch (json[i]) {
        case '{':
        case '[': {
            Level level;
            level.object = json[i] == '{';
            if (!levels.empty()) {
                const Level& up = levels.back();
                // The path comes from where the parent stands at this moment: with "fields" as its
                // path and 2 as its entry, the new level is "fields[2]".
                level.path = up.object ? member(up.path, up.key)
                                       : QStringLiteral("%1[%2]").arg(up.path).arg(up.entry);
            }
            levels.push_back(std::move(level));
            break;
        }
        case '}':
        case ']':
            if (!levels.empty())
                levels.pop_back();
            break;
        case ',':
            if (!levels.empty()) {
                // After a comma an object expects a key again, while an array moves on to its next
                // entry.
                Level& level = levels.back();
                if (level.object)
                    level.keyNext = true;
                else
                    ++level.entry;
            }
            break;
        case '"': {
            const qsizetype start = i;
            // ReadString moves i to the closing quote and the loop steps past it, so a bracket or
            // comma inside a string is not taken for structure. The start is kept for the message.
            const QString text = ReadString(json, i);
            // A string in an array, or after the key in an object, is a value. keyNext drops when
            // a key is read and rises at the next comma, so "a": "b" records only a.
            if (levels.empty() || !levels.back().object || !levels.back().keyNext)
                break;
            Level& level = levels.back();
            level.keyNext = false;
            // The decoded texts are compared, so a key written plainly and the same key written
            // with escapes count as one.
            if (level.keys.contains(text))
                return Duplicate{member(level.path, Quoted(text)), start + 1};
            level.keys.insert(text);
            // Kept for the path of an object or array that may follow as this key's value.
            level.key = text;
            break;
        }
        default: break;
        }
    }
    return std::nullopt;
}

Problem Unreadable(const QString& reason)
{
    return {QStringLiteral("レイアウトFileが読めません：%1").arg(reason),
            QStringLiteral("cannot read the layout file: %1").arg(reason)};
}

}  // namespace

// The texts a layout has before a file is read. Read leaves them alone where a key is absent, so a
// file without "ranks" gives "0" for every rank.
Layout::Layout() : count(QStringLiteral("+"))
{
    ranks.fill(QStringLiteral("0"));
}

// The order of the checks matters. UTF-8 and NUL come first because they explain a wrongly saved
// file better than a syntax error does. FindDuplicateKey needs text that fromJson has accepted,
// and Read needs a root whose keys are known to be unique.
std::variant<Layout, Problem> Parse(const QByteArray& json)
{
    QByteArrayView bytes(json);
    // Editors on Windows like to start UTF-8 with a byte order mark.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // 3 after a byte order mark, otherwise 0. It is added to positions found in bytes so that they
    // count from the start of the file: a NUL at index 4 after the mark is reported as byte 3 + 4
    // + 1 = 8.
    const qsizetype skipped = json.size() - bytes.size();
    if (!bytes.isValidUtf8())
        return Problem{
            QStringLiteral("UTF-8 ではありません。レイアウトFileは UTF-8 の JSON です。"),
            QStringLiteral("not UTF-8: a layout file is JSON in UTF-8 (was it saved as "
                           "Shift_JIS?)")};
    // QJsonDocument takes a NUL byte inside a string into the text as it is. One of the first
    // two bytes is NUL when the file is UTF-16 and starts with an ASCII character.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        return Problem{
            QStringLiteral("%1 バイト目に NUL（0x00）があります。NUL "
                           "はコントロールのテキストに入れられません。")
                .arg(skipped + nul + 1),
            QStringLiteral("a NUL byte (0x00) at byte %1: no control's text can hold "
                           "one%2")
                .arg(skipped + nul + 1)
                .arg(nul < 2 ? QStringLiteral(" (was it saved as UTF-16?)") : QString())};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return Problem{QStringLiteral("JSON として読めません：%1 バイト目で %2。")
                           .arg(error.offset + 1)
                           .arg(error.errorString()),
                       QStringLiteral("not JSON: %1 at byte %2")
                           .arg(error.errorString())
                           .arg(error.offset + 1)};
    // Only the presence of the key is asked here, which tells other JSON from a layout; its value
    // is compared further down.
    if (!document.isObject() || !document.object().contains(QStringLiteral("kelvad-layout")))
        return Problem{
            QStringLiteral("レイアウトFileではありません（\"kelvad-layout\": 1 がありません）。"),
            QStringLiteral("not a layout: it has no \"kelvad-layout\": 1")};
    if (const std::optional<Duplicate> twice = FindDuplicateKey(bytes))
        return Problem{QStringLiteral("%1 が 2 回書かれています（2 回目は %2 バイト目）。"
                                      "キーはひとつのオブジェクトに 1 回だけ書きます。")
                           .arg(twice->name, QString::number(skipped + twice->byte)),
                       QStringLiteral("%1 is written twice (again at byte %2): a key is written "
                                      "once in its object")
                           .arg(twice->name, QString::number(skipped + twice->byte))};
    const QJsonObject root = document.object();
    // Compared after the search for repeated keys, since root holds just one value of a key
    // written twice. The string "1" is not equal to the number 1 and is refused.
    if (root.value(QStringLiteral("kelvad-layout")) != QJsonValue(kVersion))
        return Problem{
            QStringLiteral("\"kelvad-layout\" が 1 ではありません。別の版のレイアウトです。"),
            QStringLiteral("\"kelvad-layout\" is not 1: a layout of another version")};
    Layout layout;
    if (std::optional<Problem> problem = Read(root, layout))
        return *problem;
    return layout;
}

// Reads the whole file into memory and gives what Parse makes of it. The descriptor is closed on
// every way out after the open.
std::variant<Layout, Problem> Load(const std::string& path)
{
    // By the path's own bytes: a name that is not UTF-8 must not go through QString.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    QByteArray json;
    char buffer[65536];
    for (;;) {
        // A read may bring less than the buffer holds, so the loop goes on until one brings 0
        // bytes, the end of the file. A read broken off by a signal is tried again.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            return Unreadable(QString::fromLocal8Bit(std::strerror(error)));
        }
        if (got == 0)
            break;
        json.append(buffer, qsizetype(got));
        // Tested after each piece and not from a size asked beforehand, so it also stops a FIFO or
        // device that has no size. At most one buffer more than the limit is held.
        if (json.size() > kMaxFileBytes) {
            ::close(fd);
            // The shift turns bytes into whole MiB: 1048576 >> 20 is 1.
            return Problem{QStringLiteral("レイアウトFileにしては大きすぎます（%1 MiB まで）。")
                               .arg(kMaxFileBytes >> 20),
                           QStringLiteral("too big for a layout file (at most %1 MiB)")
                               .arg(kMaxFileBytes >> 20)};
        }
    }
    ::close(fd);
    return Parse(json);
}

// Writes the layout to the path, creating the file if needed. The texts are checked and the JSON
// is built before the open, so a layout that cannot be stored leaves an existing file untouched.
// refuse gets the state of the opened file and returns true to forbid the write; it may be empty.
std::optional<Problem> Store(const std::string& path, const Layout& layout,
                             const std::function<bool(const struct stat& opened)>& refuse)
{
    if (std::optional<Problem> problem = CheckTexts(layout))
        return problem;
    const QByteArray json = ToJson(layout);
    auto failed = [](int error) {
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        return Problem{QStringLiteral("レイアウトFileが書き込めません：%1").arg(reason),
                       QStringLiteral("cannot write the layout file: %1").arg(reason)};
    };
    // No O_TRUNC: the file may be emptied only once `refuse` has seen the very file opened.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return failed(errno);
    struct stat opened {};
    // Asks about the descriptor, not the path, so the answer stays true even if the path is given
    // to another file meanwhile.
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    // Must stay ahead of ftruncate: if the target is the file being read, its content has to
    // survive the refusal.
    if (refuse && refuse(opened)) {
        ::close(fd);
        return Problem{QStringLiteral("読み込み中のFileには書き出せません。"),
                       QStringLiteral("cannot write the layout over the file being read")};
    }
    // As O_TRUNC would: devices and FIFOs are left as they are.
    if (S_ISREG(opened.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    // write may take only part of the bytes. done counts those taken: if 4096 of 10000 go out, the
    // next call starts at byte 4096 with 5904 left. A call broken off by a signal leaves done as
    // it is and is repeated.
    for (qsizetype done = 0; done < json.size();) {
        const ssize_t put = ::write(fd, json.constData() + done, std::size_t(json.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            const int error = errno;
            ::close(fd);
            return failed(error);
        }
        done += put;
    }
    // Some file systems report a failed write only at close, so here its result decides whether
    // the layout counts as stored.
    if (::close(fd) != 0)
        return failed(errno);
    return std::nullopt;
}

namespace {

// Every text of a layout with its place, in the order of the file.
std::vector<std::pair<Where, const QString*>> Texts(const Layout& layout)
{
    // The pointers lead into the layout passed in, so the list must not outlive it. The order
    // settles which problem is reported when several texts are wrong.
    std::vector<std::pair<Where, const QString*>> texts;
    for (int f = 0; f < kFields; ++f) {
        texts.emplace_back(FieldPart(f, true), &layout.fields[std::size_t(f)].position);
        texts.emplace_back(FieldPart(f, false), &layout.fields[std::size_t(f)].length);
        texts.emplace_back(FieldName(f), &layout.names[std::size_t(f)]);
    }
    for (int f = 0; f < kFields; ++f)
        texts.emplace_back(Rank(f), &layout.ranks[std::size_t(f)]);
    texts.emplace_back(kSearchText, &layout.searchText);
    texts.emplace_back(kSearchPosition, &layout.searchPosition);
    texts.emplace_back(kSearchLength, &layout.searchLength);
    texts.emplace_back(kCount, &layout.count);
    return texts;
}

}  // namespace

// Looks at lengths alone; a NUL passes here and is caught by CheckTexts.
std::optional<Problem> CheckLengths(const Layout& layout)
{
    for (const auto& [where, text] : Texts(layout))
        if (text->size() > kMaxText)
            return TooLong(where, text->size());
    return std::nullopt;
}

// Applies the two limits TakeText applies on reading, so a text that Store writes is not refused
// for them when the file is loaded again.
std::optional<Problem> CheckTexts(const Layout& layout)
{
    for (const auto& [where, text] : Texts(layout)) {
        if (text->size() > kMaxText)
            return TooLong(where, text->size());
        if (text->contains(QChar(0)))
            return HoldsNul(where);
    }
    return std::nullopt;
}

// Writes every field and rank, empty ones too, so an entry's place in its array always gives its
// number. QJsonObject sorts its keys, so the order of the members here does not set their order in
// the file.
QByteArray ToJson(const Layout& layout)
{
    QJsonArray fields;
    for (int f = 0; f < kFields; ++f) {
        const Field& field = layout.fields[std::size_t(f)];
        QJsonObject object{{"position", field.position}, {"length", field.length}};
        // Left out when not given, so a layout of before names saves back byte for byte.
        if (const QString& name = layout.names[std::size_t(f)]; !name.isEmpty())
            object.insert(QStringLiteral("name"), name);
        fields.append(object);
    }
    QJsonArray ranks;
    for (const QString& rank : layout.ranks)
        ranks.append(rank);
    const QJsonObject root{
        {"kelvad-layout", kVersion},
        {"fields", fields},
        {"ranks", ranks},
        {"search", QJsonObject{{"text", layout.searchText},
                               {"position", layout.searchPosition},
                               {"length", layout.searchLength}}},
        {"count", layout.count},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The field counts from 1 and must lie within 1 to kFields, as it is not checked: 3 reads
// names[2], and if that is empty the title is "No3".
QString FieldTitle(const Layout& layout, int field)
{
    const QString& name = layout.names[std::size_t(field - 1)];
    return name.isEmpty() ? QStringLiteral("No%1").arg(field) : name;
}

// For single-line edits: the text is only encoded, with no change to line breaks or blanks.
std::string EditBytes(const QString& text)
{
    return cp932::Encode(text);
}

// Works in two passes: line breaks are first brought to "\n" in the UTF-16 text, then each becomes
// CR LF in the encoded bytes. A lone CR, a lone LF and a CR LF pair thus all come out as one CR
// LF.
std::string MemoBytes(const QString& text)
{
    // What a plain-text memo keeps of a text: every kind of line break becomes one "\n"
    // (CR LF counts once), and a no-break space reads back as a blank.
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        case u'\r':
            // Steps over the LF of a pair, which would otherwise count as a second break. Two CRs
            // in a row remain two breaks.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            kept.append(u'\n');
            break;
        // Unicode's line and paragraph separators, and two noncharacters handled as breaks in the
        // same way.
        case 0x2028:
        case 0x2029:
        case 0xFDD0:
        case 0xFDD1: kept.append(u'\n'); break;
        case 0x00A0: kept.append(u' '); break;
        default: kept.append(text[i]);
        }
    }
    std::string bytes;
    // Safe to do on encoded bytes: the second byte of a CP932 pair is 0x40 or above, so a "\n"
    // here is never half of a character.
    for (char b : cp932::Encode(kept)) {
        if (b == '\n')
            bytes.push_back('\r');
        bytes.push_back(b);
    }
    return bytes;
}

// Sends the layout's texts to the form, empty ones included. Positions go to column 1 and lengths
// to column 2 of the cells, with rows counted from 1, hence the f - 1 into the arrays. The names
// are not sent.
void Fill(form::UiOperations& ui, const Layout& layout)
{
    using form::Control;
    for (int f = 1; f <= kFields; ++f) {
        const Field& field = layout.fields[std::size_t(f - 1)];
        ui.SetCell(1, f, EditBytes(field.position));
        ui.SetCell(2, f, EditBytes(field.length));
    }
    for (int f = 1; f <= kFields; ++f)
        ui.SetText(form::JoinEdit(f), EditBytes(layout.ranks[std::size_t(f - 1)]));
    ui.SetText(Control::SeeEdit, EditBytes(layout.searchText));
    // The position, length and count go to memos and so need MemoBytes for their line breaks; the
    // texts above go through EditBytes.
    ui.SetText(Control::Memo9, MemoBytes(layout.searchPosition));
    ui.SetText(Control::Memo11, MemoBytes(layout.searchLength));
    ui.SetText(Control::Memo8, MemoBytes(layout.count));
}

}  // namespace layout
