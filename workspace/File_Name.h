// A file's name is bytes, and not every name is UTF-8; the program holds
// names as QStrings. Valid UTF-8 decodes as usual, and each byte that is no
// part of a valid sequence becomes a lone low surrogate U+DC80..U+DCFF, which
// no valid UTF-8 can give: two names never meet in one QString, and the way
// back gives the very bytes. Qt's own conversion (QFile::encodeName, behind
// QFileInfo, QDir, QFileSystemWatcher ...) makes such a surrogate the bytes
// of U+FFFD, which name another file; so a path reaches the system through
// nameToBytes, and a Qt class only where qtKeepsName says it may.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace workspace {

[[nodiscard]] QString nameFromBytes(QByteArrayView bytes);

// The program's arguments after its own name, every byte kept.
[[nodiscard]] QStringList argumentsFrom(int argc, char **argv);

// The name's bytes; nothing for a name no file can have: one holding NUL, or
// a lone surrogate that stands for no byte.
[[nodiscard]] std::optional<QByteArray> nameToBytes(QStringView name);

// Whether Qt's own conversion gives the same bytes as nameToBytes: no NUL and
// no lone surrogate.
[[nodiscard]] bool qtKeepsName(QStringView name);

// The reason given for a name nameToBytes refuses.
[[nodiscard]] QString notAFileName();

// The text as a message shows it: each byte that stands for itself in a name
// written \xFE, any other lone surrogate \uD800, so the name can be told from
// one holding U+FFFD.
[[nodiscard]] QString withBytesShown(QString text);

// The file: address of an absolute path, made from its bytes where Qt would
// make another name's.
[[nodiscard]] QUrl fileUrl(const QString &path);

} // namespace workspace
