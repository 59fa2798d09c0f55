#include "Handed_File.h"

#include "Hand_Over.h"
#include "conv_html.h"

#include <QApplication>
#include <QTimer>

using ui::TForm1;

namespace app {

namespace {

// How often a file held back by an open dialog looks again.
constexpr int Busy_Retry_Ms = 200;

// Restored if minimised (a maximised window stays maximised), raised and
// given the focus.
void bringToFront(TForm1 &form)
{
    if (form.isMinimized())
        form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
    form.show();
    form.raise();
    form.activateWindow();
}

void openWhenFree(TForm1 &form, const QString &path)
{
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        QTimer::singleShot(Busy_Retry_Ms, &form, [&form, path] { openWhenFree(form, path); });
        return;
    }
    form.openSource(path);
    // An error box that came up before the window manager had given the
    // window the focus would leave it with no one when it closes.
    form.activateWindow();
}

} // namespace

void openHandedFiles(const Hand_Over_Listener &listener, TForm1 &form)
{
    // Queued: the load may show a box with its own loop, which must not run
    // inside the listener's reading.
    QObject::connect(
        &listener, &Hand_Over_Listener::fileHandedOver, &form,
        [&form](const QString &path) {
            bringToFront(form);
            openWhenFree(form, path);
        },
        Qt::QueuedConnection);
}

} // namespace app
