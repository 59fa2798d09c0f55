// The one owner of a file descriptor: it closes what it owns once, hands it
// on when moved, and says what close said. A descriptor closed twice may
// close another file's that took its number meanwhile.
#include "Unique_Fd.h"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

using workspace::Unique_Fd;

namespace {

int openNull()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace

class tst_Unique_Fd : public QObject
{
    Q_OBJECT

private slots:
    void closesWhenItGoes();
    void movedOwnerClosesOnce();
    void closeSaysWhatCloseSaid();
    void failedOpenOwnsNothing();
};

void tst_Unique_Fd::closesWhenItGoes()
{
    int fd = -1;
    {
        const Unique_Fd owner(openNull());
        fd = owner.get();
        QVERIFY(owner.isOpen());
        QVERIFY(isOpen(fd));
    }
    QVERIFY(!isOpen(fd));
}

void tst_Unique_Fd::movedOwnerClosesOnce()
{
    Unique_Fd first(openNull());
    const int fd = first.get();
    Unique_Fd second(std::move(first));
    QVERIFY(!first.isOpen());
    QCOMPARE(second.get(), fd);
    // Taking another descriptor closes the one held before.
    Unique_Fd third(openNull());
    const int other = third.get();
    third = std::move(second);
    QVERIFY(!isOpen(other));
    QCOMPARE(third.get(), fd);
    QVERIFY(isOpen(fd));
    {
        const Unique_Fd gone(std::move(first));
    }
    QVERIFY(isOpen(fd));
    QCOMPARE(third.close(), 0);
    QVERIFY(!isOpen(fd));
    QCOMPARE(third.close(), 0);
}

// A failed close leaves nothing to close: the number may already be another
// file's, which the owner's end must not close.
void tst_Unique_Fd::closeSaysWhatCloseSaid()
{
    Unique_Fd owner(openNull());
    const int fd = owner.get();
    QCOMPARE(::close(fd), 0);
    QCOMPARE(owner.close(), EBADF);
    const int reused = openNull();
    QCOMPARE(reused, fd);
    {
        const Unique_Fd gone(std::move(owner));
    }
    QVERIFY(isOpen(reused));
    ::close(reused);
}

void tst_Unique_Fd::failedOpenOwnsNothing()
{
    Unique_Fd owner(::open("/nonexistent/file", O_RDONLY | O_CLOEXEC));
    QVERIFY(!owner.isOpen());
    QCOMPARE(owner.close(), 0);
}

QTEST_GUILESS_MAIN(tst_Unique_Fd)
#include "tst_unique_fd.moc"
