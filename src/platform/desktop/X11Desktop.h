#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRect>

#include <cstdint>

// The few X11 window-manager conversations the program needs, spoken directly
// over the application's own X connection. Every function is a no-op (or
// answers "no") when the program does not run on X11.
namespace X11Desktop {

// True when the program runs on the X11 platform plugin.
bool available();

std::uint32_t atom(const char *name);
std::uint32_t rootWindow();

// The atoms in a window's _NET_WM_STATE, as the window manager keeps it.
QList<std::uint32_t> netWmState(std::uint32_t window);

// Adds states to a window that is not mapped: the window manager reads them
// when it maps the window.
void addStatesBeforeMap(std::uint32_t window, const QList<std::uint32_t> &states);
// Asks the window manager to add states to a mapped window (an EWMH client
// message to the root window).
void requestStates(std::uint32_t window, const QList<std::uint32_t> &states);

// The window owning the X11 system tray selection of the program's screen, or 0.
std::uint32_t trayManager();

// Where the desktop's panels and its system tray lie on screen, in root
// window pixels: every viewable window the window manager lists as a dock,
// and the top-level window that holds the tray. A tray or panel that
// reserves no room (no strut) is still inside the work area, and a notice
// at the work area's corner would cover it.
QList<QRect> panelAreas();

// Reports a system tray that starts or ends while the program runs.
class TrayManagerWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit TrayManagerWatch(QObject *parent = nullptr);
    ~TrayManagerWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void changed();

private:
    void followManager();

    std::uint32_t m_selection = 0;
    std::uint32_t m_managerAtom = 0;
    std::uint32_t m_manager = 0;
};

} // namespace X11Desktop
