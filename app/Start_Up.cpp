#include "Start_Up.h"

#include "Dial.h"
#include "Instance_Guard.h"
#include "conv_html.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMessageBox>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The second copy's whole life: say so and end when the user has read it.
int Report_Already_Running()
{
    // A plain box: no icon, the application's name as its title, one OK button.
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                    u"Программа уже запущена..."_s, QMessageBox::Ok);
    box.exec();
    return 0;
}

} // namespace

int Run_Verlinta(int argc, char **argv)
{
    // Held until this function returns; the kernel releases it if we crash.
    const Instance_Guard guard;
    if (guard.state() == Instance_Guard::State::Failed) {
        // No message box: the application is not even up. A line for whoever
        // started us from a terminal does no harm.
        std::fprintf(stderr, "verlinta: %s\n", qUtf8Printable(guard.error()));
        return 1;
    }

    QApplication app(argc, argv);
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

    if (guard.state() == Instance_Guard::State::Already_Running)
        return Report_Already_Running();

    QApplication::setWindowIcon(QIcon(u":/verlinta.png"_s));
    TForm1 form;
    Create_GL_Dial(&form);
    form.show();
    return QApplication::exec();
}
