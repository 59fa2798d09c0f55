// The same as start_plain, linked to Qt Core and using it once: over
// start_plain, what loading Qt Core and the libraries it brings costs a
// process that needs none of them.
#include <QString>

int main(int argc, char **argv)
{
    const QString name = argc > 0 ? QString::fromUtf8(argv[0]) : QString();
    return name.isEmpty() ? 1 : 0;
}
