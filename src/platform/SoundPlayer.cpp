#include "platform/SoundPlayer.h"

#include <QApplication>
#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

namespace {

SoundHook &soundHook()
{
    static SoundHook hook;
    return hook;
}

BeepHook &beepHook()
{
    static BeepHook hook;
    return hook;
}

void beep()
{
    if (beepHook())
        beepHook()();
    else
        QApplication::beep();
}

// Whether the file is there and its bytes can be read; whether they are a
// sound the player understands is found out when it tries.
bool isReadableFile(const QString &path)
{
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

// The program's one player. It lives as long as the application object and
// is made on first use, so that a run without alarms never loads the media
// back end.
class Player : public QObject
{
public:
    explicit Player(QObject *parent)
        : QObject(parent)
        , m_output(new QAudioOutput(this))
        , m_player(new QMediaPlayer(this))
    {
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::errorOccurred, this, &Player::onError);
    }

    void play(const QString &path)
    {
        m_player->stop();
        m_path = path;
        m_player->setSource(QUrl::fromLocalFile(path));
        m_player->play();
    }

    QString path() const { return m_path; }

private:
    void onError(QMediaPlayer::Error error)
    {
        // A file whose bytes are no playable sound beeps like a missing one.
        // Trouble with the sound device itself (no device at all) stays
        // silent, as there would be nothing to hear either way.
        if (error == QMediaPlayer::FormatError)
            beep();
    }

    QAudioOutput *m_output;
    QMediaPlayer *m_player;
    QString m_path;
};

QPointer<Player> &player()
{
    static QPointer<Player> instance;
    return instance;
}

} // namespace

void PlaySoundAsync(const QString &path)
{
    if (soundHook()) {
        soundHook()(path);
        return;
    }
    if (!isReadableFile(path)) {
        beep();
        return;
    }
    if (!player()) {
        if (!QCoreApplication::instance())
            return;
        player() = new Player(QCoreApplication::instance());
    }
    player()->play(path);
}

void SetSoundHook(SoundHook hook)
{
    soundHook() = std::move(hook);
}

void SetBeepHook(BeepHook hook)
{
    beepHook() = std::move(hook);
}

QString CurrentSoundPath()
{
    return player() ? player()->path() : QString();
}

QMediaPlayer *CurrentMediaPlayer()
{
    return player() ? player()->findChild<QMediaPlayer *>() : nullptr;
}
