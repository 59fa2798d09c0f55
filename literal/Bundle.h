#pragma once
// A bundle: files to serve from a program's flash, each with the path it is
// served at, its type, its tag and its bytes as stored (gzip where that
// pays), identical contents stored once. The headers and the server code are
// written from this value.
#include <QByteArray>
#include <QList>
#include <QString>

namespace literal {

// One file as read: where it is served and its bytes.
struct Bundle_Input
{
    QString path; // "/css/app.css", the base path included
    QByteArray bytes;
};

// One file of the bundle: a row of its table.
struct Bundle_Entry
{
    QString path;
    QString type;           // "text/css; charset=utf-8"
    QByteArray etag;        // "\"<32 hex digits>\"", quotes included
    qsizetype fileSize = 0; // bytes of the file itself
    qsizetype data = 0;     // the index of its stored bytes in Bundle::data
    bool gzip = false;      // the stored bytes are one gzip member
};

struct Bundle
{
    QList<Bundle_Entry> files; // by path, in the byte order of its UTF-8
    QList<QByteArray> data;    // each stored content once, in the order of first use

    [[nodiscard]] qsizetype storedSize(const Bundle_Entry &entry) const
    {
        return data.at(entry.data).size();
    }
    // All stored bytes, each array once, no NUL counted.
    [[nodiscard]] qsizetype flashSize() const;
};

// Compression is kept when it saves at least this share of the file and
// this many bytes: less is not worth a decoder's work.
inline constexpr int Gzip_Least_Percent = 5;
inline constexpr qsizetype Gzip_Least_Bytes = 32;
[[nodiscard]] bool compressionPays(qsizetype size, qsizetype compressed);

// Types the files, tags them, and with `gzip` compresses each content whose
// type is not compressed already, in parallel threads (the result does not
// depend on their number or order). The paths must differ.
[[nodiscard]] Bundle makeBundle(QList<Bundle_Input> inputs, bool gzip);

} // namespace literal
