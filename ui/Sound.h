#pragma once
// The sound cue the "..." commands play before the open-file dialog comes up.
#include <QObject>
#include <QString>

class QSoundEffect;

namespace ui {

// Plays Audio/<name>.wav below the working directory. play() returns at once;
// a missing or unplayable file, or no audio device, is silent and reports nothing.
class Sound_Cue : public QObject
{
public:
    explicit Sound_Cue(QObject *parent = nullptr);

    void play(const QString &name);

    // The effect that plays the cue, for whoever wants to watch its state.
    [[nodiscard]] const QSoundEffect *effect() const { return effect_; }

private:
    QSoundEffect *effect_ = nullptr;
};

// "Audio/" + name + ".wav", relative to the current working directory.
[[nodiscard]] QString soundFile(const QString &name);

// Plays the named cue on the application's one Sound_Cue, made at first use and
// kept, so a cue still playing is not cut off when its caller returns.
void PlaySND(const QString &name);

} // namespace ui
