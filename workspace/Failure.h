// The one exception type that reaches the user: it carries the exact message
// the error box shows, so every layer throws the final text, not a code.
#pragma once

#include <QString>
#include <stdexcept>

namespace workspace {

// An error that carries the one line to show for it.
class Message_Error : public std::runtime_error
{
public:
    explicit Message_Error(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    [[nodiscard]] const QString &message() const noexcept { return message_; }

private:
    QString message_;
};

class Failure : public Message_Error
{
public:
    using Message_Error::Message_Error;
};

// The refusal of a text too long for the text area, in the same words
// wherever it is met.
[[noreturn]] inline void throwTooLarge()
{
    throw Failure(QStringLiteral("Text exceeds memo capacity"));
}

// A file that could not be read, or not written as asked, with the reason.
[[noreturn]] inline void throwCannotOpen(const QString &path, const QString &reason)
{
    throw Failure(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

[[noreturn]] inline void throwCannotCreate(const QString &path, const QString &reason)
{
    throw Failure(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
}

} // namespace workspace
