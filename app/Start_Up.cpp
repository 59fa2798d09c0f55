#include "Start_Up.h"

#include "Cli_Main.h"
#include "Cli_Options.h"
#include "Dial.h"
#include "File_Name.h"
#include "Hand_Over.h"
#include "Handed_File.h"
#include "Instance_Guard.h"
#include "Path_Status.h"
#include "Platform_Start.h"
#include "conv_html.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <optional>

using namespace Qt::StringLiterals;

using workspace::absolutePath;
using workspace::argumentsFrom;

using ui::createGlDial;
using ui::TForm1;

namespace app {

namespace {

// The second copy's whole life: say so and end when the user has read it.
int reportAlreadyRunning()
{
    // A plain box: no icon, the application's name as its title, one OK button.
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                    u"Программа уже запущена..."_s, QMessageBox::Ok);
    box.exec();
    return 0;
}

// What Qt leaves of the arguments: nothing, or the one file to load.
// Throws Usage_Error.
QString fileArgument(const QStringList &arguments)
{
    QStringList files;
    bool onlyPaths = false;
    for (const QString &argument : arguments) {
        if (!onlyPaths && argument == u"--") {
            onlyPaths = true;
            continue;
        }
        // A file named "-" is "-- -"; a bare "-" is standard input, which
        // only the command line reads.
        if (!onlyPaths && argument == u"-")
            throw Usage_Error(u"the window cannot read standard input: use --convert -"_s);
        if (!onlyPaths && argument.startsWith(u'-'))
            throw Usage_Error(u"unknown option '"_s + argument + u"'"_s);
        files << argument;
    }
    if (files.size() > 1)
        throw Usage_Error(u"more than one FILE: '"_s + files.at(0) + u"' and '"_s + files.at(1)
                          + u"'"_s);
    return files.value(0);
}

// A later start with a FILE hands it to the window open already and ends
// quietly; one without, or one the window cannot be reached from (an older
// copy, a window that does not answer), says the program runs.
int reportAlreadyRunning(const QString &lockPath, const QString &file)
{
    if (!file.isEmpty()) {
        // Made absolute here: the window's working folder may be another.
        const QString why = handOverFile(handOverSocketPath(lockPath), absolutePath(file));
        if (why.isEmpty())
            return 0;
        printErrorLine(u"warning: the open window did not take the file: "_s + why);
    }
    return reportAlreadyRunning();
}

} // namespace

int runVerlinta(int argc, char **argv)
{
    // Held until this function returns; the kernel releases it if we crash.
    const QString lockPath = Instance_Guard::defaultLockPath();
    const Instance_Guard guard(lockPath);
    if (guard.state() == Instance_Guard::State::Failed) {
        // No message box: the application is not even up. A line for whoever
        // started us from a terminal does no harm.
        printErrorLine(guard.error());
        return 1;
    }
    // Better a second copy than none: the program still works without it.
    if (guard.state() == Instance_Guard::State::Unguarded)
        printErrorLine(u"warning: "_s + guard.error()
                       + u"; starting without the single-copy guard"_s);
    // Beside the lock and gone before it, so a later start that finds the
    // lock held finds the socket too.
    std::optional<Hand_Over_Listener> listener;
    if (guard.state() == Instance_Guard::State::Acquired) {
        listener.emplace(handOverSocketPath(lockPath));
        if (!listener->isListening())
            printErrorLine(u"warning: "_s + listener->error()
                           + u"; a later start with a FILE cannot hand it over"_s);
    }

    // Without a display, one line says so instead of Qt's abort.
    Platform_Start platform;
    QApplication app(argc, argv);
    platform.end();
    // Only the name, not a display name: Qt would append a display name to every
    // window caption ("Verlinta v1.02 — Verlinta"); without one, an empty caption
    // falls back to the name, and the per-user settings folder is named after it.
    QApplication::setApplicationName(u"Verlinta"_s);
    QApplication::setApplicationVersion(QStringLiteral(VERLINTA_VERSION));

    // The program speaks Russian whatever the system's language, and so do
    // Qt's own windows it shows (the file dialog, the message boxes), where
    // Qt's translations are installed.
    QTranslator qtTexts;
    if (qtTexts.load(u"qtbase_ru"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // Qt has taken its own options (-platform, -style ...) out of argv by now.
    // Its arguments() would turn a name that is not UTF-8 into another's.
    QString file;
    try {
        file = fileArgument(argumentsFrom(argc, argv));
    } catch (const Usage_Error &error) {
        return reportUsageError(error.message());
    }

    if (guard.state() == Instance_Guard::State::Already_Running)
        return reportAlreadyRunning(lockPath, file);

    QApplication::setWindowIcon(QIcon(u":/verlinta.png"_s));
    TForm1 form;
    createGlDial(&form);
    form.show();
    if (listener) {
        openHandedFiles(*listener, form);
        listener->start();
    }
    // Once the window is up, so an error box has it to stand over.
    if (!file.isEmpty())
        QTimer::singleShot(0, &form, [&form, file] { form.openSource(file); });
    const int status = QApplication::exec();
    // Its notifiers go while the application they belong to is still there.
    listener.reset();
    return status;
}

} // namespace app
