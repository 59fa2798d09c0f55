// What the fuzz targets share: cutting an input into fields, turning bytes
// into UTF-16 text that reaches the awkward cases quickly, and a scratch
// folder for the files a target reads and writes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace fuzz {

// The input cut at every 0xFF byte, into at least `count` fields (missing
// ones empty); the last field takes the rest, 0xFF bytes and all.
inline QList<QByteArrayView> fields(const uint8_t *data, size_t size, int count)
{
    QList<QByteArrayView> parts;
    QByteArrayView rest(reinterpret_cast<const char *>(data), qsizetype(size));
    while (parts.size() < count - 1) {
        const qsizetype cut = rest.indexOf('\xFF');
        if (cut < 0)
            break;
        parts << rest.first(cut);
        rest = rest.sliced(cut + 1);
    }
    parts << rest;
    while (parts.size() < count)
        parts << QByteArrayView();
    return parts;
}

// Bytes as text: ASCII stays itself, each other byte is one of the units that
// case matching, escaping and encoding find hardest (letters whose case is
// odd, lone and paired surrogates, controls, the byte-order mark).
inline QString text(QByteArrayView bytes)
{
    static constexpr char16_t Odd[] = {
        0x00E9, 0x00C9, 0x00DF, 0x0130, 0x0131, 0x212A, 0x017F, 0x00B5, 0x039C, 0x01C5,
        0x0414, 0x0434, 0xD83D, 0xDE00, 0xFFFF, 0xFEFF, 0xFFFD, 0x0000, 0x007F, 0x00A0,
        0x3000, 0x001A, 0x000B, 0x0085, 0x2028, 0x1E9E, 0x03A3, 0x03C2, 0x03C3, 0xFB00,
    };
    QString s;
    s.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        s += QChar(b < 0x80 ? char16_t(b) : Odd[(b - 0x80) % std::size(Odd)]);
    }
    return s;
}

// A private folder for the files of one fuzzing process, in memory where
// the system has such a folder.
inline const QString &scratch()
{
    static const QString folder = [] {
        const char *base = QFile::exists(QStringLiteral("/dev/shm")) ? "/dev/shm" : "/tmp";
        QByteArray name = QByteArray(base) + "/verlinta-fuzz-XXXXXX";
        if (!::mkdtemp(name.data()))
            std::abort();
        return QFile::decodeName(name);
    }();
    // Gone with a run that ends normally; a finding leaves it, with its files.
    static const bool removed = std::atexit([] { QDir(scratch()).removeRecursively(); }) == 0;
    Q_UNUSED(removed);
    return folder;
}

inline void writeFile(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes.data(), bytes.size()) != bytes.size())
        std::abort();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

// A finding: libFuzzer keeps the input that led here.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

} // namespace fuzz
