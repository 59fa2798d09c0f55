/*
 * Swaps in a Qt message handler from construction until end(), holding back the qt.qpa. messages
 * and passing other non-fatal ones on. A fatal message ends the process with one printed line, its
 * reason drawn from those held. If none comes, end() puts the earlier handler back and replays the
 * held ones through it in order.
 */
#include "Platform_Start.h"

#include "Cli_Main.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace app {

namespace {

// The context lends bare pointers for the handler's call, so the strings are copied to last until
// the replay.
struct Held_Message
{
    QtMsgType type;
    QByteArray category;
    QByteArray file;
    QByteArray function;
    int line;
    QString text;
};

std::mutex heldLock;
QList<Held_Message> held;
QtMessageHandler previous = nullptr;

// "qt.qpa.xcb" matches, "qt.qpa" without the last dot does not, nor does a null category.
bool fromPlatform(const char *category)
{
    return category && QByteArrayView(category).startsWith("qt.qpa.");
}

// The platform's own account where it gave one (xcb says "could not connect
// to display :9"), else the plugin loader's ("Could not find the Qt platform
// plugin ..."), else the first line of Qt's fatal message.
QString reason(const QString &fatal)
{
    for (const Held_Message &message : std::as_const(held)) {
        if (message.category == "qt.qpa.plugin")
            continue;
        if (qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return u"no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"_s;
        return u"no display ("_s + message.text.trimmed() + u')';
    }
    // With nothing held, a fatal "No plugin." followed by further lines gives "No plugin".
    QString reason = held.isEmpty() ? fatal.section(u'\n', 0, 0) : held.constFirst().text;
    reason = reason.trimmed();
    if (reason.endsWith(u'.'))
        reason.chop(1);
    return reason;
}

void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    std::unique_lock lock(heldLock);
    if (type == QtFatalMsg) {
        printErrorLine(u"cannot open the window: "_s + reason(text)
                       + u"; the command line works without a display: "
                         u"verlinta --convert SOURCE"_s);
        // Qt would abort; nothing of ours is left to tidy up.
        ::_exit(1);
    }
    // The lock guards the held list, so other threads need not wait while the earlier handler
    // writes.
    if (!fromPlatform(context.category)) {
        lock.unlock();
        previous(type, context, text);
        return;
    }
    held.append({type, context.category, context.file, context.function, context.line, text});
}

} // namespace

Platform_Start::Platform_Start()
{
    previous = qInstallMessageHandler(hold);
}

void Platform_Start::end()
{
    // The destructor calls this again after an explicit end(), which must not replay or reinstall
    // anything.
    if (!active_)
        return;
    active_ = false;
    qInstallMessageHandler(previous);
    const std::lock_guard lock(heldLock);
    for (const Held_Message &message : std::as_const(held)) {
        // The context borrows the held strings, so the list is cleared only after the loop.
        const QMessageLogContext context(message.file.constData(), message.line,
                                         message.function.constData(),
                                         message.category.constData());
        previous(message.type, context, message.text);
    }
    held.clear();
}

Platform_Start::~Platform_Start()
{
    end();
}

} // namespace app
