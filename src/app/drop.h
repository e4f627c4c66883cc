#pragma once
// A file dropped anywhere on a window, its edits and memos included, goes to `open` (after the
// drop has been answered), in place of what the widget under it would do with the text of its
// URL. Refused while a prompt, a dialog or a long run holds the window.
#include <functional>
#include <string>

class QWidget;

namespace app {

void AcceptFileDrops(QWidget* window, std::function<void(const std::string& path)> open);

}  // namespace app
