// The main window's control tree: every control with its name, caption,
// default state, place at the design size and resize rule.

#include "ui/Unit1_Controls.h"

#include "base/net/Sources.h"
#include "platform/controls/AfterFirstPaint.h"
#include "platform/controls/BrowserView.h"
#include "platform/controls/ClickLabel.h"
#include "platform/controls/DesignLayout.h"
#include "platform/controls/PictureBox.h"
#include "platform/controls/StatusPanels.h"
#include "platform/controls/Timer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QTabBar>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Where work that the window's first picture does not need goes while the
// window is built; null: it is done at once.
AfterFirstPaint *g_later = nullptr;

using Rule = DesignLayout::Rule;
// Short names for DesignLayout's rules, so that each placing call below reads with its rule;
// Anchored is the default of most helpers.
constexpr Rule Floating = DesignLayout::Floating;
constexpr Rule Anchored = DesignLayout::AnchorLeftTop;
constexpr Rule AnchorRight = DesignLayout::AnchorRight;
constexpr Rule AlignTop = DesignLayout::AlignTop;
constexpr Rule AlignBottom = DesignLayout::AlignBottom;
constexpr Rule AlignLeft = DesignLayout::AlignLeft;
constexpr Rule AlignRight = DesignLayout::AlignRight;
constexpr Rule AlignClient = DesignLayout::AlignClient;

// Every design rectangle below is in this client space. The minimum has the same width and is 14
// pixels lower, so the window can never get narrower than its design and can only lose up to 14
// pixels of height.
constexpr QSize kDesignClient(835, 705);
constexpr QSize kMinimumClient(835, 691);
// The size every button placed by position gets; buttons of other sizes pass a whole rectangle.
constexpr QSize kButtonSize(75, 25);
// Height of the top strips of the station, quick-report, China-map and replay pages; their
// controls sit between y 9 and 16 inside them.
constexpr int kStripHeight = 39;
constexpr int kComboHeight = 20;

// 8-bit RGB text colours; kGreen is the half-intensity green, not 0x00ff00.
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kRed(0xff, 0x00, 0x00);
const QColor kFuchsia(0xff, 0x00, 0xff);
const QColor kBlue(0x00, 0x00, 0xff);
const QColor kAqua(0x00, 0xff, 0xff);
const QColor kYellow(0xff, 0xff, 0x00);
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kBlack(0x00, 0x00, 0x00);

// Captions shared by every station strip and the quick-report strip. The run of blanks in the
// period caption is the gap that the drop-down list at x 309 covers.
const QString kPeriodCaption = QStringLiteral("刷新周期         分钟");
const QString kMonitorCaption = QStringLiteral("开启监控(网络繁忙时自动停止监控)");
const QString kPlaySoundCaption = QStringLiteral("发现数据变化立刻发出声音报警");

// Button-like tabs for the top-level page control.
const QString kButtonTabsStyle = QStringLiteral(
    "QTabBar::tab { border: 1px solid #8a8a8a; border-radius: 3px; padding: 3px 10px;"
    " margin: 2px 3px 1px 0px;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fcfcfc, stop:1 #dedede); }"
    "QTabBar::tab:hover { border-color: #4a7ab8; }"
    "QTabBar::tab:selected { border-color: #555555;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #c8c8c8, stop:1 #e8e8e8); }");

// --- Pictures and texts built into the program --------------------------

QImage placeholderPicture(const QSize &size, const QColor &colour)
{
    // RGB32 has no alpha channel, so the fill leaves the whole picture opaque.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    // A frame one shade darker marks the picture's edge; adjusted(0, 0, -1, -1) keeps the right
    // and bottom lines inside, e.g. a 161 x 58 picture is framed from 0,0 to 160,57.
    painter.setPen(colour.darker(130));
    painter.drawRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));
    return image;
}

// The picture at `path`, or a plain one of its size while it is missing.
QImage builtInPicture(const char *path, const QSize &size, const QColor &colour = QColor(0xd4, 0xd8, 0xdc))
{
    QImage image(QString::fromLatin1(path));
    // A file that does not load leaves the QImage null, and the result is then a framed plain
    // picture of the given size and colour, so a control never gets a zero-sized picture.
    return image.isNull() ? placeholderPicture(size, colour) : image;
}

QString builtInText(const QString &name)
{
    // E.g. the name Memo6 reads the resource :/text/Memo6.txt.
    QFile file(QStringLiteral(":/text/%1.txt").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(%1)").arg(name);
    QString text = QString::fromUtf8(file.readAll());
    // Only one trailing newline is dropped, so the memo or label does not end with an empty line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// --- Creating controls ---------------------------------------------------

template <typename W>
W *withObjectName(W *w, const QString &name)
{
    // Returns the same pointer with its own type, so creating, naming and storing a control fit in
    // one expression.
    w->setObjectName(name);
    return w;
}

void setTextColour(QWidget *w, const QColor &colour)
{
    // All three text roles are set because different widget kinds paint their text with different
    // roles; one helper then serves labels, buttons, check boxes and edits.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::ButtonText, colour);
    p.setColor(QPalette::Text, colour);
    w->setPalette(p);
}

void setPixelFont(QWidget *w, int pixels)
{
    QFont f = w->font();
    // A pixel size rather than a point size, so the text keeps its design height whatever the
    // screen's DPI.
    f.setPixelSize(pixels);
    w->setFont(f);
}

// Places `w` in its parent's layout; returns its design rectangle.
QRect put(QWidget *w, const QRect &rect, Rule rule)
{
    // The layout is looked up on the parent, so `w` must be created with a parent that already has
    // a DesignLayout from DesignLayout::of (the form, a page or a putContainer container); the
    // assertion stops a misplaced control in debug builds.
    DesignLayout *layout = DesignLayout::find(w->parentWidget());
    Q_ASSERT(layout);
    return layout->place(w, rect, rule);
}

// Places `w` at the rectangle `fit` works out from its text, when its page is
// first shown (see DesignLayout::placeFitted).
void putFitted(QWidget *w, std::function<QRect()> fit, Rule rule)
{
    // Same precondition as put; `fit` is stored and called later, so everything it captures must
    // still exist when the page is first shown.
    DesignLayout *layout = DesignLayout::find(w->parentWidget());
    Q_ASSERT(layout);
    layout->placeFitted(w, std::move(fit), rule);
}

// Places a container and gives it a layout of its own for its children.
template <typename W>
W *putContainer(W *w, const QRect &rect, Rule rule)
{
    // The child layout's design size comes from the rectangle that put returns, not from the one
    // passed in. That way a high() or wide() rectangle with a zero side still gives the container
    // its aligned width or height.
    DesignLayout::of(w, put(w, rect, rule).size());
    return w;
}

// Sizes for the aligned rules: only the height or the width counts.
QRect high(int height) { return QRect(0, 0, 0, height); }
QRect wide(int width) { return QRect(0, 0, width, 0); }

// Joins a position and a size; used for buttons placed at kButtonSize.
QRect atSize(const QPoint &pos, const QSize &size) { return QRect(pos, size); }

QGroupBox *groupBox(QWidget *parent, const QString &name, const QString &title, const QRect &rect, Rule rule)
{
    // Creates, names and places a group box and gives it a layout, in one step; an empty title
    // gives a plain frame, as for the page strips.
    return putContainer(withObjectName(new QGroupBox(title, parent), name), rect, rule);
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption)
{
    // Creates and names a button without placing it, for rows whose places are worked out later,
    // as in the replay strip.
    return withObjectName(new QPushButton(caption, parent), name);
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, const QRect &rect,
                    Rule rule = Anchored)
{
    QPushButton *b = makeButton(parent, name, caption);
    put(b, rect, rule);
    return b;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, const QPoint &pos,
                    Rule rule = Anchored)
{
    // E.g. QPoint(16, 9) gives QRect(16, 9, 75, 25).
    return button(parent, name, caption, atSize(pos, kButtonSize), rule);
}

// A label sized to its text.
template <typename L = QLabel>
L *label(QWidget *parent, const QString &name, const QString &text, const QPoint &pos, Rule rule = Anchored,
         const QColor &colour = QColor())
{
    auto *l = withObjectName(new L(text, parent), name);
    // A default QColor is invalid, so the label keeps its inherited colours.
    if (colour.isValid())
        setTextColour(l, colour);
    // The lambda keeps the label and its position, so the size comes from sizeHint only when the
    // page is first shown, after the form's font has reached the label.
    putFitted(l, [l, pos] { return QRect(pos, l->sizeHint()); }, rule);
    return l;
}

// A link text: coloured, with a hand cursor; not yet placed.
ClickLabel *makeLink(QWidget *parent, const QString &name, const QString &text, const QColor &colour)
{
    // Not placed, so the caller chooses put, putFitted or a computed place in a row.
    auto *l = withObjectName(new ClickLabel(text, parent), name);
    setTextColour(l, colour);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

ClickLabel *link(QWidget *parent, const QString &name, const QString &text, const QPoint &pos, Rule rule,
                 const QColor &colour)
{
    ClickLabel *l = makeLink(parent, name, text, colour);
    putFitted(l, [l, pos] { return QRect(pos, l->sizeHint()); }, rule);
    return l;
}

QCheckBox *checkBox(QWidget *parent, const QString &name, const QString &caption, const QPoint &pos, bool checked,
                    const QColor &colour = QColor())
{
    auto *box = withObjectName(new QCheckBox(caption, parent), name);
    // The checked state is set before the first showing, so it is the state the user first sees;
    // monitor boxes start unchecked and sound boxes checked.
    box->setChecked(checked);
    if (colour.isValid())
        setTextColour(box, colour);
    // Sized to its caption like label, since the caption's width depends on the font.
    putFitted(box, [box, pos] { return QRect(pos, box->sizeHint()); }, Anchored);
    return box;
}

QComboBox *makeComboBox(QWidget *parent, const QString &name, const QStringList &items, int selected)
{
    auto *combo = withObjectName(new QComboBox(parent), name);
    // Items go in first so that `selected` indexes into them; for station 1, index 2 of 3, 4, 5,
    // 10, 15 selects 5.
    combo->addItems(items);
    combo->setCurrentIndex(selected);
    return combo;
}

QComboBox *comboBox(QWidget *parent, const QString &name, const QRect &rect, const QStringList &items, int selected)
{
    QComboBox *combo = makeComboBox(parent, name, items, selected);
    put(combo, rect, Anchored);
    return combo;
}

// None hides both scroll bars and wraps at the widget's width; Vertical keeps the vertical bar
// always on and wraps; Both turns wrapping off and keeps both bars always on.
enum class ScrollBars { None, Vertical, Both };

QPlainTextEdit *memo(QWidget *parent, const QString &name, const QString &text, ScrollBars bars)
{
    auto *m = withObjectName(new QPlainTextEdit(text, parent), name);
    // A sunken panel frame around the text.
    m->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m->setLineWrapMode(bars == ScrollBars::Both ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    m->setVerticalScrollBarPolicy(bars == ScrollBars::None ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    m->setHorizontalScrollBarPolicy(bars == ScrollBars::Both ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    return m;
}

// A picture built into the program, with the size and colour of the plain
// stand-in drawn while the file is missing.
struct BuiltIn {
    // With a null path, picture sets no deferred picture at all.
    const char *path = nullptr;
    QSize size;
    // The same grey as builtInPicture's default.
    QColor colour = QColor(0xd4, 0xd8, 0xdc);
};

PictureBox *picture(QWidget *parent, const QString &name, const QRect &rect, Rule rule, bool stretch,
                    const BuiltIn &source = BuiltIn())
{
    auto *p = withObjectName(new PictureBox(parent), name);
    p->setStretch(stretch);
    if (source.path)
        p->setDeferredPicture([source] { return builtInPicture(source.path, source.size, source.colour); });
    put(p, rect, rule);
    return p;
}

// The browser's engine is only created on its first navigation.
BrowserView *browser(QWidget *parent, const QString &name, const QRect &rect, Rule rule)
{
    auto *view = withObjectName(new BrowserView(parent), name);
    put(view, rect, rule);
    return view;
}

// Working controls that are never shown: they keep data and act as triggers.
template <typename W>
W *hidden(W *w, const QString &name)
{
    // Named first, then hidden. A hidden widget still keeps its text, items and checked state and
    // still emits its signals, which is how these controls keep data and act as triggers.
    withObjectName(w, name)->setVisible(false);
    return w;
}

QLineEdit *hiddenEdit(QWidget *parent, const QString &name, const QString &text = QString())
{
    return hidden(new QLineEdit(text, parent), name);
}

QPushButton *hiddenButton(QWidget *parent, const QString &name, const QString &caption = QString())
{
    // A button without a caption shows its own name, e.g. Button_LoadMb.
    return hidden(new QPushButton(caption.isEmpty() ? name : caption, parent), name);
}

QCheckBox *hiddenCheckBox(QWidget *parent, const QString &name)
{
    // The check box's caption is its name.
    return hidden(new QCheckBox(name, parent), name);
}

// --- Page controls -------------------------------------------------------

PageControl *pageControl(QWidget *parent, const QString &name)
{
    auto *pc = withObjectName(new PageControl(parent), name);
    // Every page control fills its parent's free space (AlignClient), so the empty rectangle only
    // stands for "all of it".
    put(pc, QRect(), AlignClient);
    return pc;
}

QWidget *page(PageControl *pc, const QString &name, const QString &caption)
{
    auto *w = withObjectName(new QWidget, name);
    pc->addTab(w, caption); // first: the tab bar's height counts
    // The page's size is what the page control leaves for a page inside its own design rectangle,
    // so the page control has to be placed (pageControl) before any page is added to it.
    const QSize size = pc->pageSizeFor(DesignLayout::find(pc->parentWidget())->designRect(pc).size());
    // The page gets its design size before it is first shown, and DesignLayout::of gives its
    // children that same space to be placed in.
    w->resize(size);
    DesignLayout::of(w, size);
    return w;
}

// A group box without caption that fills its page.
QGroupBox *pageBox(QWidget *page, const QString &name = QString())
{
    // An empty name leaves the box's objectName empty, as for the boxes on TabSheet7, TabSheet9
    // and TabSheet10.
    return groupBox(page, name, QString(), QRect(), AlignClient);
}

// --- Station pages ---------------------------------------------------------

// Where the controls of one station go in Form1Controls.
struct StationSlots {
    // Pointers to members, so one buildStation stores each control in its station's own
    // Form1Controls field through c.*slot. A new station needs one more kStations entry and
    // matching fields.
    QWidget *Form1Controls::*page;
    QGroupBox *Form1Controls::*strip;
    QGroupBox *Form1Controls::*mapBox;
    QPushButton *Form1Controls::*refresh;
    QLabel *Form1Controls::*periodLabel;
    QComboBox *Form1Controls::*period;
    QCheckBox *Form1Controls::*monitor;
    QCheckBox *Form1Controls::*playSound;
    QLineEdit *Form1Controls::*size1;
    QLineEdit *Form1Controls::*size2;
    QListWidget *Form1Controls::*imagesCount;
    QCheckBox *Form1Controls::*primed;
    QPushButton *Form1Controls::*check;
    PictureBox *Form1Controls::*map;
};

struct StationDesign {
    // Stands for %1 in the control names, e.g. "Button_%1_Refresh" with 2 gives Button_2_Refresh.
    int number;
    const char *page;
    const char *caption;
    const char *strip;
    const char *mapBox;
    const char *periodLabel;
    const char *periods; // minutes, comma-separated
    int selectedPeriod;  // index
    StationSlots slots;
};

// The order here is the tab order in PageControl3: stations 1, 2 and 3 come before the pages that
// BuildForm1Controls adds after them.
const StationDesign kStations[] = {
    {1, "TabSheet12", "国际地震动态(联合)", "GroupBox5", "GroupBox17", "Label1", "3,4,5,10,15", 2,
     {&Form1Controls::TabSheet12, &Form1Controls::GroupBox5, &Form1Controls::GroupBox17,
      &Form1Controls::Button_1_Refresh, &Form1Controls::Label1, &Form1Controls::ComboBox_1_RefreshTime,
      &Form1Controls::CheckBox_1_Monitor, &Form1Controls::CheckBox_1_PlaySound, &Form1Controls::Edit_1_MapSize1,
      &Form1Controls::Edit_1_MapSize2, &Form1Controls::ListBox_1_ImagesCount, &Form1Controls::CheckBox_1,
      &Form1Controls::Button_1_Check, &Form1Controls::Image_1_Map}},
    {2, "TabSheet25", "国际地震动态(美国台)", "GroupBox2", "GroupBox15", "Label19", "5,10,15,20,30", 1,
     {&Form1Controls::TabSheet25, &Form1Controls::GroupBox2, &Form1Controls::GroupBox15,
      &Form1Controls::Button_2_Refresh, &Form1Controls::Label19, &Form1Controls::ComboBox_2_RefreshTime,
      &Form1Controls::CheckBox_2_Monitor, &Form1Controls::CheckBox_2_PlaySound, &Form1Controls::Edit_2_MapSize1,
      &Form1Controls::Edit_2_MapSize2, &Form1Controls::ListBox_2_ImagesCount, &Form1Controls::CheckBox_2,
      &Form1Controls::Button_2_Check, &Form1Controls::Image_2_Map}},
    {3, "TabSheet16", "国际地震动态(欧洲台)", "GroupBox28", "GroupBox27", "Label2", "5,6,7,8,9,10,15,20,30", 0,
     {&Form1Controls::TabSheet16, &Form1Controls::GroupBox28, &Form1Controls::GroupBox27,
      &Form1Controls::Button_3_Refresh, &Form1Controls::Label2, &Form1Controls::ComboBox_3_RefreshTime,
      &Form1Controls::CheckBox_3_Monitor, &Form1Controls::CheckBox_3_PlaySound, &Form1Controls::Edit_3_MapSize1,
      &Form1Controls::Edit_3_MapSize2, &Form1Controls::ListBox_3_ImagesCount, &Form1Controls::CheckBox_3,
      &Form1Controls::Button_3_Check, &Form1Controls::Image_3_Map}},
};

// The design tables hold the captions as UTF-8 literals, so they are decoded as UTF-8; the name
// patterns are plain ASCII and go through Latin-1.
QString utf8Text(const char *text) { return QString::fromUtf8(text); }

// A label whose blanks are half-width (6 pixels) as in the face the window
// was drawn with: the period label leaves a gap of nine blanks for its
// drop-down list, and our face's blanks are half as wide.
class HalfWidthBlankLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // The width is the total that runs() adds up with half-width blanks, not QLabel's own measure,
    // so putFitted sizes the label by it; the height is one line of the font.
    QSize sizeHint() const override { return QSize(runs().second, fontMetrics().height()); }

protected:
    // The label paints word by word at the left edges that runs() gives, because QLabel's own
    // painting would use the font's wider blanks and push the second word under the drop-down
    // list.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Each word is drawn from its left edge to the label's right end, vertically centred, so a
        // word is never clipped by a narrow rectangle.
        for (const auto &run : runs().first)
            painter.drawText(QRect(run.first, 0, width() - run.first, height()), Qt::AlignLeft | Qt::AlignVCenter,
                             run.second);
    }

private:
    // Half of a 12-pixel font's full-width character.
    static constexpr int kBlankWidth = 6;

    // The text's words with their left edges, and the whole width.
    QPair<QList<QPair<int, QString>>, int> runs() const
    {
        // E.g. for "ab  cd", with word widths of 12 and 14: "ab" is at 0, x becomes 12, the two
        // blanks bring it to 24, "cd" is at 24, and the width is 38. With the period caption, a
        // first word 48 pixels wide and nine blanks, the second word starts at 102, so at x 255
        // the gap runs from 303 to 357 and the list at 309 to 354 lies inside it.
        QList<QPair<int, QString>> words;
        int x = 0;
        const QString t = text();
        // `i` advances by one per blank or by a whole word, so the loop ends after at most
        // t.size() passes; leading blanks only move the first word right.
        for (qsizetype i = 0; i < t.size();) {
            if (t.at(i) == QLatin1Char(' ')) {
                x += kBlankWidth;
                ++i;
                continue;
            }
            qsizetype end = i;
            // Scans to the next blank or the end of the text; a text without blanks gives one word
            // at 0.
            while (end < t.size() && t.at(end) != QLatin1Char(' '))
                ++end;
            const QString word = t.mid(i, end - i);
            words.append({x, word});
            x += fontMetrics().horizontalAdvance(word);
            i = end;
        }
        return {words, x};
    }
};

// The period label with its drop-down list over the gap between its words.
QLabel *periodLabel(QWidget *strip, const QString &name, const QPoint &pos)
{
    // Every period label has the same caption; only its name and place differ.
    auto *l = withObjectName(new HalfWidthBlankLabel(kPeriodCaption, strip), name);
    putFitted(l, [l, pos] { return QRect(pos, l->sizeHint()); }, Anchored);
    return l;
}

void buildStation(Form1Controls &c, PageControl *pages, const StationDesign &d)
{
    const StationSlots &s = d.slots;
    // E.g. "CheckBox_%1_Monitor" with number 3 gives CheckBox_3_Monitor.
    const auto name = [&d](const char *pattern) { return QString::fromLatin1(pattern).arg(d.number); };

    // Stores the page through its slot and keeps it in a local in one statement; the page is added
    // to `pages` in call order.
    QWidget *tab = c.*s.page = page(pages, utf8Text(d.page), utf8Text(d.caption));

    // The strip is placed before the map box, so the map box's AlignClient takes the space left
    // below the strip.
    QGroupBox *strip = c.*s.strip = groupBox(tab, utf8Text(d.strip), QString(), high(kStripHeight), AlignTop);
    c.*s.refresh = button(strip, name("Button_%1_Refresh"), QStringLiteral("刷新"), QPoint(16, 9));
    // Stations 2 and 3 leave the place at x 104 empty.
    if (d.number == 1)
        c.Button_Button_1_BigMap = button(strip, QStringLiteral("Button_Button_1_BigMap"), QStringLiteral("全屏放大"),
                                          QPoint(104, 9));
    // Label at x 255 and list at x 309, 45 wide: the list covers the blank gap between the label's
    // two words (see HalfWidthBlankLabel).
    c.*s.periodLabel = periodLabel(strip, utf8Text(d.periodLabel), QPoint(255, 16));
    // The comma-separated minutes become the items, e.g. "5,10,15,20,30" gives five items, and
    // index 1 selects 10.
    c.*s.period = comboBox(strip, name("ComboBox_%1_RefreshTime"), QRect(309, 11, 45, kComboHeight),
                           QString::fromLatin1(d.periods).split(QLatin1Char(',')), d.selectedPeriod);
    // Monitoring starts off, with its caption in red.
    c.*s.monitor = checkBox(strip, name("CheckBox_%1_Monitor"), kMonitorCaption, QPoint(400, 14), false, kRed);
    c.*s.playSound = checkBox(strip, name("CheckBox_%1_PlaySound"), kPlaySoundCaption, QPoint(624, 14), true);

    // The hidden controls only keep values and act as triggers; they are created in the strip but
    // never placed.
    c.*s.size1 = hiddenEdit(strip, name("Edit_%1_MapSize1"));
    c.*s.size2 = hiddenEdit(strip, name("Edit_%1_MapSize2"));
    c.*s.imagesCount = hidden(new QListWidget(strip), name("ListBox_%1_ImagesCount"));
    c.*s.primed = hiddenCheckBox(strip, name("CheckBox_%1"));
    c.*s.check = hiddenButton(strip, name("Button_%1_Check"), QStringLiteral("验证更新"));

    QGroupBox *mapBox = c.*s.mapBox = groupBox(tab, utf8Text(d.mapBox), QString(), QRect(), AlignClient);
    // The map fills its box and is stretched, and it has no built-in picture.
    c.*s.map = picture(mapBox, name("Image_%1_Map"), QRect(), AlignClient, true);
}

// An overlay label over a station map; all of them start hidden.
QLabel *overlay(QWidget *mapBox, const char *name, const char *text, const QPoint &pos, const QColor &colour)
{
    // Overlays float at their design places over the map.
    QLabel *l = label(mapBox, utf8Text(name), utf8Text(text), pos, Floating, colour);
    l->setVisible(false);
    return l;
}

QLabel *blackPlate(QLabel *l)
{
    // A QLabel paints its Window colour only when autoFillBackground is on; the black plate keeps
    // white or red text readable over the map.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, kBlack);
    l->setPalette(p);
    return l;
}

// The design rectangle of a one-line label grown to show its text whole (the
// design sizes were made for a narrower font than the Linux ones), still
// starting at its place and kept a few pixels inside its container: what no
// longer fits to the right moves it left.
QRect wholeTextRect(const QLabel *l, const QRect &design)
{
    // E.g. design QRect(624, 32, 179, 12) and a text of 200 x 16 give QRect(624, 32, 200, 16),
    // whose right edge is 823. If the container's design width is 815 with a right margin of 2,
    // the limit is 815 - 2 - 1 - 4 = 808, so the rectangle moves 15 pixels left and starts at 609.
    constexpr int kClearance = 4;
    const QSize text = l->sizeHint();
    QRect r(design.topLeft(), design.size().expandedTo(text));
    const QWidget *container = l->parentWidget();
    const DesignLayout *layout = DesignLayout::find(container);
    const int right = layout ? layout->designSize().width() - container->contentsMargins().right() - 1 - kClearance
                             : r.right();
    if (r.right() > right)
        r.moveRight(right);
    return r;
}

void buildStation1Overlays(Form1Controls &c)
{
    QWidget *box = c.GroupBox17;
    // The tooltip says that a right click takes a picture of the map.
    c.Image_1_Map->setToolTip(QStringLiteral("鼠标右键可以截图."));

    c.Image_T_1 = picture(box, QStringLiteral("Image_T_1"), QRect(15, 18, 160, 59), Floating, true,
                          BuiltIn{":/pictures/legend-station1.jpg", QSize(161, 58)});
    c.Image_T_1->setVisible(false);

    // The blanks on both sides widen the label, so its black plate reaches beyond the title's
    // words.
    auto *title = withObjectName(new QLabel(QStringLiteral("      全球地震监测      "), box), QStringLiteral("Image_T_2"));
    setPixelFont(title, 35);
    setTextColour(title, kWhite);
    // Put at a fixed rectangle, not fitted: with a 35-pixel font, 426 x 47 is the plate's design
    // size.
    put(blackPlate(title), QRect(191, 28, 426, 47), Floating);
    title->setVisible(false);
    c.Image_T_2 = title;

    // Red text on a black plate.
    c.Image_T_3 = blackPlate(overlay(box, "Image_T_3", "阴影部分为黑夜，白色部分为白天", QPoint(624, 51), kRed));

    // The text comes from PartnerName and SourceHost, so its length is known only at run time;
    // hence the fitted, clamped place below.
    const QString site = QStringLiteral("   %1 %2 ").arg(PartnerName(Source::Publisher), SourceHost(Source::Publisher));
    auto *publisher = withObjectName(new QLabel(site, box), QStringLiteral("Image_T_4"));
    setTextColour(publisher, kYellow);
    // Placed on first showing, grown to its whole text and kept inside GroupBox17 by
    // wholeTextRect.
    putFitted(publisher, [publisher] { return wholeTextRect(publisher, QRect(624, 32, 179, 12)); }, Floating);
    publisher->setVisible(false);
    c.Image_T_4 = publisher;

    // White texts over the map, all hidden at start.
    c.Label_1_1 = overlay(box, "Label_1_1", "★中国", QPoint(264, 161), kWhite);
    c.Label_1_2 = overlay(box, "Label_1_2", "海岭地震带", QPoint(472, 354), kWhite);
    c.Label_1_3 = overlay(box, "Label_1_3", "环太平洋地震带", QPoint(384, 169), kWhite);
    c.Label_1_4 = overlay(box, "Label_1_4", "亚欧地震带", QPoint(168, 161), kWhite);
    c.Label_1_5 = overlay(box, "Label_1_5", "海岭地震带", QPoint(120, 371), kWhite);
}

void buildStation2Overlays(Form1Controls &c)
{
    QWidget *box = c.GroupBox15;
    // An invalid colour leaves this label in the inherited text colour, unlike the four red ones.
    c.Label_2_1 = overlay(box, "Label_2_1", "★中国", QPoint(320, 161), QColor());
    c.Label_2_2 = overlay(box, "Label_2_2", "环太平洋地震带", QPoint(432, 145), kRed);
    c.Label_2_3 = overlay(box, "Label_2_3", "亚欧地震带", QPoint(224, 161), kRed);
    c.Label_2_4 = overlay(box, "Label_2_4", "海岭地震带", QPoint(184, 371), kRed);
    c.Label_2_5 = overlay(box, "Label_2_5", "海岭地震带", QPoint(504, 330), kRed);

    c.Image_2_1 = picture(box, QStringLiteral("Image_2_1"), QRect(12, 377, 85, 64), Floating, false,
                          BuiltIn{":/pictures/legend-station2-colours.jpg", QSize(80, 63)});
    c.Image_2_1->setVisible(false);
    // The symbol legend floats at the map box's upper right.
    c.Image_2_2 = picture(box, QStringLiteral("Image_2_2"), QRect(744, 49, 67, 83), Floating, false,
                          BuiltIn{":/pictures/legend-station2-symbols.jpg", QSize(65, 83)});
    c.Image_2_2->setVisible(false);
}

// --- The other pages under "全球地震查询" -----------------------------------

void buildQuickReport(Form1Controls &c, PageControl *pages)
{
    // The quick-report page comes after the three station pages in PageControl3.
    c.TabSheet26 = page(pages, QStringLiteral("TabSheet26"), QStringLiteral("全球地震信息速报"));

    QGroupBox *strip = c.GroupBox6 = groupBox(c.TabSheet26, QStringLiteral("GroupBox6"), QString(),
                                              high(kStripHeight), AlignTop);
    // Same strip places as the station pages: refresh at x 16, Button4 at x 104, the period label
    // at x 255 and its list at x 309.
    c.Button_Info_Refresh = button(strip, QStringLiteral("Button_Info_Refresh"), QStringLiteral("刷新"), QPoint(16, 9));
    c.Button4 = button(strip, QStringLiteral("Button4"), QStringLiteral("中国地震网"), QPoint(104, 9));
    c.Label4 = periodLabel(strip, QStringLiteral("Label4"), QPoint(255, 16));
    // Items 5 to 10, with index 0 selecting 5.
    c.ComboBox_Info_RefreshTime = comboBox(strip, QStringLiteral("ComboBox_Info_RefreshTime"),
                                           QRect(309, 11, 45, kComboHeight),
                                           {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                                            QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10")},
                                           0);
    c.CheckBox_Info_Monitor = checkBox(strip, QStringLiteral("CheckBox_Info_Monitor"), kMonitorCaption,
                                       QPoint(400, 16), false, kRed);
    c.CheckBox_Info_PlaySound = checkBox(strip, QStringLiteral("CheckBox_Info_PlaySound"), kPlaySoundCaption,
                                         QPoint(624, 14), true);
    // Hidden: they only keep values.
    c.Edit_Info_MapSize = hiddenEdit(strip, QStringLiteral("Edit_Info_MapSize"));
    c.CheckBox_Info = hiddenCheckBox(strip, QStringLiteral("CheckBox_Info"));

    QGroupBox *body = c.GroupBox1 = groupBox(c.TabSheet26, QStringLiteral("GroupBox1"),
                                             QStringLiteral("显示震级 国内3级以上 国外6级以上"), QRect(), AlignClient);
    // The link to the full record search sits on a line of its own under the
    // report, at its right end.
    auto *linkLine = putContainer(new QWidget(body), high(20), AlignBottom);
    // Read once while building: the link's x is fixed from this design width, and AnchorRight
    // keeps it the same distance from the right edge on resize.
    const int lineWidth = DesignLayout::find(linkLine)->designSize().width();
    ClickLabel *more = c.Label16 = makeLink(linkLine, QStringLiteral("Label16"), QStringLiteral("更多的地震记录查询"), kGreen);
    putFitted(
        more,
        [more, lineWidth] {
            const QSize size = more->sizeHint();
            // E.g. a line width of 813 and a link 120 pixels wide give x = 813 - 120 - 12 = 681,
            // at y 3 in the 20-pixel line.
            return QRect(QPoint(lineWidth - size.width() - 12, 3), size);
        },
        AnchorRight);
    // Placed after the bottom link line, so its AlignClient fills what is left of the box above
    // it.
    c.WebBrowser_Info = browser(body, QStringLiteral("WebBrowser_Info"), QRect(), AlignClient);
    // memo gets an empty name and the text Memo_TempHtml, so the memo starts holding its own name
    // as text; hidden() then gives it that name.
    c.Memo_TempHtml = hidden(memo(body, QString(), QStringLiteral("Memo_TempHtml"), ScrollBars::None),
                             QStringLiteral("Memo_TempHtml"));
}

void buildChinaMap(Form1Controls &c, PageControl *pages)
{
    // The China map page follows the quick report in PageControl3.
    c.TabSheet3 = page(pages, QStringLiteral("TabSheet3"), QStringLiteral("中国地震动态图"));
    c.GroupBox20 = groupBox(c.TabSheet3, QStringLiteral("GroupBox20"), QString(), high(kStripHeight), AlignTop);
    // A whole rectangle, because this button is 77 wide rather than kButtonSize's 75.
    c.Button_CEM_Refresh = button(c.GroupBox20, QStringLiteral("Button_CEM_Refresh"), QStringLiteral("刷新"),
                                  QRect(16, 9, 77, 25));
    c.GroupBox19 = groupBox(c.TabSheet3, QStringLiteral("GroupBox19"), QString(), QRect(), AlignClient);
    c.WebBrowser2 = browser(c.GroupBox19, QStringLiteral("WebBrowser2"), QRect(), AlignClient);
    // Hidden; it does not wrap, keeps both scroll bars and starts with its own name as text.
    c.Memo_WebPageMb = hidden(memo(c.GroupBox19, QString(), QStringLiteral("Memo_WebPageMb"), ScrollBars::Both),
                              QStringLiteral("Memo_WebPageMb"));
    // A hidden trigger whose caption is its own name.
    c.Button_LoadMb = hiddenButton(c.GroupBox19, QStringLiteral("Button_LoadMb"));
}

void buildReplay(Form1Controls &c, PageControl *pages)
{
    c.TabSheet14 = page(pages, QStringLiteral("TabSheet14"), QStringLiteral("地震动态[回放]"));
    QGroupBox *strip = c.GroupBox7 = groupBox(c.TabSheet14, QStringLiteral("GroupBox7"), QString(),
                                              high(kStripHeight), AlignTop);

    // One row, left to right: the labels are as wide as their texts, so every
    // place in the row is known once they are measured (on the page's first
    // showing).
    struct Cell {
        const QLabel *label; // null: a control of fixed width
        int width;
        int gap; // to the next cell
    };
    // Shared, because each fit lambda stored by putFitted outlives this function and must see the
    // whole row, including the cells pushed after it, when the page is first shown.
    const auto cells = std::make_shared<std::vector<Cell>>();
    // Adds the widths and gaps of the cells before `index` to a start of 10. E.g. a Label8 80
    // pixels wide with gap 3 puts ComboBoxClass at 93, and 128 + 8 more put Label9 at 229.
    const auto left = [cells](size_t index) {
        int x = 10;
        for (size_t i = 0; i < index; ++i) {
            const Cell &cell = (*cells)[i];
            x += (cell.label ? cell.label->sizeHint().width() : cell.width) + cell.gap;
        }
        return x;
    };
    // Labels are measured by sizeHint when placed, sit at y 16 and leave a gap of 3 to the next
    // cell.
    const auto rowLabel = [&](const char *name, const char *text) {
        auto *l = withObjectName(new QLabel(utf8Text(text), strip), utf8Text(name));
        const size_t index = cells->size();
        cells->push_back({l, 0, 3});
        putFitted(l, [l, left, index] { return QRect(QPoint(left(index), 16), l->sizeHint()); }, Anchored);
        return l;
    };
    // Generic, so combo boxes, a date edit and buttons share it; the width is fixed, and the top
    // and size are kept as given.
    const auto rowControl = [&](auto *w, int top, const QSize &size, int gap) {
        const size_t index = cells->size();
        cells->push_back({nullptr, size.width(), gap});
        putFitted(w, [left, index, top, size] { return QRect(QPoint(left(index), top), size); }, Anchored);
        return w;
    };
    const auto rowButton = [&](const char *name, const char *caption, int width, int gap) {
        // Buttons sit at y 9 and are 25 high; the drop-down lists sit at y 11 and are kComboHeight
        // high.
        return rowControl(makeButton(strip, utf8Text(name), utf8Text(caption)), 9, QSize(width, 25), gap);
    };

    c.Label8 = rowLabel("Label8", "请选择地震台:");
    c.ComboBoxClass = rowControl(makeComboBox(strip, QStringLiteral("ComboBoxClass"),
                                              {QStringLiteral("国际地震台-联合台"), QStringLiteral("国际地震台-美国台"),
                                               QStringLiteral("国际地震台-欧洲台")},
                                              0),
                                 11, QSize(128, kComboHeight), 8);
    c.Label9 = rowLabel("Label9", "回放速度");
    c.ComboBox_PlaySD = rowControl(makeComboBox(strip, QStringLiteral("ComboBox_PlaySD"),
                                                {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                                 QStringLiteral("4"), QStringLiteral("5")},
                                                0),
                                   11, QSize(36, kComboHeight), 8);
    // The gap of 1 pairs each play button with the narrow button after it.
    c.Button_1_RPlay = rowButton("Button_1_RPlay", "当日回放", 66, 1);
    c.Button5 = rowButton("Button5", "刷", 24, 8);
    c.Label3 = rowLabel("Label3", "请选择回放日期");
    // Starts at the date on which the window is built.
    c.DateTimePicker1 = withObjectName(new QDateEdit(QDate::currentDate(), strip), QStringLiteral("DateTimePicker1"));
    c.DateTimePicker1->setCalendarPopup(true);
    // The return value is not needed: DateTimePicker1 is already stored.
    rowControl(c.DateTimePicker1, 11, QSize(100, kComboHeight), 8);
    c.Button_1_HistoryPaly = rowButton("Button_1_HistoryPaly", "历史回放", 66, 1);
    c.Button12 = rowButton("Button12", "刷", 24, 8);
    c.Button_1_StopPlay = rowButton("Button_1_StopPlay", "停止回放", 66, 0);
    // Stop starts disabled.
    c.Button_1_StopPlay->setEnabled(false);
    // Hidden; holds the text 1 at start.
    c.Edit_ID = hiddenEdit(strip, QStringLiteral("Edit_ID"), QStringLiteral("1"));

    QGroupBox *body = c.GroupBox3 = groupBox(c.TabSheet14, QStringLiteral("GroupBox3"),
                                             QStringLiteral("注意:只有开启监控才能使用动态回放功能"), QRect(),
                                             AlignClient);
    c.ListBox_ImagesList = withObjectName(new QListWidget(body), QStringLiteral("ListBox_ImagesList"));
    // Sorting on: items are kept in text order whatever order they are added in.
    c.ListBox_ImagesList->setSortingEnabled(true);
    c.ListBox_ImagesList->setToolTip(QStringLiteral("支持键盘上下键"));
    c.ListBox_ImagesList->setVisible(false);
    // 56 pixels wide at the box's right edge, hidden at start.
    put(c.ListBox_ImagesList, wide(56), AlignRight);
    // Placed after the list, stretched, with no built-in picture.
    c.Image3 = picture(body, QStringLiteral("Image3"), QRect(), AlignClient, true);
    c.Button_PaiXu = hiddenButton(body, QStringLiteral("Button_PaiXu"));
}

void buildMonitorLog(Form1Controls &c, PageControl *pages)
{
    c.TabSheet1 = page(pages, QStringLiteral("TabSheet1"), QStringLiteral("监控日志"));
    // The log fills its page directly, with no group box, and always shows its vertical scroll
    // bar.
    c.Memo_MonitorLog = memo(c.TabSheet1, QStringLiteral("Memo_MonitorLog"), QString(), ScrollBars::Vertical);
    put(c.Memo_MonitorLog, QRect(), AlignClient);
}

// --- "辅助参考数据" ----------------------------------------------------------

// A note beside a space-weather picture, in a scroll box at the note's design
// place. The design sizes were made for a font with lower lines than the
// Linux fonts have: a note that is longer than its place scrolls instead of
// losing its end.
QLabel *explanation(QWidget *box, const QString &name, const QRect &rect)
{
    // The scroll box is named ScrollBox_ followed by the label's name, e.g. ScrollBox_Label5.
    auto *scroll = withObjectName(new QScrollArea(box), QStringLiteral("ScrollBox_") + name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The label follows the viewport's width and only grows in height, so the words wrap and never
    // scroll sideways.
    scroll->setWidgetResizable(true);
    auto *l = withObjectName(new QLabel, name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(l);
    // The text goes in once the label is in its scroll box: the box then lays
    // the wrapped text out when its page is first shown, not while the window
    // is being built.
    l->setText(builtInText(name));
    // On the page's own background, as a plain label would be.
    scroll->viewport()->setAutoFillBackground(false);
    // With neither the viewport nor the label filling its background, the page's own background
    // shows behind the note.
    l->setAutoFillBackground(false);
    // The scroll box floats at the note's design rectangle.
    put(scroll, rect, Floating);
    return l;
}

void buildReferencePages(Form1Controls &c, PageControl *pages)
{
    c.TabSheet22 = page(pages, QStringLiteral("TabSheet22"), QStringLiteral("地球地磁"));
    c.GroupBox23 = pageBox(c.TabSheet22, QStringLiteral("GroupBox23"));
    // A fixed design rectangle, stretched, with no built-in picture.
    c.Image_DiCi = picture(c.GroupBox23, QStringLiteral("Image_DiCi"), QRect(2, 15, 615, 443), Floating, true);
    c.Label5 = explanation(c.GroupBox23, QStringLiteral("Label5"), QRect(624, 51, 180, 408));
    // The refresh button floats at x 728, above the note column at the right.
    c.Button7 = button(c.GroupBox23, QStringLiteral("Button7"), QStringLiteral("刷新"), QPoint(728, 16), Floating);

    c.TabSheet23 = page(pages, QStringLiteral("TabSheet23"), QStringLiteral("太阳黑子"));
    c.GroupBox24 = pageBox(c.TabSheet23, QStringLiteral("GroupBox24"));
    // 671 pixels wide at the box's left edge; the note at x 678 lies to its right.
    c.Image_HeiZi = picture(c.GroupBox24, QStringLiteral("Image_HeiZi"), wide(671), AlignLeft, true);
    c.Label17 = explanation(c.GroupBox24, QStringLiteral("Label17"), QRect(678, 46, 132, 216));
    c.Button8 = button(c.GroupBox24, QStringLiteral("Button8"), QStringLiteral("刷新"), QPoint(728, 16), Floating);

    c.TabSheet24 = page(pages, QStringLiteral("TabSheet24"), QStringLiteral("太阳活动水平"));
    c.GroupBox25 = pageBox(c.TabSheet24, QStringLiteral("GroupBox25"));
    c.Image_FuShe = picture(c.GroupBox25, QStringLiteral("Image_FuShe"), QRect(2, 16, 673, 455), Floating, true);
    c.Label18 = explanation(c.GroupBox25, QStringLiteral("Label18"), QRect(676, 66, 132, 276));
    // On this page the button sits lower, at y 24.
    c.Button9 = button(c.GroupBox25, QStringLiteral("Button9"), QStringLiteral("刷新"), QPoint(728, 24), Floating);

    c.TabSheet11 = page(pages, QStringLiteral("TabSheet11"), QStringLiteral("天气数据查询"));
    c.GroupBox14 = pageBox(c.TabSheet11, QStringLiteral("GroupBox14"));
    // The browser is placed before the two buttons, so the buttons are later children and lie on
    // top of it at x 701.
    c.WebBrowser3 = browser(c.GroupBox14, QStringLiteral("WebBrowser3"), QRect(), AlignClient);
    c.Button6 = button(c.GroupBox14, QStringLiteral("Button6"), QStringLiteral("中国天气查询"), QRect(701, 24, 93, 25),
                       Floating);
    c.Button10 = button(c.GroupBox14, QStringLiteral("Button10"), QStringLiteral("中国卫星云图"),
                        QRect(701, 56, 93, 25), Floating);
}

// --- "地震知识学习" ----------------------------------------------------------

QPlainTextEdit *article(QWidget *parent, const QString &name, const QRect &rect, Rule rule)
{
    // Always shows its vertical scroll bar and wraps at its width.
    QPlainTextEdit *m = memo(parent, name, QString(), ScrollBars::Vertical);
    put(m, rect, rule);
    // Tens of kilobytes of text on pages nobody sees at start: when the
    // window is built to show first, the text follows its first picture.
    const QPointer<QPlainTextEdit> target(m);
    // The QPointer makes a deferred fill do nothing when the memo is already destroyed before it
    // runs.
    const auto fill = [target, name] {
        if (target)
            target->setPlainText(builtInText(name));
    };
    // g_later is set only while BuildForm1Controls runs with an AfterFirstPaint; without one, the
    // text is read at once.
    if (g_later)
        g_later->add(fill);
    else
        fill();
    return m;
}

void buildKnowledgePages(Form1Controls &c, PageControl *pages)
{
    // Pointers to members, so the loop below stores each page and memo in its own Form1Controls
    // field.
    struct ArticlePage {
        QWidget *Form1Controls::*page;
        QPlainTextEdit *Form1Controls::*memo;
        const char *pageName;
        const char *caption;
        const char *memoName;
    };
    const ArticlePage articles[] = {
        {&Form1Controls::TabSheet15, &Form1Controls::Memo6, "TabSheet15", "地震简介", "Memo6"},
        {&Form1Controls::TabSheet5, &Form1Controls::Memo1, "TabSheet5", "地震前兆", "Memo1"},
        {&Form1Controls::TabSheet17, &Form1Controls::Memo7, "TabSheet17", "地震自救", "Memo7"},
        {&Form1Controls::TabSheet6, &Form1Controls::Memo2, "TabSheet6", "地震烈度查询", "Memo2"},
    };
    // Each of the four pages gets a caption-less box filled by one article.
    for (const ArticlePage &a : articles) {
        c.*a.page = page(pages, utf8Text(a.pageName), utf8Text(a.caption));
        // The memo's name also picks its text, e.g. Memo6 reads :/text/Memo6.txt.
        c.*a.memo = article(pageBox(c.*a.page), utf8Text(a.memoName), QRect(), AlignClient);
    }

    c.TabSheet18 = page(pages, QStringLiteral("TabSheet18"), QStringLiteral("全球地震带分布"));
    c.GroupBox22 = pageBox(c.TabSheet18, QStringLiteral("GroupBox22"));
    // A page control nested in the page's box, with its own three pages.
    PageControl *belts = pageControl(c.GroupBox22, QStringLiteral("PageControl4"));
    c.PageControl4 = belts;

    c.TabSheet19 = page(belts, QStringLiteral("TabSheet19"), QStringLiteral("世界地震带分布"));
    c.Image9 = picture(c.TabSheet19, QStringLiteral("Image9"), QRect(), AlignClient, true,
                       BuiltIn{":/pictures/seismic-belts.jpg", QSize(800, 428)});

    c.TabSheet20 = page(belts, QStringLiteral("TabSheet20"), QStringLiteral("中国地震的分布"));
    // The picture takes 481 pixels at the left and is placed first, so the article's AlignClient
    // fills what remains to its right.
    c.Image10 = picture(c.TabSheet20, QStringLiteral("Image10"), wide(481), AlignLeft, true,
                        BuiltIn{":/pictures/china-quakes.jpg", QSize(480, 442)});
    c.Memo8 = article(c.TabSheet20, QStringLiteral("Memo8"), QRect(), AlignClient);

    c.TabSheet21 = page(belts, QStringLiteral("TabSheet21"), QStringLiteral("中国地壳断裂带分布图"));
    // Not stretched, 593 wide at the left; Memo9 fills the rest.
    c.Image5 = picture(c.TabSheet21, QStringLiteral("Image5"), wide(593), AlignLeft, false,
                       BuiltIn{":/pictures/china-faults.jpg", QSize(591, 410)});
    c.Memo9 = article(c.TabSheet21, QStringLiteral("Memo9"), QRect(), AlignClient);

    c.TabSheet7 = page(pages, QStringLiteral("TabSheet7"), QStringLiteral("全球板块构造图"));
    QGroupBox *plates = pageBox(c.TabSheet7);
    c.Memo3 = article(plates, QStringLiteral("Memo3"), wide(185), AlignRight);
    c.Image4 = picture(plates, QStringLiteral("Image4"), QRect(), AlignClient, true,
                       BuiltIn{":/pictures/plates.jpg", QSize(1223, 640)});

    c.TabSheet9 = page(pages, QStringLiteral("TabSheet9"), QStringLiteral("全球板块构造运动"));
    c.Image6 = picture(pageBox(c.TabSheet9), QStringLiteral("Image6"), QRect(2, 14, 615, 410), Anchored, true,
                       BuiltIn{":/pictures/crustal-motion.jpg", QSize(700, 530)});

    c.TabSheet10 = page(pages, QStringLiteral("TabSheet10"), QStringLiteral("世界火山和地震带分布"));
    // A fixed place and not stretched.
    c.Image7 = picture(pageBox(c.TabSheet10), QStringLiteral("Image7"), QRect(2, 14, 599, 410), Anchored, false,
                       BuiltIn{":/pictures/volcano-belts.jpg", QSize(600, 380)});
}

// --- "更新说明" --------------------------------------------------------------

void buildReleaseNotes(Form1Controls &c, PageControl *pages)
{
    // The release notes page is a top-level page, added after the knowledge page.
    c.TabSheet13 = page(pages, QStringLiteral("TabSheet13"), QStringLiteral("更新说明"));
    QGroupBox *box = c.GroupBox16 = pageBox(c.TabSheet13, QStringLiteral("GroupBox16"));

    struct Link {
        ClickLabel *Form1Controls::*member;
        const char *name;
        const char *text;
    };
    const Link links[] = {
        {&Form1Controls::Label14, "Label14", "中国地震贴吧"},
        {&Form1Controls::Label15, "Label15", "中国地震网"},
        {&Form1Controls::Label10, "Label10", "全球地震记录查询"},
        {&Form1Controls::Label11, "Label11", "全球地震带 中国地震带查询"},
        {&Form1Controls::Label12, "Label12", "全球板块构造图"},
        {&Form1Controls::Label13, "Label13", "地震烈度等级查询"},
    };
    // Side by side, each as wide as its text.
    std::vector<const ClickLabel *> before;
    // Each lambda copies `before` as it is at that moment, so a label's place depends only on the
    // labels to its left.
    for (const Link &l : links) {
        ClickLabel *label = c.*l.member = makeLink(box, utf8Text(l.name), utf8Text(l.text), kGreen);
        putFitted(
            label,
            [label, before] {
                // E.g. the first link is at x 16; the second is at 16 + w + 32, where w is the
                // first link's width.
                constexpr int kGap = 32;
                int x = 16;
                for (const ClickLabel *left : before)
                    x += left->sizeHint().width() + kGap;
                return QRect(QPoint(x, 24), label->sizeHint());
            },
            Floating);
        // Pushed after the lambda is made, so a label never counts its own width.
        before.push_back(label);
    }

    // A fixed text with no scroll bars, 456 pixels high at the box's bottom.
    c.Memo5 = memo(box, QStringLiteral("Memo5"), builtInText(QStringLiteral("Memo5")), ScrollBars::None);
    put(c.Memo5, high(456), AlignBottom);
}

// --- "实时地震目录" ------------------------------------------------------------

// The page reads its database and starts its map when first shown.
void buildCatalogue(Form1Controls &c, PageControl *pages)
{
    c.TabSheet_Catalogue = page(pages, QStringLiteral("TabSheet_Catalogue"), QStringLiteral("实时地震目录"));
    c.CataloguePage1 = withObjectName(new CataloguePage(c.TabSheet_Catalogue), QStringLiteral("CataloguePage1"));
    // The catalogue page fills its tab.
    put(c.CataloguePage1, QRect(), AlignClient);
}

// --- Around the pages --------------------------------------------------------

void buildBanner(Form1Controls &c, QWidget *form)
{
    c.Image1 = picture(form, QStringLiteral("Image1"), high(97), AlignTop, true,
                       BuiltIn{":/pictures/banner.jpg", QSize(835, 97), QColor(0x1c, 0x2c, 0x4c)});
}

// The controls over the banner come after the pages so that they lie on top.
void buildBannerOverlays(Form1Controls &c, QWidget *form)
{
    // A frameless line edit with no text margins, so the version shows like a label at its design
    // place.
    c.Edit_Ver = withObjectName(new QLineEdit(QStringLiteral("Ver 1.11.20100820"), form), QStringLiteral("Edit_Ver"));
    c.Edit_Ver->setFrame(false);
    c.Edit_Ver->setTextMargins(0, 0, 0, 0);
    QPalette p = c.Edit_Ver->palette();
    // A transparent base lets the banner show through behind the yellow text.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, kYellow);
    c.Edit_Ver->setPalette(p);
    // A fixed 105 x 15 place over the banner.
    put(c.Edit_Ver, QRect(491, 7, 105, 15), Floating);

    // Aqua text, sized to itself, at x 560 just left of the two episode links.
    c.Label24 = label(form, QStringLiteral("Label24"), QStringLiteral("为了子孙后代你一定要看-->>>"), QPoint(560, 82),
                      Anchored, kAqua);

    // Episode links use a 16-pixel font in a fixed 32 x 16 place at y 79.
    const auto episode = [form](const char *name, const char *text, int left) {
        ClickLabel *l = makeLink(form, utf8Text(name), utf8Text(text), kYellow);
        setPixelFont(l, 16);
        put(l, QRect(left, 79, 32, 16), Anchored);
        return l;
    };
    // 48 pixels apart: at x 736 and 784.
    c.Label21 = episode("Label21", "上集", 736);
    c.Label22 = episode("Label22", "下集", 784);
}

void buildLinkBar(Form1Controls &c, QWidget *form)
{
    auto *bar = withObjectName(new QFrame(form), QStringLiteral("Panel1"));
    // A raised panel frame around the link bar.
    bar->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // 39 pixels high at the bottom, with a layout of its own for the links and buttons.
    c.Panel1 = putContainer(bar, high(39), AlignBottom);

    // Green, floating and sized to its text.
    c.Label6 = link(bar, QStringLiteral("Label6"), QStringLiteral("相信科学 拒绝谣言 认识地震 全民防震"), QPoint(16, 14),
                    Floating, kGreen);
    // The link texts come from PartnerName, so each is fitted to its text.
    c.Label7 = link(bar, QStringLiteral("Label7"), PartnerName(Source::Partner1), QPoint(248, 14), Anchored, kRed);
    c.Label20 = link(bar, QStringLiteral("Label20"), PartnerName(Source::Partner2), QPoint(368, 14), Anchored, kFuchsia);
    c.Label23 = link(bar, QStringLiteral("Label23"), PartnerName(Source::Partner3), QPoint(472, 14), Anchored, kBlue);
    // Anchored to the bar's right edge: 75-pixel buttons at x 592, 672 and 752, 80 apart.
    c.Button11 = button(bar, QStringLiteral("Button11"), QStringLiteral("Vennomar"), QPoint(592, 7), AnchorRight);
    c.Button2 = button(bar, QStringLiteral("Button2"), QStringLiteral("检测更新"), QPoint(672, 7), AnchorRight);
    c.Button1 = button(bar, QStringLiteral("Button1"), QStringLiteral("最小化"), QPoint(752, 7), AnchorRight);
}

void buildStatusBar(Form1Controls &c, QWidget *form)
{
    c.StatusBar1 = withObjectName(new StatusPanels(form), QStringLiteral("StatusBar1"));
    // The third panel, 50 wide, starts empty.
    c.StatusBar1->setPanelWidths({300, 300, 50});
    c.StatusBar1->setPanelText(0, QStringLiteral("Tellorin不是预测软件仅供参考和学习."));
    c.StatusBar1->setPanelText(1, QStringLiteral("所有数据均来自网络,仅供参考,不可为权威信息发表"));
    // 22 pixels high at the bottom.
    put(c.StatusBar1, high(22), AlignBottom);
}

void buildComponents(Form1Controls &c, QWidget *form)
{
    // Hidden buttons on the form itself; their captions name the sound each one stands for.
    c.Button_PlaySound1 = hiddenButton(form, QStringLiteral("Button_PlaySound1"), QStringLiteral("播放声音1"));
    c.Button_PlaySound2 = hiddenButton(form, QStringLiteral("Button_PlaySound2"), QStringLiteral("播放声音2"));
    c.Button_PlaySound3 = hiddenButton(form, QStringLiteral("Button_PlaySound3"), QStringLiteral("播放声音3"));
    c.Button_PlaySoundinfo = hiddenButton(form, QStringLiteral("Button_PlaySoundinfo"), QStringLiteral("播放声音info"));

    // Timers are named like the controls and get their interval and enabled state before any
    // handler is connected.
    const auto timer = [form](const char *name, int interval, bool enabled) {
        auto *t = withObjectName(new Timer(form), utf8Text(name));
        t->setInterval(interval);
        t->setEnabled(enabled);
        return t;
    };
    // 500 ms and running from the start; the refresh timers start disabled with an interval of 0.
    c.Timer_SysTem = timer("Timer_SysTem", 500, true);
    c.Timer_1_Refresh = timer("Timer_1_Refresh", 0, false);
    c.Timer_2_Refresh = timer("Timer_2_Refresh", 0, false);
    c.Timer_3_Refresh = timer("Timer_3_Refresh", 0, false);
    c.Timer_Info_Refresh = timer("Timer_Info_Refresh", 0, false);

    const auto item = [](QMenu *menu, const char *name, const char *text) {
        // A null text makes a separator, which is still named (N2, N1).
        QAction *action = text ? menu->addAction(utf8Text(text)) : menu->addSeparator();
        return withObjectName(action, utf8Text(name));
    };
    // Menus are children of the form but are not placed: they only pop up.
    c.PopupMenu1 = withObjectName(new QMenu(form), QStringLiteral("PopupMenu1"));
    c.Aboutme = item(c.PopupMenu1, "Aboutme", "检测更新");
    c.N2 = item(c.PopupMenu1, "N2", nullptr);
    c.ShowME = item(c.PopupMenu1, "ShowME", "显示窗口");
    c.HideME = item(c.PopupMenu1, "HideME", "隐藏窗口");
    c.N1 = item(c.PopupMenu1, "N1", nullptr);
    c.CloseMe = item(c.PopupMenu1, "CloseMe", "退出程序");
    c.PopupMenu_JieTu = withObjectName(new QMenu(form), QStringLiteral("PopupMenu_JieTu"));
    c.N3 = item(c.PopupMenu_JieTu, "N3", "图片另存为");
}

} // namespace

void BuildForm1Controls(QWidget *form, Form1Controls &c, AfterFirstPaint *later)
{
    // Every article built below reads g_later.
    g_later = later;
    // The guard clears g_later on every way out of this function, so an article built later never
    // uses an AfterFirstPaint that may be gone.
    const auto unset = qScopeGuard([] { g_later = nullptr; });
    // A 12-pixel font on the form; every control inherits it unless it sets its own, and the
    // fitted sizes are measured in it.
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    form->setFont(font);
    form->setWindowTitle(QStringLiteral("Quorvane"));
    // The window icon, or a plain dark blue square of 48 x 48.
    form->setWindowIcon(QIcon(QPixmap::fromImage(
        builtInPicture(":/pictures/icon-48.png", QSize(48, 48), QColor(0x1c, 0x2c, 0x4c)))));
    form->setMinimumSize(kMinimumClient);
    form->resize(kDesignClient);
    // The form gets its layout before anything is placed, since put and putFitted assert a layout
    // on the parent.
    DesignLayout::of(form, kDesignClient);

    // Aligned controls first: banner on top, status bar and link bar at the
    // bottom, the pages in between.
    buildBanner(c, form);
    buildStatusBar(c, form);
    buildLinkBar(c, form);

    // Placed after the banner, status bar and link bar, so its AlignClient gets the space between
    // them.
    PageControl *main = pageControl(form, QStringLiteral("PageControl1"));
    // The button-like tab style goes only on the top-level tab bar; nested page controls keep
    // plain tabs.
    main->tabBar()->setStyleSheet(kButtonTabsStyle);
    main->setDocumentMode(true);
    c.PageControl1 = main;

    c.TabSheet2 = page(main, QStringLiteral("TabSheet2"), QStringLiteral("全球地震查询"));
    PageControl *quakes = pageControl(c.TabSheet2, QStringLiteral("PageControl3"));
    c.PageControl3 = quakes;
    // Stations 1 to 3 become the first three pages of PageControl3.
    for (const StationDesign &station : kStations)
        buildStation(c, quakes, station);
    // The overlays go into GroupBox17 and GroupBox15 and use Image_1_Map, which buildStation has
    // just stored, so they must come after the loop.
    buildStation1Overlays(c);
    buildStation2Overlays(c);
    // The call order here is the tab order after the stations: quick report, China map, replay,
    // monitor log.
    buildQuickReport(c, quakes);
    buildChinaMap(c, quakes);
    buildReplay(c, quakes);
    buildMonitorLog(c, quakes);

    c.TabSheet8 = page(main, QStringLiteral("TabSheet8"), QStringLiteral("辅助参考数据"));
    c.GroupBox11 = pageBox(c.TabSheet8, QStringLiteral("GroupBox11"));
    auto *reference = pageControl(c.GroupBox11, QStringLiteral("PageControl5"));
    c.PageControl5 = reference;
    buildReferencePages(c, reference);

    c.TabSheet4 = page(main, QStringLiteral("TabSheet4"), QStringLiteral("地震知识学习"));
    c.GroupBox4 = pageBox(c.TabSheet4, QStringLiteral("GroupBox4"));
    auto *knowledge = pageControl(c.GroupBox4, QStringLiteral("PageControl2"));
    c.PageControl2 = knowledge;
    buildKnowledgePages(c, knowledge);

    // The release notes and the catalogue become the last two top-level pages.
    buildReleaseNotes(c, main);
    buildCatalogue(c, main);

    // Built last so that they are the newest children of the form and lie on top of the banner.
    buildBannerOverlays(c, form);
    buildComponents(c, form);

    // Each page control shows its first page at start, whichever page was added last.
    for (QTabWidget *pc : {c.PageControl1, c.PageControl3, c.PageControl5, c.PageControl2, c.PageControl4})
        pc->setCurrentIndex(0);
}
