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
[[nodiscard]] QString With_Full_Stop(const QString &message);

// Shows `message` modally in the error box: title "Verlinta", critical icon, OK button.
void Show_Error(QWidget *parent, const QString &message);

// The text shown for something thrown that is not an exception at all.
[[nodiscard]] QString Unknown_Error_Text();

// Runs an event handler; whatever it throws is shown and the program goes on
// with the state the handler left.
template <class F>
void Report_Errors(QWidget *parent, F &&handler)
{
    try {
        std::forward<F>(handler)();
    } catch (const workspace::Failure &failure) {
        Show_Error(parent, failure.message());
    } catch (const std::exception &error) {
        Show_Error(parent, QString::fromUtf8(error.what()));
    } catch (...) {
        Show_Error(parent, Unknown_Error_Text());
    }
}

} // namespace ui
