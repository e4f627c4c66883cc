/*
 * Turns a file: URL, or the URI list of a drag, into the bytes of a local path. The QUrl version
 * of LocalPath and DroppedFile both hand their bytes to the first LocalPath, which does the
 * parsing. An empty optional stands for failure in all three.
 */
#include "text/file_url.h"

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QUrl>

namespace app {

std::optional<std::string> LocalPath(QByteArrayView uri)
{
    if (!uri.startsWith("file:"))
        return std::nullopt;
    QByteArrayView rest = uri.sliced(5);
    if (rest.startsWith("//")) {
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0)
            return std::nullopt;
        // An empty host and "localhost" in either case mean this machine.
        const QByteArrayView host = rest.first(slash);
        if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0)
            return std::nullopt;
        rest = rest.sliced(slash);
    }
    if (!rest.startsWith('/'))
        return std::nullopt;
    // A query or fragment is not part of the name; a '?' or '#' in a name is escaped.
    for (const char delimiter : {'?', '#'}) {
        const qsizetype at = rest.indexOf(delimiter);
        if (at >= 0)
            rest = rest.first(at);
    }
    // Decoded after the cut above, so an escaped delimiter stays in the name: "/a%3Fb" gives
    // "/a?b".
    const QByteArray path = QByteArray::fromPercentEncoding(rest.toByteArray());
    // An escaped %00 would end the path early in a C call.
    if (path.contains('\0'))
        return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> LocalPath(const QUrl& url)
{
    return LocalPath(url.toEncoded());
}

std::optional<std::string> DroppedFile(const QMimeData& data)
{
    // The list's own bytes: QMimeData::urls() would read them as UTF-8 text first.
    const QByteArray list = data.data(QStringLiteral("text/uri-list"));
    std::optional<std::string> found;
    for (QByteArray line : list.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // A second entry voids the first.
        if (found)
            return std::nullopt;
        found = LocalPath(line);
        if (!found)
            return std::nullopt;
    }
    return found;
}

}  // namespace app
