#include "Mime_Type.h"

#include "Utf8_Rule.h"

#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace literal {

namespace {

// Formats that compress their own data: images, fonts, archives, sound and
// video. Their subtypes (a .tar.gz, a .docx) are compressed too.
constexpr QStringView Compressed_Types[] = {
    u"image/png",
    u"image/jpeg",
    u"image/gif",
    u"image/webp",
    u"image/avif",
    u"image/jxl",
    u"font/woff",
    u"font/woff2",
    u"application/gzip",
    u"application/zip",
    u"application/x-bzip",
    u"application/x-xz",
    u"application/zstd",
    u"application/x-lzma",
    u"application/x-lz4",
    u"application/x-compress",
    u"application/x-7z-compressed",
    u"application/vnd.rar",
    u"audio/mpeg",
    u"audio/ogg",
    u"audio/aac",
    u"audio/flac",
    u"audio/mp4",
    u"audio/webm",
    u"video/mp4",
    u"video/webm",
    u"video/ogg",
};

} // namespace

bool isUtf8Text(QByteArrayView bytes)
{
    // The rule the text files' decoder reads UTF-8 by.
    return workspace::isValidUtf8(bytes);
}

File_Type fileType(const QString &name, const QByteArray &bytes)
{
    static const QMimeDatabase database;
    const QMimeType mime = database.mimeTypeForFileNameAndData(name, bytes);
    File_Type type{mime.name(), false};
    for (const QStringView compressed : Compressed_Types) {
        if (mime.inherits(compressed.toString()))
            type.compressed = true;
    }
    if (mime.inherits(u"text/plain"_s) && isUtf8Text(bytes))
        type.type += u"; charset=utf-8"_s;
    return type;
}

} // namespace literal
