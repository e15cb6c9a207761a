#include "platform/desktop/PopupNotice.h"

#include "platform/desktop/DesktopIntegration.h"
#include "platform/desktop/X11Desktop.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace {

const QColor kTopColour(153, 204, 255);
const QColor kTextColour(Qt::red);
const QColor kLight(Qt::white);
const QColor kShadow(128, 128, 128);
constexpr int kTitleLeft = 8;
constexpr int kTitleTop = 8;
constexpr int kTextMargin = 15; // the text wraps at the width less this

QFont noticeFont(bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(10);
    font.setBold(bold);
    return font;
}

constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

QRect textArea()
{
    const int width = PopupNotice::kWidth - kTextMargin;
    return QRect((PopupNotice::kWidth - width) / 2, 0, width, PopupNotice::kHeight);
}


} // namespace

PopupNotice::PopupNotice(const QString &title, const QString &text)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)
    , m_title(title)
    , m_text(text)
{
    setObjectName(QStringLiteral("PopupNotice"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(title);
    // On X11 the window manager does not handle the notice at all: it is in
    // no window list or taskbar, never takes the keyboard, and stacks above a
    // full-screen window, which window managers keep above every window they
    // manage while it has the keyboard. Elsewhere the flag does nothing.
    m_animated = DesktopIntegration::instance().windowing() != DesktopIntegration::Windowing::Wayland;

    m_stepTimer.setInterval(kStepMs);
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stepTimer, &QTimer::timeout, this, &PopupNotice::step);
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &PopupNotice::startClosing);
}

PopupNotice::PanelEdge PopupNotice::edgeOf(const QRect &screen, const QRect &workArea)
{
    if (workArea.top() > screen.top())
        return PanelEdge::Top;
    if (workArea.left() > screen.left())
        return PanelEdge::Left;
    if (workArea.right() < screen.right())
        return PanelEdge::Right;
    // A panel at the bottom, or none at all.
    return PanelEdge::Bottom;
}

QRect PopupNotice::openGeometry(PanelEdge edge, const QRect &workArea)
{
    const int right = workArea.x() + workArea.width() - kCornerMargin - kWidth;
    const int bottom = workArea.y() + workArea.height() - kPanelGap - kHeight;
    switch (edge) {
    case PanelEdge::Top:
        return QRect(right, workArea.y() + kPanelGap, kWidth, kHeight);
    case PanelEdge::Left:
        return QRect(workArea.x() + kCornerMargin, bottom, kWidth, kHeight);
    case PanelEdge::Bottom:
    case PanelEdge::Right:
        break;
    }
    return QRect(right, bottom, kWidth, kHeight);
}

QRect PopupNotice::clearOfPanels(QRect open, PanelEdge edge, const QList<QRect> &panels)
{
    // Each pass moves the notice off one panel it covers, the shorter way:
    // away from the panel side, or sideways away from the screen's edge.
    for (int pass = 0; pass <= panels.size(); ++pass) {
        bool moved = false;
        for (const QRect &panel : panels) {
            if (!open.intersects(panel))
                continue;
            QRect vertical = open;
            if (edge == PanelEdge::Top)
                vertical.moveTop(panel.bottom() + 1 + kPanelGap);
            else
                vertical.moveBottom(panel.top() - 1 - kPanelGap);
            QRect sideways = open;
            if (edge == PanelEdge::Left)
                sideways.moveLeft(panel.right() + 1 + kPanelGap);
            else
                sideways.moveRight(panel.left() - 1 - kPanelGap);
            const int up = qAbs(vertical.y() - open.y());
            const int aside = qAbs(sideways.x() - open.x());
            open = up <= aside ? vertical : sideways;
            moved = true;
        }
        if (!moved)
            break;
    }
    return open;
}

QRect PopupNotice::stackedOn(const QRect &corner, PanelEdge edge, const QList<QRect> &shown, const QRect &workArea)
{
    // The furthest of the notices in the same column, seen from the panel.
    bool any = false;
    int furthest = 0;
    for (const QRect &other : shown) {
        if (other.right() < corner.left() || other.left() > corner.right())
            continue;
        const int reach = edge == PanelEdge::Top ? other.bottom() : other.top();
        if (!any)
            furthest = reach;
        else
            furthest = edge == PanelEdge::Top ? qMax(furthest, reach) : qMin(furthest, reach);
        any = true;
    }
    if (!any)
        return corner;
    QRect next = corner;
    if (edge == PanelEdge::Top) {
        if (furthest < corner.top())
            return corner;
        next.moveTop(furthest + 1 + kStackGap);
        return next.bottom() <= workArea.bottom() ? next : corner;
    }
    if (furthest > corner.bottom())
        return corner;
    next.moveBottom(furthest - 1 - kStackGap);
    // No room left: the newest goes back to the corner, over the oldest.
    return next.top() >= workArea.top() ? next : corner;
}

namespace {

// Where the notices still on screen are fully open.
QList<QRect> shownNotices(const PopupNotice *except)
{
    QList<QRect> shown;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        const auto *notice = qobject_cast<PopupNotice *>(w);
        if (!notice || notice == except || !notice->isVisible())
            continue;
        const PopupNotice::State state = notice->state();
        if (state == PopupNotice::State::Created || state == PopupNotice::State::Closed)
            continue;
        shown << notice->openRect();
    }
    return shown;
}

// The panels and trays in the screen's logical pixels.
QList<QRect> panelsOn(const QScreen *screen)
{
    QList<QRect> panels = X11Desktop::panelAreas();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    if (ratio != 1.0) {
        for (QRect &panel : panels)
            panel = QRect((QPointF(panel.topLeft()) / ratio).toPoint(), (QSizeF(panel.size()) / ratio).toSize());
    }
    return panels;
}

} // namespace

void PopupNotice::start()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect full = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QRect work = screen ? screen->availableGeometry() : full;
    m_edge = edgeOf(full, work);
    m_open = openGeometry(m_edge, work);
    m_area = work;
    if (!m_animated) {
        // The compositor places the window itself and would let it grow from
        // wherever it put it: show it whole at once.
        hangFromProgramWindow();
        m_open = stackedOn(m_open, m_edge, shownNotices(this), m_area);
        m_visible = kHeight;
        applyHeight();
        setState(State::Opening);
        show();
        setState(State::Holding);
        m_holdTimer.start(m_holdMs);
        return;
    }
    m_open = clearOfPanels(m_open, m_edge, panelsOn(screen));
    m_open = stackedOn(m_open, m_edge, shownNotices(this), m_area);
    m_visible = 1;
    applyHeight();
    setState(State::Opening);
    show();
    m_stepTimer.start();
}

// A Wayland compositor gives the keyboard to every new window, and a client
// cannot refuse it. A pop-up of a window never gets it, though: while one of
// the program's windows is on screen (the active one first), the notice
// becomes its pop-up, in its lower right corner. Otherwise it stays a window
// of its own, since a pop-up shows only with its window.
void PopupNotice::hangFromProgramWindow()
{
    const auto onScreen = [](QWidget *w) {
        return w && w->windowType() == Qt::Window && w->isVisible() && !w->isMinimized()
               && !qobject_cast<PopupNotice *>(w);
    };
    QWidget *anchor = QApplication::activeWindow();
    if (!onScreen(anchor)) {
        anchor = nullptr;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            if (onScreen(w)) {
                anchor = w;
                break;
            }
        }
    }
    if (!anchor || !anchor->windowHandle())
        return;
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    winId();
    windowHandle()->setTransientParent(anchor->windowHandle());
    const QRect inside = anchor->geometry();
    m_open = QRect(inside.x() + inside.width() - kPanelGap - kWidth, inside.y() + inside.height() - kPanelGap - kHeight,
                   kWidth, kHeight);
    m_edge = PanelEdge::Bottom;
    m_area = inside;
    m_anchor = anchor;
}

void PopupNotice::step()
{
    if (m_state == State::Opening) {
        m_visible = qMin(kHeight, m_visible + kStepPixels);
        applyHeight();
        if (m_visible == kHeight) {
            m_stepTimer.stop();
            setState(State::Holding);
            m_holdTimer.start(m_holdMs);
        }
    } else if (m_state == State::Closing) {
        if (m_visible - kStepPixels < 1) {
            finish();
            return;
        }
        m_visible -= kStepPixels;
        applyHeight();
    }
}

void PopupNotice::startClosing()
{
    if (m_state == State::Closed)
        return;
    m_holdTimer.stop();
    setState(State::Closing);
    if (!m_animated) {
        finish();
        return;
    }
    m_stepTimer.start();
}

void PopupNotice::finish()
{
    m_stepTimer.stop();
    m_holdTimer.stop();
    setState(State::Closed);
    close();
}

void PopupNotice::setState(State state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

void PopupNotice::applyHeight()
{
    // The edge next to the panel stays where it is; the other one moves.
    QRect now = m_open;
    if (m_edge == PanelEdge::Top)
        now.setHeight(m_visible);
    else
        now.setTop(m_open.bottom() - m_visible + 1);
    setGeometry(now);
    update();
}

int PopupNotice::contentOffset() const
{
    // Sliding out of a panel at the top shows the notice's lower part first;
    // everywhere else it rises from below, showing its upper part first.
    return m_edge == PanelEdge::Top ? m_visible - kHeight : 0;
}

QRect PopupNotice::titleRect() const
{
    const QFontMetrics metrics(noticeFont(true));
    const QRect line(kTitleLeft, kTitleTop, kWidth - kTitleLeft, metrics.height());
    return metrics.boundingRect(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_title);
}

QRect PopupNotice::textRect() const
{
    const QFontMetrics metrics(noticeFont(false));
    return metrics.boundingRect(textArea(), kTextFlags, m_text);
}

void PopupNotice::paintNotice(QPainter &painter) const
{
    // A vertical gradient drawn row by row, each channel linear from the top
    // colour in the first row to white in the last.
    for (int y = 0; y < kHeight; ++y) {
        const double t = kHeight > 1 ? double(y) / (kHeight - 1) : 0.0;
        const auto channel = [t](int from) { return int(from + (255 - from) * t + 0.5); };
        painter.setPen(QColor(channel(kTopColour.red()), channel(kTopColour.green()), channel(kTopColour.blue())));
        painter.drawLine(0, y, kWidth - 1, y);
    }

    // A raised outer bevel and a lowered inner one, one pixel each.
    const auto bevel = [&painter](const QRect &r, const QColor &topLeft, const QColor &bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    const QRect outer(0, 0, kWidth, kHeight);
    bevel(outer, kLight, kShadow);
    bevel(outer.adjusted(1, 1, -1, -1), kShadow, kLight);

    painter.setPen(kTextColour);
    painter.setFont(noticeFont(true));
    painter.drawText(QRect(kTitleLeft, kTitleTop, kWidth - kTitleLeft, kHeight - kTitleTop),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_title);
    painter.setFont(noticeFont(false));
    painter.drawText(textArea(), kTextFlags, m_text);
}

QImage PopupNotice::renderFull() const
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    paintNotice(painter);
    return image;
}

void PopupNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.translate(0, contentOffset());
    paintNotice(painter);
}

void PopupNotice::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    const QPoint at = event->position().toPoint() - QPoint(0, contentOffset());
    // The text keeps a left click to itself; a right click there closes, as
    // does any click on the title or the background.
    if (!titleRect().contains(at) && textRect().contains(at) && event->button() != Qt::RightButton)
        return;
    finish();
}

void ShowPopUpNotice(const QString &title, const QString &text)
{
    auto *notice = new PopupNotice(title, text);
    notice->start();
}

void ShowPopUp(const QString &title, const QString &text, const QString &replaceKey, DesktopNotices::Urgency urgency)
{
    // The desktop's own notices show on every desktop that has a service,
    // above full-screen windows and without stealing the keyboard; the
    // program's pop-up stands in where there is none, or the service fails.
    const auto fallBack = [title, text] { ShowPopUpNotice(title, text); };
    // Services keep critical notices until they are clicked: only what must
    // not be missed is sent so.
    if (DesktopIntegration::instance().notify(title, text, urgency, PopupNotice::kHoldMs, replaceKey, fallBack))
        return;
    ShowPopUpNotice(title, text);
}

