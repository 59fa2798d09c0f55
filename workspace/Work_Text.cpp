#include "Work_Text.h"

#include "Failure.h"
#include "File_Decoding.h"
#include "File_Io.h"
#include "File_Replace.h"
#include "Line_Scan.h"
#include "System_Reason.h"

using namespace Qt::StringLiterals;

namespace workspace {

Work_Text::Work_Text(QString text, qsizetype capacity) : capacity_(capacity)
{
    setText(std::move(text));
}

QString Work_Text::takeText() noexcept
{
    return std::exchange(text_, QString());
}

void Work_Text::setText(QString text)
{
    if (text.size() > capacity_)
        throwTooLarge();
    text_ = std::move(text);
}

qsizetype Work_Text::Line_Count() const
{
    qsizetype count = 0;
    line_scan::forEachLine(text_, [&count](QStringView) { ++count; });
    return count;
}

QString Work_Text::Get_Line(qsizetype i) const
{
    if (i < 0)
        return {};
    qsizetype start = 0;
    for (qsizetype n = 0; n < i; ++n) {
        const qsizetype brk = line_scan::nextBreak(text_, start);
        if (brk < 0)
            return {};
        start = brk + 2;
    }
    const qsizetype brk = line_scan::nextBreak(text_, start);
    return brk < 0 ? text_.sliced(start) : text_.sliced(start, brk - start);
}

void Work_Text::Set_Line(qsizetype i, QStringView s)
{
    if (i < 0)
        return;
    qsizetype start = 0;
    for (qsizetype n = 0; n < i; ++n) {
        const qsizetype brk = line_scan::nextBreak(text_, start);
        if (brk < 0)
            return;
        start = brk + 2;
    }
    if (start >= text_.size())
        return; // i is Line_Count: there is no such line
    const qsizetype brk = line_scan::nextBreak(text_, start);
    const qsizetype end = brk < 0 ? text_.size() : brk + 2;
    const qsizetype newSize = text_.size() - (end - start) + s.size() + 2;
    if (newSize > capacity_)
        throwTooLarge();
    QString result;
    result.reserve(newSize);
    result.append(QStringView(text_).first(start)).append(s).append(u"\r\n");
    result.append(QStringView(text_).sliced(end));
    text_ = std::move(result);
}

void Work_Text::Clear()
{
    text_ = QString();
}

Text_Reading Work_Text::Load_Text(const QString &path, const Code_Page &page)
{
    // Linux has no share modes; another program may write the file while it is
    // read, and what it had written by then is what we get.
    int openError = 0;
    Unique_Fd fd = openRegularFile(path, openError);
    if (!fd.isOpen())
        throwCannotOpen(path, openFailure(openError));
    File_Reader file(std::move(fd));
    // More bytes than any text within the capacity has are refused before
    // reading.
    const qsizetype limit = mostBytesFor(capacity_);
    if (file.size() > limit)
        throwTooLarge();
    QString text;
    Text_Reading reading;
    // The file is read in blocks rather than into one buffer of its size: the
    // blocks stay in the cache, and no pages of a fresh big buffer have to be
    // faulted in. Whatever that way does not take is read from the start in
    // one piece.
    if (auto streamed = decodeFileNormalised(file, page, capacity_, reading)) {
        text = *std::move(streamed);
    } else {
        QByteArray bytes;
        const bool fits = file.error() == 0 && file.seek(0) && readAllBytes(file, bytes, limit);
        if (file.error() != 0)
            throwCannotOpen(path, systemReason(file.error()));
        if (!fits)
            throwTooLarge();
        text = decodeText(std::move(bytes), page, capacity_, &reading);
    }
    text_ = std::move(text);
    return reading;
}

void Work_Text::Save_Text(const QString &path, const Code_Page &page) const
{
    // Every failure, also one after the file was made (disk full, I/O error),
    // is reported as "Cannot create file": the write did not happen as asked.
    // A device (/dev/null) is written as it is: a new file renamed over it
    // would replace the device itself.
    const QString reason = replaceFile(
        path, [&](const Byte_Sink &sink) { return encodeBlocks(text_, page, sink); },
        Device_Target::Write_In_Place);
    if (!reason.isEmpty())
        throwCannotCreate(path, reason);
}

QString replacedBytesText(const QString &path, const Replaced_Bytes &replaced)
{
    const QString what =
        replaced.count == 1 ? u"1 byte that is not %1 became U+FFFD, on line %2"_s
                            : QString::number(replaced.count)
                                  + u" bytes that are not %1 became U+FFFD, the first on line %2"_s;
    return u'"' + path + u"\": "_s
           + what.arg(replaced.encoding.toString(), QString::number(replaced.firstLine));
}

} // namespace workspace
