// Small helpers several test programs share: whole-file reads and writes,
// finding a named control of a window, and holding root to permission bits.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Writes bytes to a file, failing the calling test if it cannot.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.errorString()));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file's bytes; empty when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The child of `root` named `name`, with a warning in the log when missing.
template <class T = QWidget> T *findControl(const QObject *root, const QString &name)
{
    T *widget = root->findChild<T *>(name);
    if (!widget)
        qWarning("no control %s", qPrintable(name));
    return widget;
}

// Takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of this process's
// effective capabilities while it lives, so that root too meets the
// permission bits (a folder of mode 0555 then takes no new file, a file of
// mode 0200 cannot be read); it does nothing for other users.
class Without_Permission_Override
{
public:
    Without_Permission_Override()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct strict[2] = {saved_[0], saved_[1]};
        constexpr unsigned Bits = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);
        if ((strict[0].effective & Bits) == 0)
            return;
        strict[0].effective &= ~Bits;
        active_ = ::syscall(SYS_capset, &header_, strict) == 0;
    }
    ~Without_Permission_Override()
    {
        if (active_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    Without_Permission_Override(const Without_Permission_Override &) = delete;
    Without_Permission_Override &operator=(const Without_Permission_Override &) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};
