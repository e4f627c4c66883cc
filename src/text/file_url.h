#pragma once
// File names as bytes. Linux names are bytes, and archives from Windows bring names in CP932
// that are not UTF-8; a QString cannot hold them, but a file: URL can, in its percent escapes.
// Qt Core only.
#include <optional>
#include <string>

#include <QByteArrayView>

class QMimeData;
class QUrl;

namespace app {

// The local path a file: URL names (file:///p, file://localhost/p, file:/p), its escapes
// decoded straight to bytes; nothing for any other URL.
std::optional<std::string> LocalPath(QByteArrayView uri);
std::optional<std::string> LocalPath(const QUrl& url);

// The one local file a drag carries, from its text/uri-list; nothing when it carries none or
// several.
std::optional<std::string> DroppedFile(const QMimeData& data);

}  // namespace app
