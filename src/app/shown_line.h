#pragma once
// The bytes Memo1 shows, and where each character of its text lies among them, so that a
// caret or a selection can be told in bytes and a field's bytes found in the text.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

namespace app {

class ShownLine {
public:
    // Takes the bytes a line shows as; returns the text for the memo.
    QString Show(std::string_view bytes);
    // The memo's text after an edit: the characters before and after the edited part keep
    // their bytes (an invalid byte shown as U+FFFD stays that byte), the edited part counts
    // as the CP932 bytes it encodes to.
    void Follow(const QString& memoText);

    const std::string& Bytes() const { return bytes_; }
    const QString& Text() const { return text_; }
    // True until Follow took an edit.
    bool AsRead() const { return asRead_; }

    // 0-based offset of the first byte of the character at text position `unit`; the byte
    // count at the end of the text.
    std::size_t ByteOf(qsizetype unit) const;
    // Text positions [first, last) of the characters that hold any of bytes [begin, end).
    std::pair<qsizetype, qsizetype> Units(std::size_t begin, std::size_t end) const;
    // Offset and byte length of the character holding byte `offset` (< byte count).
    std::pair<std::size_t, std::size_t> CharOf(std::size_t offset) const;
    bool IsCharStart(std::size_t offset) const;

    // How a memo gives back a text that was set: its line and paragraph separators read as
    // LF, no-break spaces as spaces. Character positions stay where they were.
    static QString AsMemoHolds(QString text);

private:
    std::string bytes_;
    QString text_;                        // as the memo holds it
    std::vector<std::size_t> starts_{0};  // per text unit, then bytes_.size()
    bool asRead_ = true;
};

}  // namespace app
