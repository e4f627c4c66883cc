#pragma once
// Layout files: the texts a person types for one kind of data file (the grid's positions and
// lengths, the twelve join ranks, 検索文字, 位置, 長さ and 抽出数), kept as JSON in UTF-8 so
// that people can write them by hand. Qt Core only: the batch export reads them without a
// window.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <sys/stat.h>

#include <QByteArray>
#include <QString>

#include "form/ui_operations.h"

namespace layout {

inline constexpr int kFields = 12;
// The most a line edit holds. A longer text could never have been typed into one, and the
// window would cut it.
inline constexpr qsizetype kMaxText = 32767;
// Twenty-eight texts at the longest, each character escaped, fit well inside.
inline constexpr qint64 kMaxFileBytes = 16 << 20;

struct Field {
    QString position, length;
    bool operator==(const Field&) const = default;
};

// Every text as its control holds it, a memo's line breaks as "\n". Made with the texts the
// window starts with.
struct Layout {
    std::array<Field, kFields> fields;
    std::array<QString, kFields> ranks;
    // What the person calls each field, No1 first; empty when unnamed. Not a control's text:
    // no command reads them, and a layout without names is written as before names existed.
    std::array<QString, kFields> names;
    QString searchText, searchPosition, searchLength;
    QString count;

    Layout();
    bool operator==(const Layout&) const = default;
};

// What is wrong with a layout, for the window's prompt and for the batch export's stderr.
struct Problem {
    QString japanese;
    QString english;
};

// The layout in `json`, or the first thing wrong with it. A key left out keeps the text the
// window starts with; a key the format does not know is wrong, so a misspelt one is noticed,
// and so is a key written twice in one object (JSON parsers keep one of the two silently).
std::variant<Layout, Problem> Parse(const QByteArray& json);
// Reads and parses a layout file. Paths are the file system's bytes.
std::variant<Layout, Problem> Load(const std::string& path);
// A field's name as headings show it: the name given, else "No1" … "No12". `field` is 1-based.
QString FieldTitle(const Layout& layout, int field);

// Writes one. The file is opened without emptying it, and `refuse`, if given, is asked about
// the file opened (its fstat) before a byte of it changes: true leaves it as it was, and the
// problem says it is the file being read. Whatever the path was made to lead to since any
// earlier check, the file written is the one `refuse` was asked about.
std::optional<Problem> Store(const std::string& path, const Layout& layout,
                             const std::function<bool(const struct stat& opened)>& refuse = {});

// The first text too long to keep in a control, if any.
std::optional<Problem> CheckLengths(const Layout& layout);
// The first text no control can hold, too long or holding a NUL (U+0000), if any: what Store
// refuses to write, since Parse would refuse to read it back.
std::optional<Problem> CheckTexts(const Layout& layout);
QByteArray ToJson(const Layout& layout);

// The CP932 bytes the commands read from a line edit or grid cell holding `text`, and from a
// memo holding it (lines joined by CR LF), exactly as the window gives them.
std::string EditBytes(const QString& text);
std::string MemoBytes(const QString& text);

// Fills the controls of a user interface without a window, as typing the layout would.
void Fill(form::UiOperations& ui, const Layout& layout);

}  // namespace layout
