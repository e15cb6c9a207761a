#pragma once

#include "platform/desktop/DesktopNotices.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>


// A small notice that slides out of the desktop panel's side near its corner,
// stays for a while, slides back and closes itself. A notice opens above the
// ones still shown (further from the panel), so that every one can be read,
// and clear of a panel or tray that lies inside the work area. It stays on top, also of
// full-screen windows on X11, takes no keyboard focus and has no taskbar
// button. On Wayland, where the compositor places windows, it shows whole and
// closes at once; it hangs from the program's window while that is on screen,
// and only a window of its own, when it has to be one, may get the keyboard
// there. A click on its title or its background closes it at once, and so
// does a right click on its text.
class PopupNotice : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;
    static constexpr int kStepPixels = 9;   // grown or shrunk per step
    static constexpr int kStepMs = 25;
    static constexpr int kHoldMs = 20000;   // fully open
    static constexpr int kCornerMargin = 16; // from the screen's side edge
    static constexpr int kPanelGap = 2;      // from the panel's edge of the work area
    static constexpr int kStackGap = 4;      // between notices shown at once

    // The side of the screen the desktop panel takes.
    enum class PanelEdge { Bottom, Top, Left, Right };
    enum class State { Created, Opening, Holding, Closing, Closed };

    PopupNotice(const QString &title, const QString &text);

    // Places the notice by the panel of the primary screen and starts to
    // unroll it.
    void start();

    State state() const { return m_state; }
    int visibleHeight() const { return m_visible; }
    // The window the notice hangs from as its pop-up (Wayland), or none.
    QWidget *anchor() const { return m_anchor; }
    PanelEdge panelEdge() const { return m_edge; }
    // Where the notice is when fully open.
    QRect openRect() const { return m_open; }

    // Shortens the time the notice stays open (tests).
    void setHoldMs(int ms) { m_holdMs = ms; }

    // Where title and text are drawn, in the coordinates of the fully open
    // notice.
    QRect titleRect() const;
    QRect textRect() const;
    // The notice as it looks when fully open.
    QImage renderFull() const;

    // Which side the panel takes: the full screen against its work area.
    static PanelEdge edgeOf(const QRect &screen, const QRect &workArea);
    // The fully open notice's place in the work area for that panel side.
    static QRect openGeometry(PanelEdge edge, const QRect &workArea);
    // `open` moved away from the panel side until it covers none of the
    // `panels` (docks and trays that take no room from the work area).
    static QRect clearOfPanels(QRect open, PanelEdge edge, const QList<QRect> &panels);
    // The place of a notice stacked on `below` (the furthest still shown),
    // or `corner` itself when there is none or no room left in `workArea`.
    static QRect stackedOn(const QRect &corner, PanelEdge edge, const QList<QRect> &shown, const QRect &workArea);

Q_SIGNALS:
    void stateChanged(PopupNotice::State state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void step();
    void startClosing();
    void finish();
    void setState(State state);
    void applyHeight();
    void hangFromProgramWindow();
    // Top of the full notice's picture inside the window while it is only
    // partly unrolled: the part next to the panel is the part still hidden.
    int contentOffset() const;
    void paintNotice(QPainter &painter) const;

    QString m_title;
    QString m_text;
    State m_state = State::Created;
    PanelEdge m_edge = PanelEdge::Bottom;
    QRect m_open;
    int m_visible = 1;
    int m_holdMs = kHoldMs;
    bool m_animated = true; // unrolls; off where the compositor places windows
    QPointer<QWidget> m_anchor;
    QRect m_area; // where notices may stack: the work area, or the anchor
    QTimer m_stepTimer;
    QTimer m_holdTimer;
};

// Shows one more notice with `title` and `text` and returns at once: through
// the desktop's notification service when there is one (normal urgency, for
// 20 s, kept until clicked when critical; a notice of the same `replaceKey`
// still shown is replaced), else as a
// PopupNotice that begins to unroll. The notice lives and closes on its own.
void ShowPopUp(const QString &title, const QString &text, const QString &replaceKey = QString(),
               DesktopNotices::Urgency urgency = DesktopNotices::Urgency::Normal);

// Shows one more PopupNotice, whatever the desktop offers.
void ShowPopUpNotice(const QString &title, const QString &text);

