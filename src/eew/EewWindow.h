#pragma once

#include "base/eew/EewRules.h"
#include "base/eew/EewTypes.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class EewMapView;
class QLabel;
class QPushButton;

// The early-warning window: the quake, the countdown to the S wave at home in
// large digits, the expected intensity there, and a map with the wave fronts.
// It stays above every window, full-screen ones too, and never takes the
// keyboard: on X11 the window manager does not handle it at all; on Wayland
// it hangs from a program window on screen as its pop-up. Every text is an
// ordinary label (plain text), so screen readers read it.
//
// Made and laid out once at start (prepare()) and kept hidden, so that a
// warning only fills in texts and maps an existing window.
class EewWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 470;
    static constexpr int kFrameMs = 50;            // countdown and fronts, 20 times a second
    static constexpr qint64 kCloseAfterSMs = 60000;  // after the S wave passed home
    static constexpr qint64 kCloseQuietMs = 120000;  // without a home, after the last report
    static constexpr qint64 kCloseCancelledMs = 20000;

    explicit EewWindow(QWidget *parent = nullptr);
    ~EewWindow() override;

    // Makes the native window and lays out and draws the window once while
    // hidden, so that the first warning shows at once.
    void prepare();
    // Shows a new warning or the next report of the shown one; keeps the
    // keyboard where it is.
    void showWarning(const EewWarning &warning);
    // Shows a warning of the record again: time stands still at the S wave's
    // arrival at home (or half a minute after the origin without a home), and
    // the window stays until it is closed.
    void showRecorded(const EewWarning &warning);
    bool isShowingRecord() const { return m_frozenFeedMs != 0; }
    bool hasWarning() const { return m_hasWarning; }
    const EewWarning &warning() const { return m_warning; }
    // Hides it and forgets the warning.
    void dismiss();

    // The home the warnings are computed for (drawn on the map).
    void setHome(const EewHome &home) { m_home = home; }
    const EewHome &home() const { return m_home; }

    // This machine's clock (tests and the benchmark shift it).
    void setClock(std::function<qint64()> clock);
    qint64 localNowMs() const;
    // Seconds until the S wave reaches home on the feed's clock; NaN without a home.
    double secondsLeft() const;
    // Brings the time-dependent parts up to now (the frame timer does it too).
    void refresh();
    // One frame, as the frame timer runs it: refresh, back on top once a
    // second, closed when its time is up.
    void frame();

    // The window it hangs from as a pop-up (Wayland), or none.
    QWidget *anchor() const { return m_anchor; }
    EewMapView *map() const { return m_map; }

Q_SIGNALS:
    // The whole seconds shown changed (0: the S wave has arrived).
    void countdownChanged(const QString &warningId, int seconds);
    // Closed by the user or by itself.
    void closed(const QString &warningId);

private:
    void build();
    void fill();
    void place();
    void hangFromProgramWindow();
    void closeClicked();
    void present(const EewWarning &warning);
    qint64 feedNowMs() const;

    EewWarning m_warning;
    EewHome m_home;
    bool m_hasWarning = false;
    qint64 m_frozenFeedMs = 0;   // a record shown again: the feed's clock stands here
    qint64 m_shownAtMs = 0;      // this machine's clock when the last report was shown
    int m_lastNumber = -1;
    int m_frames = 0;
    std::function<qint64()> m_clock;
    QTimer m_frameTimer;
    QTimer m_edgeTimer;   // the moment the shown number changes, between frames
    QPointer<QWidget> m_anchor;
    Qt::WindowFlags m_ownFlags;

    QWidget *m_header = nullptr;
    QLabel *m_drill = nullptr;
    QLabel *m_reportLine = nullptr;
    QPushButton *m_close = nullptr;
    QLabel *m_place = nullptr;
    QLabel *m_magnitude = nullptr;
    QLabel *m_depth = nullptr;
    QLabel *m_origin = nullptr;
    QLabel *m_countdown = nullptr;
    QWidget *m_homeBox = nullptr;
    QLabel *m_degree = nullptr;
    QLabel *m_intensity = nullptr;
    QLabel *m_words = nullptr;
    QLabel *m_distance = nullptr;
    QLabel *m_epicentral = nullptr;
    QLabel *m_clockNote = nullptr;
    QLabel *m_others = nullptr;
    EewMapView *m_map = nullptr;
};
