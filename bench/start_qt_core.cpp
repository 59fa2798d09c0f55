// The same as start_plain, linked to Qt Core and using it once: over
// start_plain, what loading Qt Core and the libraries it brings costs a
// process that needs none of them. With --app it also makes the application
// object, to show what that costs a start.
#include <QCoreApplication>
#include <QString>

#include <cstring>
#include <optional>

int main(int argc, char **argv)
{
    std::optional<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "--app") == 0)
        app.emplace(argc, argv);
    const QString name = argc > 0 ? QString::fromUtf8(argv[0]) : QString();
    return name.isEmpty() ? 1 : 0;
}
