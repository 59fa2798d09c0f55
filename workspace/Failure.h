// The one exception type that reaches the user: it carries the exact message
// the error box shows, so every layer throws the final text, not a code.
#pragma once

#include <QString>
#include <stdexcept>

class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    [[nodiscard]] const QString &message() const noexcept { return message_; }

private:
    QString message_;
};
