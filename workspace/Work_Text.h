// The document of the main window as numbered lines separated by CR LF.
// The window hands its text in, a command runs, and the window takes it back.
#pragma once

#include "Text_Coding.h"

#include <QString>
#include <QStringView>

namespace workspace {

class Work_Text
{
public:
    Work_Text() = default;
    // Throws Failure("Text exceeds memo capacity") when text is longer than
    // the capacity.
    explicit Work_Text(QString text, qsizetype capacity = Memo_Capacity);

    [[nodiscard]] const QString &text() const noexcept { return text_; }
    // Hands the text over and leaves this one empty.
    [[nodiscard]] QString takeText() noexcept;
    // Throws Failure("Text exceeds memo capacity") and keeps the old text when
    // the new one is longer than the capacity.
    void setText(QString text);
    [[nodiscard]] qsizetype capacity() const noexcept { return capacity_; }

    // The text cut at every CR LF; an empty last piece is not a line.
    [[nodiscard]] qsizetype Line_Count() const;
    // Line i without its break; empty for an i that is not a line.
    [[nodiscard]] QString Get_Line(qsizetype i) const;
    // Line i and its break become s followed by CR LF. An i that is not a line
    // (negative, or at or beyond Line_Count) changes nothing, as appending a
    // line is no part of what this is asked to do. Throws like setText.
    void Set_Line(qsizetype i, QStringView s);
    void Clear();

    // Reads a file by its byte-order mark or in the code page, with every line
    // break turned into CR LF, and gives how it was read: what decoding
    // replaced, for the caller to say, and the way the text came. On failure
    // throws and keeps the text.
    Text_Reading Load_Text(const QString &path, const Code_Page &page = Code_Page());
    // Writes the whole text in the code page, no byte-order mark. Throws on any
    // failure; an existing file is never left half-written.
    void Save_Text(const QString &path, const Code_Page &page = Code_Page()) const;

private:
    QString text_;
    qsizetype capacity_ = Memo_Capacity;
};

// What a load that replaced bytes says, as one line (the file named as given),
// e.g. "page.html": 3 bytes that are not UTF-8 became U+FFFD, the first on line 12
[[nodiscard]] QString replacedBytesText(const QString &path, const Replaced_Bytes &replaced);

} // namespace workspace
