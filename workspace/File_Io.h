// Reading and writing files through their descriptors, keeping the system's
// own error code for the error texts (systemReason), and reading only what
// can end: a FIFO or a socket waits for the other end, and a device may never
// end or may block for ever (a terminal, /dev/ptmx, /dev/zero).
#pragma once

#include "Unique_Fd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

namespace workspace {

// The errors of openRegularFile for anything but a regular file or a folder,
// and for a name no file can have (nameToBytes).
inline constexpr int Not_A_Regular_File = -1;
inline constexpr int Not_A_File_Name = -2;

// Opens a regular file for reading, or gives none and sets error: errno
// (EISDIR for a folder), Not_A_Regular_File or Not_A_File_Name. Files under
// /proc are regular.
[[nodiscard]] Unique_Fd openRegularFile(const QString &path, int &error);
// The reason shown for an error of openRegularFile.
[[nodiscard]] QString openFailure(int error);

// A file open for reading, owning its descriptor, seen through QIODevice
// for the decoder; it keeps errno of the first failed read or seek.
class File_Reader final : public QIODevice
{
public:
    explicit File_Reader(Unique_Fd fd);

    [[nodiscard]] bool isSequential() const override { return false; }
    [[nodiscard]] qint64 size() const override;
    // What is left from where the descriptor stands to the size (standard
    // input may have been read in part before it came to us).
    [[nodiscard]] qint64 bytesLeft() const;
    bool seek(qint64 pos) override;
    // errno of the first failure, or 0.
    [[nodiscard]] int error() const noexcept { return error_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    Unique_Fd fd_;
    int error_ = 0;
};

// Fills `into` with up to `max` bytes: fewer only at the end. Negative on error.
[[nodiscard]] qint64 readBlock(QIODevice &file, char *into, qint64 max);

// Reads the file from where it stands to its end into bytes: one buffer of
// what is left of it, then, should it have grown or give no size (a pipe, a
// file under /proc), the rest in blocks. False once more than `limit` bytes
// are left or came, before reading where the size shows it. A read error
// ends the reading early; the file keeps its code.
[[nodiscard]] bool readAllBytes(File_Reader &file, QByteArray &bytes, qsizetype limit);

// errno of a failed write, or 0. A write may stop short without an error; the
// next one then gives the reason.
[[nodiscard]] int writeAll(int fd, QByteArrayView bytes);

} // namespace workspace
