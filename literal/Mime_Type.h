#pragma once
// The type a server sends a file with, from the system's shared MIME
// database: by the file's name, and by its content where the name says
// nothing or is ambiguous.
#include <QByteArray>
#include <QString>

namespace literal {

struct File_Type
{
    QString type;            // "text/html; charset=utf-8", "image/png"
    bool compressed = false; // already compressed: gzip would gain nothing
};

// The type of a file named `name` (no folder) holding the bytes; text that is
// valid UTF-8 gets "; charset=utf-8".
[[nodiscard]] File_Type fileType(const QString &name, const QByteArray &bytes);

// Whether the bytes are valid UTF-8, as the text files' decoder sees it.
[[nodiscard]] bool isUtf8Text(QByteArrayView bytes);

} // namespace literal
