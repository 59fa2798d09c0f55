// The document of the main window as numbered lines separated by CR LF.
// The window hands its text in, a command runs, and the window takes it back.
#pragma once

#include "Code_Page.h"

#include <QString>
#include <QStringView>

// The largest text, in UTF-16 code units, the text area accepts.
inline constexpr qsizetype Memo_Capacity = qsizetype(1) << 29;

class Work_Text
{
public:
    Work_Text() = default;
    explicit Work_Text(QString text, qsizetype capacity = Memo_Capacity);

    [[nodiscard]] const QString &text() const noexcept { return text_; }
    [[nodiscard]] QString takeText() noexcept;
    // Throws Failure("Text exceeds memo capacity") and keeps the old text when
    // the new one is longer than the capacity.
    void setText(QString text);
    [[nodiscard]] qsizetype capacity() const noexcept { return capacity_; }

    [[nodiscard]] qsizetype Line_Count() const;
    [[nodiscard]] QString Get_Line(qsizetype i) const;
    void Set_Line(qsizetype i, QStringView s);
    void Clear();

    // Reads a file by its byte-order mark or in the code page, with every line
    // break turned into CR LF. On failure throws and keeps the text.
    void Load_Text(const QString &path, const Code_Page &page = Code_Page());
    // Writes the whole text in the code page, no byte-order mark. Throws on any
    // failure; an existing file is never left half-written.
    void Save_Text(const QString &path, const Code_Page &page = Code_Page()) const;

private:
    QString text_;
    qsizetype capacity_ = Memo_Capacity;
};
