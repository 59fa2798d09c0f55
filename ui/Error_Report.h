#pragma once
// The program's general error reporting: the one place where what an event
// handler throws is caught and shown, since no exception may cross Qt's event loop.
#include "Failure.h"

#include <QString>
#include <exception>
#include <utility>

class QWidget;

namespace ui {

// The message with a full stop appended, unless it is empty or its last
// character is a full stop or has a lower character code.
[[nodiscard]] QString withFullStop(const QString &message);

// Shows `message` modally in the error box: title "Verlinta", critical icon, OK button.
void showError(QWidget *parent, const QString &message);

// The text shown for something thrown that is not an exception at all.
[[nodiscard]] QString unknownErrorText();

// Runs an event handler; whatever it throws is shown and the program goes on
// with the state the handler left.
template <class F>
void reportErrors(QWidget *parent, F &&handler)
{
    try {
        std::forward<F>(handler)();
    } catch (const workspace::Failure &failure) {
        showError(parent, failure.message());
    } catch (const std::exception &error) {
        showError(parent, QString::fromUtf8(error.what()));
    } catch (...) {
        showError(parent, unknownErrorText());
    }
}

} // namespace ui
