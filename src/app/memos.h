#pragma once
// How the memos show their texts, whatever their length.
class QPlainTextEdit;

namespace app {

// Every memo: a line of any length stays quick to draw and to move the caret in.
void KeepLongLinesQuick(QPlainTextEdit& memo);

// A memo one line high (a number, a position, a count): the line never wraps, never scrolls
// out of view, shrinks its font a little rather than clip a number, and a mark shows that the
// text holds a second line (which stays part of the text).
void MakeOneLine(QPlainTextEdit& memo);

}  // namespace app
