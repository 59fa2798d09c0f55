#include "Screen_Presence.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace ui {

namespace {

// Runs its task once, at the window's first expose or at its time-out, then goes.
class Expose_Wait : public QObject
{
public:
    Expose_Wait(QWindow *window, std::function<void()> then)
        : QObject(window), then_(std::move(then))
    {
        window->installEventFilter(this);
        QTimer::singleShot(1000, this, [this] { finish(); });
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // After Qt's own handling of the expose, which has placed the window.
        if (event->type() == QEvent::Expose)
            QTimer::singleShot(0, this, [this] { finish(); });
        return false;
    }

private:
    void finish()
    {
        if (!then_)
            return;
        const std::function<void()> then = std::exchange(then_, nullptr);
        deleteLater();
        then();
    }

    std::function<void()> then_;
};

} // namespace

void whenOnScreen(QWidget *window, std::function<void()> then)
{
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle || !window->isVisible() || handle->isExposed()) {
        then();
        return;
    }
    new Expose_Wait(handle, std::move(then));
}

void keepOpenDialogInView(QWidget *window)
{
    if (!window->isMinimized() || !QApplication::activeModalWidget())
        return;
    // Once the window manager is done minimising.
    QTimer::singleShot(0, window, [window] {
        const QPointer<QWidget> dialog = QApplication::activeModalWidget();
        if (!dialog || !window->isMinimized())
            return;
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        if (dialog->isMinimized())
            dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
        dialog->activateWindow();
    });
}

} // namespace ui
