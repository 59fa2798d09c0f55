#include "Error_Report.h"

#include "File_Name.h"

#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

using workspace::withBytesShown;

namespace ui {

namespace {

// Ends `loop` when `window` is on the screen.
class Expose_Watch : public QObject
{
public:
    Expose_Watch(QWindow *window, QEventLoop *loop) : window_(window), loop_(loop)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Expose) {
            // After Qt's own handling, which makes the window exposed.
            QTimer::singleShot(0, loop_, [this] {
                if (window_->isExposed())
                    loop_->quit();
            });
        }
        return false;
    }

private:
    QWindow *window_;
    QEventLoop *loop_;
};

// Waits, a second at most, until a window just shown is on the screen. Under a
// window manager its place is known only then, and a box centred over it
// before would stand at the screen's top left corner instead.
void waitUntilOnScreen(QWidget *parent)
{
    QWidget *window = parent ? parent->window() : nullptr;
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle || !window->isVisible() || window->isMinimized() || handle->isExposed())
        return;
    QEventLoop wait;
    const Expose_Watch watch(handle, &wait);
    QTimer::singleShot(1000, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

QString withFullStop(const QString &message)
{
    if (message.isEmpty() || message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}

void showError(QWidget *parent, const QString &message)
{
    // A name that is not UTF-8 shows its bytes, so it cannot pass for another.
    QMessageBox box(QMessageBox::Critical, u"Verlinta"_s, withFullStop(withBytesShown(message)),
                    QMessageBox::Ok, parent);
    // Messages quote file names and HTML; they must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    waitUntilOnScreen(parent);
    box.exec();
}

QString unknownErrorText()
{
    return u"Unknown error"_s;
}

} // namespace ui
