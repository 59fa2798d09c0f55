#include "Hand_Over.h"

#include "File_Name.h"
#include "Path_Status.h"
#include "Private_Folder.h"
#include "System_Reason.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using workspace::folderOfPath;
using workspace::nameFromBytes;
using workspace::nameToBytes;
using workspace::systemReason;
using workspace::Unique_Fd;

namespace app {

namespace {

// A copy that has just taken the lock has not bound its socket yet: a start
// that finds none tries again this long before it takes the window for an
// older copy's, which has no socket.
constexpr int Bind_Grace_Ms = 250;
// More requests at once than any file manager makes; the rest are closed.
constexpr int Max_Requests = 8;
constexpr qsizetype Max_Answer = 16;

std::optional<sockaddr_un> socketAddress(const QByteArray &name)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return address;
}

// The kernel's word on who is at the other end: the same user or no one.
bool peerIsUs(int fd)
{
    ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
           && peer.uid == ::geteuid();
}

// Waits for fd to be ready for events until the deadline.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p = {fd, events, 0};
        const int rc = ::poll(&p, 1, int(deadline.remainingTime()));
        if (rc > 0)
            return true;
        if (rc == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
}

Unique_Fd connectTo(const sockaddr_un &address, const QDeadlineTimer &deadline)
{
    const QDeadlineTimer grace(Bind_Grace_Ms);
    for (;;) {
        Unique_Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd.isOpen())
            return fd;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return fd;
        const int error = errno;
        // A full queue (EAGAIN) is worth the whole wait; no listener only the grace.
        const bool again = error == EINTR || (error == EAGAIN && !deadline.hasExpired())
                           || ((error == ENOENT || error == ECONNREFUSED) && !grace.hasExpired());
        if (!again) {
            errno = error == EAGAIN ? ETIMEDOUT : error;
            return Unique_Fd();
        }
        QThread::msleep(20);
    }
}

bool sendAll(int fd, const QByteArray &bytes, const QDeadlineTimer &deadline)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (errno != EINTR && (errno != EAGAIN || !waitFor(fd, POLLOUT, deadline)))
            return false;
    }
    return true;
}

// What the other end says before it closes, at most limit bytes of it.
std::optional<QByteArray> receiveAll(int fd, qsizetype limit, const QDeadlineTimer &deadline)
{
    QByteArray bytes;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0)
            return bytes;
        if (n > 0) {
            bytes.append(buffer, n);
            if (bytes.size() > limit)
                return std::nullopt;
        } else if (errno != EINTR && (errno != EAGAIN || !waitFor(fd, POLLIN, deadline))) {
            return std::nullopt;
        }
    }
}

bool isHandedName(const QByteArray &name)
{
    return name.startsWith('/') && name.size() <= Max_Handed_Name && !name.contains('\0');
}

// A socket file of ours in the private folder, left by a copy that ended
// without removing it; anything else in its place is not ours to remove.
bool removeLeftSocket(const QByteArray &name)
{
    struct stat st = {};
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EEXIST;
        return false;
    }
    return ::unlink(name.constData()) == 0 || errno == ENOENT;
}

} // namespace

// One later start's request: read without blocking as it arrives, answered,
// and dropped when it is too long or too slow.
class Hand_Over_Request : public QObject
{
    Q_OBJECT

public:
    Hand_Over_Request(Unique_Fd fd, std::function<void(const QByteArray &)> taken, QObject *parent)
        : QObject(parent), fd_(std::move(fd)), taken_(std::move(taken)),
          notifier_(fd_.get(), QSocketNotifier::Read, this)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &Hand_Over_Request::readWaiting);
        QTimer::singleShot(Hand_Over_Wait_Ms, this, &Hand_Over_Request::end);
    }

private:
    void readWaiting()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                name_.append(buffer, n);
                if (name_.size() > Max_Handed_Name)
                    return end();
            } else if (n == 0) {
                return answer();
            } else if (errno != EINTR) {
                if (errno != EAGAIN)
                    end();
                return;
            }
        }
    }

    void answer()
    {
        // Taken only once the sender knows it, so no start both hands a file
        // over and shows the message.
        const qsizetype size = qsizetype(std::strlen(Hand_Over_Taken));
        if (isHandedName(name_)
            && ::send(fd_.get(), Hand_Over_Taken, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT)
                   == size)
            taken_(name_);
        end();
    }

    // Closed now, not when deleted: the load may open a box whose loop
    // holds the deletion back, and the sender waits for the close.
    void end()
    {
        notifier_.setEnabled(false);
        static_cast<void>(fd_.close());
        deleteLater();
    }

    Unique_Fd fd_;
    std::function<void(const QByteArray &)> taken_;
    QSocketNotifier notifier_;
    QByteArray name_;
};

QString handOverSocketPath(const QString &lockPath)
{
    return folderOfPath(lockPath) + u"/Verlinta.socket"_s;
}

QString handOverFile(const QString &socketPath, const QString &path)
{
    const std::optional<QByteArray> name = nameToBytes(path);
    if (!name || !isHandedName(*name))
        return u"not an absolute file name of at most 4095 bytes"_s;
    const std::optional<sockaddr_un> address =
        socketAddress(nameToBytes(socketPath).value_or(QByteArray()));
    if (!address)
        return u"socket name too long: "_s + socketPath;
    const QDeadlineTimer deadline(Hand_Over_Wait_Ms);
    const Unique_Fd fd = connectTo(*address, deadline);
    if (!fd.isOpen())
        return socketPath + u": "_s + systemReason(errno);
    if (!peerIsUs(fd.get()))
        return socketPath + u": another user's"_s;
    if (!sendAll(fd.get(), *name, deadline) || ::shutdown(fd.get(), SHUT_WR) != 0)
        return socketPath + u": "_s + systemReason(errno);
    const std::optional<QByteArray> answer = receiveAll(fd.get(), Max_Answer, deadline);
    if (!answer)
        return socketPath + u": "_s + systemReason(errno);
    if (*answer != Hand_Over_Taken)
        return socketPath + u": refused"_s;
    return QString();
}

Hand_Over_Listener::Hand_Over_Listener(const QString &socketPath, QObject *parent) : QObject(parent)
{
    const QByteArray name = nameToBytes(socketPath).value_or(QByteArray());
    const std::optional<QByteArray> folder = nameToBytes(folderOfPath(socketPath));
    if (name.isEmpty() || !folder || !isPrivateFolder(*folder)) {
        error_ = u"Socket \""_s % socketPath % u"\" is not in a private folder of this user"_s;
        return;
    }
    const std::optional<sockaddr_un> address = socketAddress(name);
    if (!address) {
        error_ = u"Socket name too long: "_s + socketPath;
        return;
    }
    Unique_Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    struct stat st = {};
    if (!fd.isOpen() || !removeLeftSocket(name)
        || ::bind(fd.get(), reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0
        || ::chmod(name.constData(), 0600) != 0 || ::listen(fd.get(), Max_Requests) != 0
        || ::lstat(name.constData(), &st) != 0) {
        error_ = u"Cannot listen at \""_s % socketPath % u"\": "_s % systemReason(errno);
        return;
    }
    address_ = name;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    fd_ = std::move(fd);
}

Hand_Over_Listener::~Hand_Over_Listener()
{
    if (!isListening())
        return;
    struct stat st = {};
    if (::lstat(address_.constData(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
        ::unlink(address_.constData());
}

void Hand_Over_Listener::start()
{
    if (!isListening() || notifier_)
        return;
    notifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Hand_Over_Listener::acceptWaiting);
}

void Hand_Over_Listener::acceptWaiting()
{
    for (;;) {
        Unique_Fd peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!peer.isOpen()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors: the waiting start stays queued; look again
            // in a while rather than spin on it.
            if (errno != EAGAIN) {
                notifier_->setEnabled(false);
                QTimer::singleShot(1000, this, [this] { notifier_->setEnabled(true); });
            }
            return;
        }
        const qsizetype busy = findChildren<Hand_Over_Request *>(Qt::FindDirectChildrenOnly).size();
        if (!peerIsUs(peer.get()) || busy >= Max_Requests)
            continue;
        new Hand_Over_Request(
            std::move(peer),
            [this](const QByteArray &name) { emit fileHandedOver(nameFromBytes(name)); }, this);
    }
}

} // namespace app

#include "Hand_Over.moc"
