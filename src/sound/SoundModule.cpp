// The program's media player, built as a module that the program loads when
// the first sound plays: the media library and everything it pulls in (the
// sound server's client, the codec libraries) stay out of every start.
#include "platform/desktop/SoundModule.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <type_traits>

namespace {

// The program's one player. It lives as long as the application object.
class Player : public QObject, public SoundOutput
{
public:
    Player(QObject *parent, const QByteArray &tone, const SoundEvents &events)
        : QObject(parent)
        , m_events(events)
        , m_output(new QAudioOutput(this))
        , m_player(new QMediaPlayer(this))
        , m_tone(new QBuffer(this))
    {
        m_tone->setData(tone);
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::errorOccurred, this, &Player::onError);
    }

    void play(const QString &path) override
    {
        m_player->stop();
        m_playingTone = false;
        m_player->setSource(QUrl::fromLocalFile(path));
        m_player->play();
    }

    void playTone() override
    {
        m_player->stop();
        m_playingTone = true;
        m_tone->close();
        m_tone->open(QIODevice::ReadOnly);
        m_player->setSourceDevice(m_tone, QUrl(QStringLiteral("alarm-tone.wav")));
        m_player->play();
    }

    QObject *mediaPlayer() const override { return m_player; }

private:
    void onError(QMediaPlayer::Error error, const QString &text)
    {
        // A file whose bytes are no playable sound gives the tone like a
        // missing one. Anything else is trouble with the sound output itself.
        if (error == QMediaPlayer::FormatError && !m_playingTone) {
            if (m_events.toneInstead)
                m_events.toneInstead();
            playTone();
            return;
        }
        if (m_events.failed)
            m_events.failed(text);
    }

    const SoundEvents m_events;
    QAudioOutput *m_output;
    QMediaPlayer *m_player;
    QBuffer *m_tone;
    bool m_playingTone = false;
};

} // namespace

extern "C" Q_DECL_EXPORT bool quorvaneHasSoundDevice()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

extern "C" Q_DECL_EXPORT SoundOutput *quorvaneCreateSoundOutput(QObject *parent, const QByteArray &tone,
                                                                 const SoundEvents &events)
{
    return new Player(parent, tone, events);
}

static_assert(std::is_same_v<decltype(&quorvaneHasSoundDevice), HasSoundDeviceFunction>);
static_assert(std::is_same_v<decltype(&quorvaneCreateSoundOutput), CreateSoundOutputFunction>);
