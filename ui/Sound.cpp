#include "Sound.h"

#include "File_Name.h"
#include "Path_Status.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

using namespace Qt::StringLiterals;

using workspace::absolutePath;
using workspace::isRegularFile;
using workspace::qtKeepsName;

namespace ui {

QString soundFile(const QString &name)
{
    return u"Audio/"_s % name % u".wav"_s;
}

Sound_Cue::Sound_Cue(QObject *parent) : QObject(parent), effect_(new QSoundEffect(this)) {}

void Sound_Cue::play(const QString &name)
{
    // Checked here so a missing cue never reaches the decoder and its warnings.
    // The player opens its file through Qt, which would take a folder whose
    // name is not UTF-8 for another: silent then, as for a missing cue.
    const QString file = absolutePath(soundFile(name));
    if (!qtKeepsName(file) || !isRegularFile(file))
        return;
    // Same file as last time: setSource keeps the decoded sample and play() restarts it.
    effect_->setSource(QUrl::fromLocalFile(file));
    // Queued while the sample is still loading; an Error status makes it a no-op.
    effect_->play();
}

void PlaySND(const QString &name)
{
    // Owned by the application so it goes before the audio back end does; the
    // guarded pointer lets a later application (as in tests) make a fresh one.
    static QPointer<Sound_Cue> cue;
    if (!cue) {
        if (!QCoreApplication::instance())
            return;
        cue = new Sound_Cue(QCoreApplication::instance());
    }
    cue->play(name);
}

} // namespace ui
