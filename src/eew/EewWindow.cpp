/*
 * A frameless, always-on-top window that shows one warning at a time. present (through showWarning
 * for a live warning, or showRecorded with the feed time frozen) stores the warning, sets the
 * report texts in fill and the timed ones in refresh, places and shows the window, and starts the
 * frame timer. Each frame refreshes the countdown and map, raises the window again once a second,
 * and dismisses it when its close condition is met, emitting closed. refresh emits
 * countdownChanged whenever the whole-second number changes and arms the edge timer so that change
 * is on time. Time comes from a replaceable clock; feed time adds the warning's clock offset
 * unless frozen. On Wayland the window hangs from a program window as a pop-up.
 */
#include "eew/EewWindow.h"

#include "base/eew/EewIntensity.h"
#include "base/eew/EewRules.h"
#include "eew/EewBaseMap.h"
#include "eew/EewMapView.h"
#include "eew/EewTexts.h"
#include "platform/desktop/DesktopIntegration.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

const QColor kHeaderRed(0xb8, 0x10, 0x10);
const QColor kHeaderDrill(0xd0, 0x70, 0x00);
const QColor kBody(0xfb, 0xfb, 0xf8);
const QColor kInk(0x20, 0x20, 0x20);

QFont bigFont(int pixels, bool bold)
{
    QFont f;
    // Families tried in order; the first one installed is used.
    f.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Source Han Sans SC"), QStringLiteral("Microsoft YaHei")});
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QLabel *label(QWidget *parent, const char *name, int pixels, bool bold, const QColor &colour = kInk)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    // Place names come from the feeds: never markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(bigFont(pixels, bold));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    // Labels never take focus, in keeping with a window that takes no keyboard.
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

void setBackground(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    // Without auto-fill, the palette's window colour is not painted behind the widget.
    w->setAutoFillBackground(true);
}

void setColour(QLabel *l, const QColor &colour)
{
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
}

// Sets a label's text only when it changed (the countdown updates twenty
// times a second; an unchanged text costs no layout or repaint).
void put(QLabel *l, const QString &text)
{
    if (l->text() != text)
        l->setText(text);
    // An empty text hides the label, so fields without a value take no room in the layout.
    l->setVisible(!text.isEmpty());
}

bool isWayland()
{
    // Decides placement, raising and the pop-up mode below.
    return DesktopIntegration::instance().windowing() == DesktopIntegration::Windowing::Wayland;
}

} // namespace

EewWindow::EewWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                          | Qt::X11BypassWindowManagerHint)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Kept so dismiss() can restore them after the Wayland pop-up flags.
    m_ownFlags = windowFlags();
    setObjectName(QStringLiteral("EewWindow"));
    setWindowTitle(QStringLiteral("地震预警"));
    setAccessibleName(QStringLiteral("地震预警"));
    // Shown without taking the keyboard. On X11 the window manager does not
    // handle it: it is in no window list, never gets the keyboard, and stacks
    // above a full-screen window, which window managers keep above every
    // window they manage.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kWidth, kHeight);
    setBackground(this, kBody);
    build();
    m_frameTimer.setInterval(kFrameMs);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &EewWindow::frame);
    // The edge timer fires once, at the moment the countdown number changes.
    m_edgeTimer.setSingleShot(true);
    m_edgeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_edgeTimer, &QTimer::timeout, this, &EewWindow::refresh);
}

EewWindow::~EewWindow() = default;

void EewWindow::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("Eew_Header"));
    setBackground(m_header, kHeaderRed);
    auto *head = new QHBoxLayout(m_header);
    head->setContentsMargins(14, 8, 10, 8);
    head->setSpacing(12);
    auto *title = label(m_header, "Eew_Title", 24, true, Qt::white);
    title->setText(QStringLiteral("地震预警"));
    m_drill = label(m_header, "Eew_Drill", 24, true, kHeaderDrill);
    m_drill->setText(QStringLiteral(" 演练 "));
    // The drill badge is white on the header and shown only for drills and training.
    setBackground(m_drill, Qt::white);
    m_reportLine = label(m_header, "Eew_Report", 22, false, Qt::white);
    m_close = new QPushButton(QStringLiteral("关闭"), m_header);
    m_close->setObjectName(QStringLiteral("Eew_Close"));
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setFont(bigFont(16, false));
    m_close->setAccessibleName(QStringLiteral("关闭预警窗口"));
    head->addWidget(title);
    head->addWidget(m_drill);
    head->addWidget(m_reportLine, 1);
    head->addWidget(m_close);
    outer->addWidget(m_header);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(16, 10, 12, 12);
    body->setSpacing(14);
    auto *left = new QVBoxLayout;
    left->setSpacing(4);

    m_place = label(this, "Eew_Place", 28, true);
    m_place->setWordWrap(true);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(18);
    m_magnitude = label(this, "Eew_Magnitude", 28, true, kHeaderRed);
    m_depth = label(this, "Eew_Depth", 20, false);
    sizeRow->addWidget(m_magnitude);
    sizeRow->addWidget(m_depth);
    sizeRow->addStretch(1);
    m_origin = label(this, "Eew_Origin", 16, false, QColor(0x50, 0x50, 0x50));
    m_countdown = label(this, "Eew_Countdown", 50, true, kHeaderRed);

    m_homeBox = new QWidget(this);
    auto *homeRow = new QHBoxLayout(m_homeBox);
    homeRow->setContentsMargins(0, 0, 0, 0);
    homeRow->setSpacing(12);
    m_degree = label(m_homeBox, "Eew_Degree", 44, true);
    m_degree->setAlignment(Qt::AlignCenter);
    // A fixed box, so the Roman numeral's width does not shift the texts beside it.
    m_degree->setFixedSize(110, 86);
    auto *homeTexts = new QVBoxLayout;
    homeTexts->setSpacing(2);
    m_intensity = label(m_homeBox, "Eew_Intensity", 22, true);
    m_words = label(m_homeBox, "Eew_Words", 20, false);
    m_distance = label(m_homeBox, "Eew_Distance", 18, false);
    homeTexts->addWidget(m_intensity);
    homeTexts->addWidget(m_words);
    homeTexts->addWidget(m_distance);
    homeRow->addWidget(m_degree);
    homeRow->addLayout(homeTexts, 1);

    m_epicentral = label(this, "Eew_Epicentral", 15, false, QColor(0x50, 0x50, 0x50));
    m_clockNote = label(this, "Eew_ClockNote", 15, true, QColor(0xa0, 0x50, 0x00));
    m_others = label(this, "Eew_Others", 14, false, QColor(0x50, 0x50, 0x50));
    m_others->setWordWrap(true);

    left->addWidget(m_place);
    left->addLayout(sizeRow);
    left->addWidget(m_origin);
    left->addSpacing(6);
    left->addWidget(m_countdown);
    left->addWidget(m_homeBox);
    left->addStretch(1);
    left->addWidget(m_epicentral);
    left->addWidget(m_clockNote);
    left->addWidget(m_others);

    m_map = new EewMapView(this);
    m_map->setFixedSize(330, 360);
    body->addLayout(left, 1);
    body->addWidget(m_map, 0, Qt::AlignTop);
    outer->addLayout(body, 1);

    connect(m_close, &QPushButton::clicked, this, &EewWindow::closeClicked);
}

void EewWindow::prepare()
{
    // A sample warning fills every label once, so that the layout, the fonts
    // and the glyphs of the large digits are ready before a real one comes.
    EewWarning sample;
    // Every field is set, including home data, so the home box, countdown and map are all laid
    // out.
    sample.report.agency = QStringLiteral("cenc");
    sample.report.reportNum = 1;
    sample.report.place = QStringLiteral("四川甘孜州泸定县");
    sample.report.magnitude = 6.0;
    sample.report.originMs = localNowMs();
    sample.report.maxIntensity = QStringLiteral("8.0");
    sample.home.hasHome = true;
    sample.home.degree = 6;
    sample.home.intensity = 6.0;
    sample.home.distanceKm = 80;
    // An arrival ahead of now, so the countdown shows a number.
    sample.home.sArrivalMs = localNowMs() + 23456;
    sample.clockOffsetMs = 3000;
    m_warning = sample;
    fill();
    refresh();
    if (QLayout *l = layout())
        l->activate();
    // winId() creates the native window and grab() renders the widget once off screen.
    winId();
    grab();
    // Cleared again, so hasWarning() is false and the presenter sees no warning shown.
    m_warning = EewWarning();
    m_hasWarning = false;
}

void EewWindow::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

qint64 EewWindow::localNowMs() const
{
    return m_clock();
}

qint64 EewWindow::feedNowMs() const
{
    // A nonzero frozen time means a record is shown; zero means live, where feed time is local
    // time plus the warning's offset.
    return m_frozenFeedMs ? m_frozenFeedMs : localNowMs() + m_warning.clockOffsetMs;
}

double EewWindow::secondsLeft() const
{
    // NaN without a home; callers test it with isfinite or !(x > 0).
    if (!m_warning.home.hasHome)
        return std::nan("");
    // Frozen: a fixed value. showRecorded with a home freezes at the S arrival, so this is 0 and
    // the count reads as arrived.
    if (m_frozenFeedMs)
        return (m_warning.home.sArrivalMs - m_frozenFeedMs) / 1000.0;
    return EewCountdownSeconds(m_warning.home.sArrivalMs, localNowMs(), m_warning.clockOffsetMs);
}

void EewWindow::showWarning(const EewWarning &warning)
{
    // A live warning always runs on the clock again.
    m_frozenFeedMs = 0;
    present(warning);
}

void EewWindow::showRecorded(const EewWarning &warning)
{
    // Without a home, the map is drawn as it stood 30 seconds after origin.
    m_frozenFeedMs = warning.home.hasHome ? warning.home.sArrivalMs : warning.report.originMs + 30000;
    present(warning);
}

void EewWindow::present(const EewWarning &warning)
{
    // Normally read long before, after the main window first showed.
    EewBaseMap::instance().requestLoad();
    // A different warning resets the last number, so countdownChanged fires for its first number
    // even if it equals the previous warning's.
    const bool another = !m_hasWarning || warning.warningId != m_warning.warningId;
    m_warning = warning;
    m_hasWarning = true;
    // Start of the close timers for cancelled warnings and warnings without a home.
    m_shownAtMs = localNowMs();
    if (another)
        m_lastNumber = -1;
    fill();
    refresh();
    // Placed only when it first appears; later reports update it in place without moving it.
    if (!isVisible()) {
        place();
        show();
    }
    if (!isWayland())
        raise();
    // Restarting an already running timer only resets its interval.
    m_frameTimer.start();
}

void EewWindow::dismiss()
{
    m_frameTimer.stop();
    m_edgeTimer.stop();
    hide();
    // Only the Wayland pop-up sets an anchor; its flags are undone here.
    if (m_anchor) {
        // Back to a window of its own for the next warning.
        m_anchor = nullptr;
        setWindowFlags(m_ownFlags);
    }
    m_hasWarning = false;
    m_frozenFeedMs = 0;
}

void EewWindow::closeClicked()
{
    // The id is taken before dismiss(), and closed carries it.
    const QString id = m_warning.warningId;
    dismiss();
    Q_EMIT closed(id);
}

// The texts of the report; the ones that change with time are in refresh().
void EewWindow::fill()
{
    const EewWarning &w = m_warning;
    const bool drill = w.isDrill || w.isTraining;
    // Drills and training get their own header colour in place of the red.
    setBackground(m_header, drill ? kHeaderDrill : kHeaderRed);
    m_drill->setVisible(drill);
    put(m_reportLine, EewText::reportLine(w));
    put(m_place, w.report.place);
    put(m_magnitude, EewText::magnitude(w.report.magnitude));
    put(m_depth, EewText::depth(w.report));
    put(m_origin, EewText::originTime(w.report.originMs));
    put(m_epicentral, EewText::epicentralIntensity(w.report));
    put(m_clockNote, EewText::clockOffset(w.clockOffsetMs));
    put(m_others, EewText::others(w));

    m_homeBox->setVisible(w.home.hasHome);
    if (w.home.hasHome) {
        const QColor colour(EewIntensityColour(w.home.degree));
        setBackground(m_degree, colour);
        // Light intensity colours get dark ink, dark ones white.
        setColour(m_degree, colour.lightness() > 150 ? kInk : Qt::white);
        put(m_degree, EewRomanDegree(w.home.degree));
        m_degree->setAccessibleName(QStringLiteral("预计本地烈度 %1 度").arg(w.home.degree));
        put(m_intensity, EewText::intensity(w.home));
        put(m_words, EewIntensityWords(w.home.degree));
        put(m_distance, EewText::distance(w.home));
        // Restored to full size, since the no-home branch shrinks it to 26 pixels.
        m_countdown->setFont(bigFont(50, true));
    } else {
        // Set only here: refresh() returns early without a home, so this text stays.
        put(m_countdown, EewText::noHome());
        m_countdown->setFont(bigFont(26, true));
    }
    // The home appears on the map only when the warning has a home result and the window has a
    // home set.
    const bool homeOnMap = w.home.hasHome && m_home.set;
    m_map->setScene(w.report.lat, w.report.lon, w.report.depthKm, w.report.originMs, homeOnMap,
                    homeOnMap ? m_home.lat : 0, homeOnMap ? m_home.lon : 0);
}

void EewWindow::refresh()
{
    // The map follows feed time even without a home.
    m_map->setFeedNow(feedNowMs());
    if (!m_warning.home.hasHome)
        return;
    const double left = secondsLeft();
    const int number = EewText::countdownNumber(left);
    // A cancel shows its notice in place of the countdown.
    put(m_countdown, m_warning.state == EewWarning::Cancelled ? QStringLiteral("预警已取消") : EewText::countdown(left));
    if (number != m_lastNumber) {
        m_lastNumber = number;
        // prepare() runs with no warning shown, so the sample emits nothing.
        if (m_hasWarning)
            Q_EMIT countdownChanged(m_warning.warningId, number);
    }
    // The number changes when a whole second is left: when that falls
    // before the next frame, a timer of its own is there on time.
    if (m_hasWarning && !m_frozenFeedMs && number > 0) {
        // Example: 3.04 s left gives number 4 and 40 ms until it turns 3; if that is under a
        // frame, the edge timer fires at 40 ms.
        const double untilChangeMs = (left - (number - 1)) * 1000.0;
        if (untilChangeMs < kFrameMs)
            m_edgeTimer.start(qMax(0, int(std::ceil(untilChangeMs))));
    }
}

void EewWindow::frame()
{
    refresh();
    // Something else may have been raised meanwhile (a full-screen window):
    // back on top once a second.
    if (++m_frames % (1000 / kFrameMs) == 0 && !isWayland())
        raise();
    const qint64 now = localNowMs();
    bool done = false;
    // A record shown again never closes by itself; only the close button dismisses it.
    if (m_frozenFeedMs)
        done = false;
    else if (m_warning.state == EewWarning::Cancelled)
        done = now - m_shownAtMs > kCloseCancelledMs;
    else if (m_warning.home.hasHome)
        done = secondsLeft() * 1000 < -kCloseAfterSMs;
    else
        done = now - m_shownAtMs > kCloseQuietMs;
    if (done) {
        const QString id = m_warning.warningId;
        dismiss();
        Q_EMIT closed(id);
    }
}

void EewWindow::place()
{
    if (isWayland()) {
        hangFromProgramWindow();
        // Anchored: the pop-up is already placed. Otherwise it falls back to centring on the
        // screen like a window of its own.
        if (m_anchor)
            return;
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    // A fallback area when no screen is reported.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    // Centred across; the top edge sits 60 px down, or less on a short screen. Example: work
    // height 1000 and window 480 give min(60, 260) = 60; work height 500 gives 10.
    move(work.x() + (work.width() - width()) / 2, work.y() + qMin(60, qMax(0, work.height() - height()) / 2));
}

// A Wayland compositor gives the keyboard to every new window and lets no
// client stack itself above others. A pop-up of a program window on screen
// gets neither the keyboard nor a place below other windows of the program;
// without one, the warning is a window of its own.
void EewWindow::hangFromProgramWindow()
{
    const auto onScreen = [this](QWidget *w) {
        return w && w != this && w->windowType() == Qt::Window && w->isVisible() && !w->isMinimized()
               && w->windowHandle();
    };
    // The active window is preferred; otherwise the first visible, unminimised top-level window.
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
    if (!anchor)
        return;
    // Changing the flags hides the widget; place() runs before show(), so present() shows it
    // again.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    // Creates the native window so windowHandle() is not null for the transient parent.
    winId();
    windowHandle()->setTransientParent(anchor->windowHandle());
    const QRect inside = anchor->geometry();
    // Centred across the anchor and a third of the way down it, never left of or above its corner.
    move(inside.x() + qMax(0, (inside.width() - width()) / 2), inside.y() + qMax(0, (inside.height() - height()) / 3));
    // Remembered so dismiss() knows to restore the window's own flags.
    m_anchor = anchor;
}
