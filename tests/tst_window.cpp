// The main window's control tree at its design size, its defaults and its
// resize rules; the big map window's layout.

#include "base/net/Sources.h"
#include "platform/controls/BrowserView.h"
#include "platform/controls/ClickLabel.h"
#include "platform/controls/DesignLayout.h"
#include "platform/controls/PictureBox.h"
#include "platform/controls/StatusPanels.h"
#include "platform/controls/Timer.h"
#include "reference/Unit_BigMap.h"
#include "ui/Unit1_Controls.h"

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
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Shared by the period labels of the three station strips and the quick-report strip, so each of
// their rows in controls_data checks the same caption, spaces included.
const QString kPeriod = QStringLiteral("刷新周期         分钟");
const QString kMonitor = QStringLiteral("开启监控(网络繁忙时自动停止监控)");
const QString kPlaySound = QStringLiteral("发现数据变化立刻发出声音报警");

// Reads a widget's caption whatever kind it is, so one table can hold every control; the kind is
// tested in this order, and QAbstractButton comes first so push buttons and check boxes both give
// their text().
QString textOf(const QObject *o)
{
    if (auto *b = qobject_cast<const QAbstractButton *>(o))
        return b->text();
    if (auto *l = qobject_cast<const QLabel *>(o))
        return l->text();
    if (auto *e = qobject_cast<const QLineEdit *>(o))
        return e->text();
    if (auto *g = qobject_cast<const QGroupBox *>(o))
        return g->title();
    if (auto *m = qobject_cast<const QPlainTextEdit *>(o))
        return m->toPlainText();
    // Any other kind, such as QComboBox, QDateEdit or QListWidget, gives an empty string, which is
    // why their rows in controls_data expect QString().
    return QString();
}

// Where a floating control of design rectangle `r` goes when its container
// grows from `design` to `now`.
QPoint floated(const QRect &r, const QSize &design, const QSize &now)
{
    // Keeps the control's centre at the same fraction of the container, so the control's own
    // extent is never scaled. Example: Edit_Ver at x 491, width 105, design width 835 grown to
    // 1035: (491 + 52.5) × 1035 / 835 − 52.5 ≈ 621.2, rounded to 621; y 7, height 15, 705 grown to
    // 805: (7 + 7.5) × 805 / 705 − 7.5 ≈ 9.06, rounded to 9.
    const auto axis = [](int pos, int extent, int n, int d) {
        return int(std::lround((pos + extent / 2.0) * n / d - extent / 2.0));
    };
    // x is worked out from the widths and y from the heights, so a container that grows in only
    // one direction moves the control along only that axis.
    return QPoint(axis(r.x(), r.width(), now.width(), design.width()),
                  axis(r.y(), r.height(), now.height(), design.height()));
}

// Opens the pages of `form` that hold `w`.
void openPagesOf(QWidget *w, QWidget *form)
{
    // Walks up from w until it reaches form or a widget without a parent. A QTabWidget keeps its
    // pages in an inner QStackedWidget, so a page is a widget whose parent is a stack whose parent
    // is a tab widget; each such ancestor is made current, inner page controls before outer ones,
    // and w itself too if it is a page.
    for (QWidget *p = w; p && p != form; p = p->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(p->parentWidget());
        if (auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr)
            tabs->setCurrentWidget(p);
    }
}

// Every page of every page control of `form`, outer pages first.
QList<QWidget *> pagesOf(QWidget *form)
{
    // findChildren searches depth first, so an outer page control's pages come before those of the
    // controls nested in it. Two forms built by the same function give lists that match index for
    // index, which textSizedControlsWaitForTheirPage relies on.
    QList<QWidget *> pages;
    for (QTabWidget *tabs : form->findChildren<QTabWidget *>()) {
        for (int i = 0; i < tabs->count(); ++i)
            pages.append(tabs->widget(i));
    }
    return pages;
}

} // namespace

// All slots share one form built and shown in initTestCase, and Qt runs them in declaration order,
// so the order matters: pages expects each page control still on its first page, and designPlaces
// and everyContainerKeepsItsDesign expect the design size. Slots that resize the form set it back
// to 835×705 before they return.
class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Builds the form once; m_c is filled by BuildForm1Controls with pointers into it.
    void initTestCase();
    void cleanupTestCase();

    void controls_data();
    void controls();
    void pages_data();
    void pages();
    void comboBoxes_data();
    void comboBoxes();
    void otherDefaults();
    void knowledgeTexts();
    void statusBar();
    void componentsAndMenus();
    void browsersStartWithoutEngine();

    void designPlaces_data();
    void designPlaces();
    void everyContainerKeepsItsDesign();
    void textSizedControlsWaitForTheirPage();
    void resizeRules();
    void hiddenAlignedControlGivesWay();
    void minimumSize();
    void spaceWeatherNotesReadable_data();
    void spaceWeatherNotesReadable();
    void publisherAddressWhole();

    void pictureBoxDraws_data();
    void pictureBoxDraws();
    void deferredPictureIsReadOnce();
    void stretchedPictureLooksSmoothlyScaled_data();
    void stretchedPictureLooksSmoothlyScaled();
    void leftClicksOnly_data();
    void leftClicksOnly();

    void bigMapWindow();

private:
    // Searches the whole form recursively by object name and returns nullptr when no widget has
    // that name.
    QWidget *find(const QString &name) const;
    // Needed before reading geometry: a control on a closed page has not been laid out yet.
    void reveal(QWidget *w);
    void setFormSize(const QSize &size);

    // Owns the form. cleanupTestCase destroys it, and with it every widget m_c points to.
    std::unique_ptr<QWidget> m_form;
    Form1Controls m_c;
};

void TestWindow::initTestCase()
{
    m_form = std::make_unique<QWidget>();
    BuildForm1Controls(m_form.get(), m_c);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestWindow::cleanupTestCase()
{
    m_form.reset();
}

QWidget *TestWindow::find(const QString &name) const
{
    return m_form->findChild<QWidget *>(name);
}

// Opens the pages that hold `w`, so that it is laid out.
void TestWindow::reveal(QWidget *w)
{
    openPagesOf(w, m_form.get());
    // Waits on the parent rather than on w itself, because w may be hidden on purpose (the hidden
    // rows of controls_data) while its page is open. A parentless widget waits on itself.
    QWidget *holder = w->parentWidget() ? w->parentWidget() : w;
    QTRY_VERIFY(holder->isVisible());
    // Lets the layout requests queued by the page change run, so geometry read right after this is
    // current.
    QCoreApplication::processEvents();
}

void TestWindow::setFormSize(const QSize &size)
{
    // The window system may apply the resize later, so the size is waited for, not assumed.
    m_form->resize(size);
    QTRY_COMPARE(m_form->size(), size);
    // Image1 spans the form's full width, so its width reaching the new width shows that the
    // form's layout has run for the new size.
    QTRY_COMPARE(m_c.Image1->width(), size.width());
}

void TestWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("enabled");
    // 0 means an unchecked check box and 1 a checked one.
    QTest::addColumn<int>("checked"); // -1: not a check box

    // Defaults make a plain row mean "shown, enabled, not a check box". Each data tag is the
    // control's name, so every name may appear only once.
    const auto row = [](const QString &name, const char *cls, const QString &text, bool shown = true,
                        bool enabled = true, int checked = -1) {
        QTest::newRow(qPrintable(name)) << name << QString::fromLatin1(cls) << text << shown << enabled << checked;
    };

    row(QStringLiteral("Edit_Ver"), "QLineEdit", QStringLiteral("Ver 1.11.20100820"));
    row(QStringLiteral("Label24"), "QLabel", QStringLiteral("为了子孙后代你一定要看-->>>"));
    row(QStringLiteral("Label21"), "ClickLabel", QStringLiteral("上集"));
    row(QStringLiteral("Label22"), "ClickLabel", QStringLiteral("下集"));

    // The period labels do not follow the strip numbering, so they are looked up by n − 1: strip 1
    // has Label1, strip 2 Label19, strip 3 Label2.
    const char *periodLabels[] = {"Label1", "Label19", "Label2"};
    for (int n = 1; n <= 3; ++n) {
        // Puts the strip number into a pattern, e.g. "Button_%1_Refresh" with n = 2 gives
        // "Button_2_Refresh".
        const auto name = [n](const char *pattern) { return QString::fromLatin1(pattern).arg(n); };
        row(name("Button_%1_Refresh"), "QPushButton", QStringLiteral("刷新"));
        row(QString::fromLatin1(periodLabels[n - 1]), "QLabel", kPeriod);
        row(name("CheckBox_%1_Monitor"), "QCheckBox", kMonitor, true, true, 0);
        row(name("CheckBox_%1_PlaySound"), "QCheckBox", kPlaySound, true, true, 1);
        row(name("Edit_%1_MapSize1"), "QLineEdit", QString(), false);
        row(name("Edit_%1_MapSize2"), "QLineEdit", QString(), false);
        row(name("ListBox_%1_ImagesCount"), "QListWidget", QString(), false);
        // These hidden check boxes show their own object name as text, e.g. "CheckBox_2" for strip
        // 2.
        row(name("CheckBox_%1"), "QCheckBox", name("CheckBox_%1"), false, true, 0);
        row(name("Button_%1_Check"), "QPushButton", QStringLiteral("验证更新"), false);
        row(name("Image_%1_Map"), "PictureBox", QString());
    }
    row(QStringLiteral("Button_Button_1_BigMap"), "QPushButton", QStringLiteral("全屏放大"));

    row(QStringLiteral("Image_T_1"), "PictureBox", QString(), false);
    row(QStringLiteral("Image_T_2"), "QLabel", QStringLiteral("      全球地震监测      "), false);
    row(QStringLiteral("Image_T_3"), "QLabel", QStringLiteral("阴影部分为黑夜，白色部分为白天"), false);
    // The expected text is built from SourceHost(Source::Publisher), with three leading spaces and
    // one trailing space, so the row follows Sources.h.
    row(QStringLiteral("Image_T_4"), "QLabel",
        QStringLiteral("   Vennomar %1 ").arg(SourceHost(Source::Publisher)), false);
    row(QStringLiteral("Label_1_1"), "QLabel", QStringLiteral("★中国"), false);
    row(QStringLiteral("Label_1_2"), "QLabel", QStringLiteral("海岭地震带"), false);
    row(QStringLiteral("Label_1_3"), "QLabel", QStringLiteral("环太平洋地震带"), false);
    row(QStringLiteral("Label_1_4"), "QLabel", QStringLiteral("亚欧地震带"), false);
    row(QStringLiteral("Label_1_5"), "QLabel", QStringLiteral("海岭地震带"), false);
    row(QStringLiteral("Label_2_1"), "QLabel", QStringLiteral("★中国"), false);
    row(QStringLiteral("Label_2_2"), "QLabel", QStringLiteral("环太平洋地震带"), false);
    row(QStringLiteral("Label_2_3"), "QLabel", QStringLiteral("亚欧地震带"), false);
    row(QStringLiteral("Label_2_4"), "QLabel", QStringLiteral("海岭地震带"), false);
    row(QStringLiteral("Label_2_5"), "QLabel", QStringLiteral("海岭地震带"), false);
    row(QStringLiteral("Image_2_1"), "PictureBox", QString(), false);
    row(QStringLiteral("Image_2_2"), "PictureBox", QString(), false);

    row(QStringLiteral("Button_Info_Refresh"), "QPushButton", QStringLiteral("刷新"));
    row(QStringLiteral("Button4"), "QPushButton", QStringLiteral("中国地震网"));
    row(QStringLiteral("Label4"), "QLabel", kPeriod);
    row(QStringLiteral("CheckBox_Info_Monitor"), "QCheckBox", kMonitor, true, true, 0);
    row(QStringLiteral("CheckBox_Info_PlaySound"), "QCheckBox", kPlaySound, true, true, 1);
    row(QStringLiteral("Edit_Info_MapSize"), "QLineEdit", QString(), false);
    row(QStringLiteral("CheckBox_Info"), "QCheckBox", QStringLiteral("CheckBox_Info"), false, true, 0);
    row(QStringLiteral("GroupBox1"), "QGroupBox", QStringLiteral("显示震级 国内3级以上 国外6级以上"));
    row(QStringLiteral("WebBrowser_Info"), "BrowserView", QString());
    row(QStringLiteral("Label16"), "ClickLabel", QStringLiteral("更多的地震记录查询"));
    row(QStringLiteral("Memo_TempHtml"), "QPlainTextEdit", QStringLiteral("Memo_TempHtml"), false);

    row(QStringLiteral("Button_CEM_Refresh"), "QPushButton", QStringLiteral("刷新"));
    row(QStringLiteral("WebBrowser2"), "BrowserView", QString());
    row(QStringLiteral("Memo_WebPageMb"), "QPlainTextEdit", QStringLiteral("Memo_WebPageMb"), false);
    row(QStringLiteral("Button_LoadMb"), "QPushButton", QStringLiteral("Button_LoadMb"), false);

    row(QStringLiteral("Label8"), "QLabel", QStringLiteral("请选择地震台:"));
    row(QStringLiteral("Label9"), "QLabel", QStringLiteral("回放速度"));
    row(QStringLiteral("Button_1_RPlay"), "QPushButton", QStringLiteral("当日回放"));
    row(QStringLiteral("Button5"), "QPushButton", QStringLiteral("刷"));
    row(QStringLiteral("Label3"), "QLabel", QStringLiteral("请选择回放日期"));
    row(QStringLiteral("DateTimePicker1"), "QDateEdit", QString());
    row(QStringLiteral("Button_1_HistoryPaly"), "QPushButton", QStringLiteral("历史回放"));
    row(QStringLiteral("Button12"), "QPushButton", QStringLiteral("刷"));
    row(QStringLiteral("Button_1_StopPlay"), "QPushButton", QStringLiteral("停止回放"), true, false);
    row(QStringLiteral("Edit_ID"), "QLineEdit", QStringLiteral("1"), false);
    row(QStringLiteral("GroupBox3"), "QGroupBox", QStringLiteral("注意:只有开启监控才能使用动态回放功能"));
    row(QStringLiteral("Image3"), "PictureBox", QString());
    row(QStringLiteral("ListBox_ImagesList"), "QListWidget", QString(), false);
    row(QStringLiteral("Button_PaiXu"), "QPushButton", QStringLiteral("Button_PaiXu"), false);
    row(QStringLiteral("Memo_MonitorLog"), "QPlainTextEdit", QString());

    row(QStringLiteral("Image_DiCi"), "PictureBox", QString());
    row(QStringLiteral("Button7"), "QPushButton", QStringLiteral("刷新"));
    row(QStringLiteral("Image_HeiZi"), "PictureBox", QString());
    row(QStringLiteral("Button8"), "QPushButton", QStringLiteral("刷新"));
    row(QStringLiteral("Image_FuShe"), "PictureBox", QString());
    row(QStringLiteral("Button9"), "QPushButton", QStringLiteral("刷新"));
    row(QStringLiteral("WebBrowser3"), "BrowserView", QString());
    row(QStringLiteral("Button6"), "QPushButton", QStringLiteral("中国天气查询"));
    row(QStringLiteral("Button10"), "QPushButton", QStringLiteral("中国卫星云图"));

    row(QStringLiteral("Label14"), "ClickLabel", QStringLiteral("中国地震贴吧"));
    row(QStringLiteral("Label15"), "ClickLabel", QStringLiteral("中国地震网"));
    row(QStringLiteral("Label10"), "ClickLabel", QStringLiteral("全球地震记录查询"));
    row(QStringLiteral("Label11"), "ClickLabel", QStringLiteral("全球地震带 中国地震带查询"));
    row(QStringLiteral("Label12"), "ClickLabel", QStringLiteral("全球板块构造图"));
    row(QStringLiteral("Label13"), "ClickLabel", QStringLiteral("地震烈度等级查询"));

    row(QStringLiteral("Label6"), "ClickLabel", QStringLiteral("相信科学 拒绝谣言 认识地震 全民防震"));
    // The three partner links take their captions from PartnerName, so these rows follow Sources.h
    // too.
    row(QStringLiteral("Label7"), "ClickLabel", PartnerName(Source::Partner1));
    row(QStringLiteral("Label20"), "ClickLabel", PartnerName(Source::Partner2));
    row(QStringLiteral("Label23"), "ClickLabel", PartnerName(Source::Partner3));
    row(QStringLiteral("Button11"), "QPushButton", QStringLiteral("Vennomar"));
    row(QStringLiteral("Button2"), "QPushButton", QStringLiteral("检测更新"));
    row(QStringLiteral("Button1"), "QPushButton", QStringLiteral("最小化"));

    row(QStringLiteral("Button_PlaySound1"), "QPushButton", QStringLiteral("播放声音1"), false);
    row(QStringLiteral("Button_PlaySound2"), "QPushButton", QStringLiteral("播放声音2"), false);
    row(QStringLiteral("Button_PlaySound3"), "QPushButton", QStringLiteral("播放声音3"), false);
    row(QStringLiteral("Button_PlaySoundinfo"), "QPushButton", QStringLiteral("播放声音info"), false);
}

void TestWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(bool, shown);
    QFETCH(bool, enabled);
    QFETCH(int, checked);

    QWidget *w = find(name);
    QVERIFY2(w, qPrintable(name));
    // inherits() matches the class name through the meta-object, so a subclass of the expected
    // class passes as well.
    QVERIFY2(w->inherits(qPrintable(className)), w->metaObject()->className());
    QCOMPARE(textOf(w), text);
    // isHidden() reflects only an explicit hide, so a control on a closed page still counts as
    // shown. isVisible() would be false there.
    QCOMPARE(!w->isHidden(), shown);
    QCOMPARE(w->isEnabled(), enabled);
    // Only rows that give 0 or 1 reach the cast, and those rows are all check boxes.
    if (checked >= 0)
        QCOMPARE(qobject_cast<QCheckBox *>(w)->isChecked(), checked == 1);
}

void TestWindow::pages_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("captions");

    QTest::newRow("PageControl1") << QStringLiteral("PageControl1")
                                  << QStringList{"TabSheet2", "TabSheet8", "TabSheet4", "TabSheet13", "TabSheet_Catalogue"}
                                  << QStringList{"全球地震查询", "辅助参考数据", "地震知识学习", "更新说明",
                                                 "实时地震目录"};
    QTest::newRow("PageControl3") << QStringLiteral("PageControl3")
                                  << QStringList{"TabSheet12", "TabSheet25", "TabSheet16", "TabSheet26", "TabSheet3",
                                                 "TabSheet14", "TabSheet1"}
                                  << QStringList{"国际地震动态(联合)", "国际地震动态(美国台)", "国际地震动态(欧洲台)",
                                                 "全球地震信息速报", "中国地震动态图", "地震动态[回放]", "监控日志"};
    QTest::newRow("PageControl5") << QStringLiteral("PageControl5")
                                  << QStringList{"TabSheet22", "TabSheet23", "TabSheet24", "TabSheet11"}
                                  << QStringList{"地球地磁", "太阳黑子", "太阳活动水平", "天气数据查询"};
    QTest::newRow("PageControl2") << QStringLiteral("PageControl2")
                                  << QStringList{"TabSheet15", "TabSheet5", "TabSheet17", "TabSheet6", "TabSheet18",
                                                 "TabSheet7", "TabSheet9", "TabSheet10"}
                                  << QStringList{"地震简介", "地震前兆", "地震自救", "地震烈度查询", "全球地震带分布",
                                                 "全球板块构造图", "全球板块构造运动", "世界火山和地震带分布"};
    QTest::newRow("PageControl4") << QStringLiteral("PageControl4")
                                  << QStringList{"TabSheet19", "TabSheet20", "TabSheet21"}
                                  << QStringList{"世界地震带分布", "中国地震的分布", "中国地壳断裂带分布图"};
}

void TestWindow::pages()
{
    QFETCH(QString, control);
    QFETCH(QStringList, pages);
    QFETCH(QStringList, captions);

    auto *tabs = qobject_cast<QTabWidget *>(find(control));
    QVERIFY(tabs);
    // The existing note holds only because no slot before this one calls reveal() or opens a page.
    QCOMPARE(tabs->currentIndex(), 0); // every page control opens on its first page
    // Counts are compared first, so pages.at(i) and captions.at(i) stay in range in the loop.
    QCOMPARE(tabs->count(), pages.size());
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), pages.at(i));
        QCOMPARE(tabs->tabText(i), captions.at(i));
    }
}

void TestWindow::comboBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("selected");

    QTest::newRow("station 1") << QStringLiteral("ComboBox_1_RefreshTime") << QStringList{"3", "4", "5", "10", "15"}
                               << QStringLiteral("5");
    QTest::newRow("station 2") << QStringLiteral("ComboBox_2_RefreshTime") << QStringList{"5", "10", "15", "20", "30"}
                               << QStringLiteral("10");
    QTest::newRow("station 3") << QStringLiteral("ComboBox_3_RefreshTime")
                               << QStringList{"5", "6", "7", "8", "9", "10", "15", "20", "30"} << QStringLiteral("5");
    QTest::newRow("quick report") << QStringLiteral("ComboBox_Info_RefreshTime")
                                  << QStringList{"5", "6", "7", "8", "9", "10"} << QStringLiteral("5");
    QTest::newRow("replay station") << QStringLiteral("ComboBoxClass")
                                    << QStringList{"国际地震台-联合台", "国际地震台-美国台", "国际地震台-欧洲台"}
                                    << QStringLiteral("国际地震台-联合台");
    QTest::newRow("replay speed") << QStringLiteral("ComboBox_PlaySD") << QStringList{"1", "2", "3", "4", "5"}
                                  << QStringLiteral("1");
}

void TestWindow::comboBoxes()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    QFETCH(QString, selected);

    auto *combo = qobject_cast<QComboBox *>(find(name));
    QVERIFY(combo);
    // Not editable, so the refresh period, station and speed can only be one of the listed items.
    QVERIFY(!combo->isEditable());
    QStringList actual;
    for (int i = 0; i < combo->count(); ++i)
        actual.append(combo->itemText(i));
    QCOMPARE(actual, items);
    // Checks the default selection, which is not always the first item: strip 2 starts on "10".
    QCOMPARE(combo->currentText(), selected);
}

void TestWindow::otherDefaults()
{
    QCOMPARE(m_c.Image_1_Map->toolTip(), QStringLiteral("鼠标右键可以截图."));
    QVERIFY(m_c.Image_1_Map->stretch());
    QVERIFY(m_c.ListBox_ImagesList->isSortingEnabled());
    QCOMPARE(m_c.ListBox_ImagesList->toolTip(), QStringLiteral("支持键盘上下键"));
    QVERIFY(m_c.DateTimePicker1->calendarPopup());
    QCOMPARE(m_c.DateTimePicker1->date(), QDate::currentDate());
    QCOMPARE(m_c.Edit_Ver->palette().color(QPalette::Text), QColor(Qt::yellow));
    QCOMPARE(m_c.Label21->font().pixelSize(), 16);
    QCOMPARE(m_c.Image_T_2->font().pixelSize(), 35);
    // The form's size is the default for its children; Label21 (16) and Image_T_2 (35) override
    // it.
    QCOMPARE(m_form->font().pixelSize(), 12);
    QCOMPARE(m_c.CheckBox_1_Monitor->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(m_c.Label6->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(m_c.Label6->palette().color(QPalette::WindowText), QColor(0, 0x80, 0));

    // Every memo takes typing; only the release notes go without scroll bars.
    const QList<QPlainTextEdit *> memos = m_form->findChildren<QPlainTextEdit *>();
    // The count is exact: a memo added or removed anywhere in the form changes it.
    QCOMPARE(memos.size(), 11);
    for (QPlainTextEdit *m : memos) {
        QVERIFY2(!m->isReadOnly(), qPrintable(m->objectName()));
        // These two memos have no vertical scroll bar; every other memo has one all the time.
        if (m == m_c.Memo5 || m == m_c.Memo_TempHtml)
            QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        else
            QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    QCOMPARE(m_c.Memo_WebPageMb->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(m_c.Memo6->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

void TestWindow::knowledgeTexts()
{
    // Each holder's expected text comes from the Qt resource ":/text/<objectName>.txt".
    const QList<QWidget *> holders = {m_c.Memo6, m_c.Memo1, m_c.Memo7, m_c.Memo2, m_c.Memo3, m_c.Memo8,
                                      m_c.Memo9, m_c.Memo5, m_c.Label5, m_c.Label17, m_c.Label18};
    for (QWidget *w : holders) {
        QFile file(QStringLiteral(":/text/%1.txt").arg(w->objectName()));
        // Without that resource, the only requirement is that the holder shows some text.
        if (!file.open(QIODevice::ReadOnly)) {
            QVERIFY2(!textOf(w).isEmpty(), qPrintable(w->objectName())); // a stand-in
            continue;
        }
        const QString expected = QString::fromUtf8(file.readAll());
        // Both sides are trimmed, so leading and trailing blank lines or spaces do not count.
        QCOMPARE(textOf(w).trimmed(), expected.trimmed());
    }
}

void TestWindow::statusBar()
{
    StatusPanels *bar = m_c.StatusBar1;
    QCOMPARE(bar->panelCount(), 3);
    QCOMPARE(bar->panelText(0), QStringLiteral("Tellorin不是预测软件仅供参考和学习."));
    QCOMPARE(bar->panelText(1), QStringLiteral("所有数据均来自网络,仅供参考,不可为权威信息发表"));
    QCOMPARE(bar->panelText(2), QString());
    QCOMPARE(bar->panelWidth(0), 300);
    QCOMPARE(bar->panelWidth(1), 300);
    // 835 − 600 = 235 at the design width; resizeRules checks 1035 − 600 = 435 once the form has
    // grown.
    QCOMPARE(bar->panelWidth(2), 835 - 600); // the last one reaches the right edge
    // The same 22 pixels that designPlaces expects in StatusBar1's rectangle (0, 683, 835, 22).
    QCOMPARE(bar->height(), 22);
}

void TestWindow::componentsAndMenus()
{
    // The system timer runs from the start; the four refresh timers have no interval and are
    // neither enabled nor running.
    QCOMPARE(m_c.Timer_SysTem->interval(), 500);
    QVERIFY(m_c.Timer_SysTem->isActive());
    for (Timer *t : {m_c.Timer_1_Refresh, m_c.Timer_2_Refresh, m_c.Timer_3_Refresh, m_c.Timer_Info_Refresh}) {
        QCOMPARE(t->interval(), 0);
        QVERIFY(!t->isEnabled());
        QVERIFY(!t->isActive());
    }

    const QList<QAction *> tray = m_c.PopupMenu1->actions();
    // The actions are compared by identity, which fixes their order, the two separators N2 and N1
    // included.
    QCOMPARE(tray, (QList<QAction *>{m_c.Aboutme, m_c.N2, m_c.ShowME, m_c.HideME, m_c.N1, m_c.CloseMe}));
    QStringList texts;
    // Separators are written as "-", so one list checks both the captions and where the separators
    // fall.
    for (QAction *a : tray)
        texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(texts, (QStringList{"检测更新", "-", "显示窗口", "隐藏窗口", "-", "退出程序"}));
    QCOMPARE(m_c.PopupMenu_JieTu->actions(), QList<QAction *>{m_c.N3});
    QCOMPARE(m_c.N3->text(), QStringLiteral("图片另存为"));
    QCOMPARE(m_c.N3->objectName(), QStringLiteral("N3"));
}

void TestWindow::browsersStartWithoutEngine()
{
    // None of the three views has an engine view right after the form is built and shown.
    for (BrowserView *view : {m_c.WebBrowser_Info, m_c.WebBrowser2, m_c.WebBrowser3})
        QVERIFY2(!view->engineView(), qPrintable(view->objectName()));
}

void TestWindow::designPlaces_data()
{
    QTest::addColumn<QString>("name");
    // A negative field is a hole in the check: QRect(x, y, −1, −1) keeps width() and height() at
    // −1, and QRect(−1, −1, −1, 39) checks only the height.
    QTest::addColumn<QRect>("rect"); // a negative field is not checked

    const auto row = [](const char *name, const QRect &r) { QTest::newRow(name) << QString::fromLatin1(name) << r; };
    row("Image1", QRect(0, 0, 835, 97));
    row("PageControl1", QRect(0, 97, 835, 547));
    row("Panel1", QRect(0, 644, 835, 39));
    row("StatusBar1", QRect(0, 683, 835, 22));
    row("Edit_Ver", QRect(491, 7, 105, 15));
    row("Label24", QRect(560, 82, -1, -1));
    row("Label21", QRect(736, 79, 32, 16));
    row("Label22", QRect(784, 79, 32, 16));

    row("GroupBox5", QRect(-1, -1, -1, 39));
    row("Button_1_Refresh", QRect(16, 9, 75, 25));
    row("Button_Button_1_BigMap", QRect(104, 9, 75, 25));
    row("Label1", QRect(255, 16, -1, -1));
    row("ComboBox_1_RefreshTime", QRect(309, 11, 45, -1));
    row("CheckBox_1_Monitor", QRect(400, 14, -1, -1));
    row("CheckBox_1_PlaySound", QRect(624, 14, -1, -1));
    row("ComboBox_3_RefreshTime", QRect(309, 11, 45, -1));
    row("Image_T_1", QRect(15, 18, 160, 59));
    row("Image_T_2", QRect(191, 28, 426, 47));
    row("Image_T_3", QRect(624, 51, -1, -1));
    row("Image_T_4", QRect(-1, 32, -1, -1)); // as wide as its text (notesAndOverlayReadable)
    row("Label_1_2", QRect(472, 354, -1, -1));
    row("Label_2_5", QRect(504, 330, -1, -1));
    row("Image_2_1", QRect(12, 377, 85, 64));
    row("Image_2_2", QRect(744, 49, 67, 83));
    row("CheckBox_Info_Monitor", QRect(400, 16, -1, -1));
    row("Button_CEM_Refresh", QRect(16, 9, 77, 25));

    row("Image_DiCi", QRect(2, 15, 615, 443));
    row("ScrollBox_Label5", QRect(624, 51, 180, 408));
    row("Button7", QRect(728, 16, 75, 25));
    row("Image_HeiZi", QRect(-1, -1, 671, -1));
    row("ScrollBox_Label17", QRect(678, 46, 132, 216));
    row("Image_FuShe", QRect(2, 16, 673, 455));
    row("ScrollBox_Label18", QRect(676, 66, 132, 276));
    row("Button9", QRect(728, 24, 75, 25));
    row("Button6", QRect(701, 24, 93, 25));
    row("Button10", QRect(701, 56, 93, 25));

    row("Image10", QRect(-1, -1, 481, -1));
    row("Image5", QRect(-1, -1, 593, -1));
    row("Memo3", QRect(-1, -1, 185, -1));
    row("Image6", QRect(2, 14, 615, 410));
    row("Image7", QRect(2, 14, 599, 410));
    row("Label14", QRect(-1, 24, -1, -1));
    row("Label13", QRect(-1, 24, -1, -1));
    row("Memo5", QRect(-1, -1, -1, 456));

    row("Label6", QRect(16, 14, -1, -1));
    row("Label7", QRect(248, 14, -1, -1));
    row("Label20", QRect(368, 14, -1, -1));
    row("Label23", QRect(472, 14, -1, -1));
    row("Button11", QRect(592, 7, 75, 25));
    row("Button2", QRect(672, 7, 75, 25));
    row("Button1", QRect(752, 7, 75, 25));
}

void TestWindow::designPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);

    QWidget *w = find(name);
    QVERIFY(w);
    // Opens the control's pages first, so controls on closed pages are laid out before they are
    // measured.
    reveal(w);
    const QRect g = w->geometry();
    if (rect.x() >= 0)
        QCOMPARE(g.x(), rect.x());
    if (rect.y() >= 0)
        QCOMPARE(g.y(), rect.y());
    if (rect.width() >= 0)
        QCOMPARE(g.width(), rect.width());
    if (rect.height() >= 0)
        QCOMPARE(g.height(), rect.height());
}

// At the design size every container has the size its layout was designed
// for (the pages' size is worked out before Qt first lays them out), and
// every control sits at its design rectangle.
void TestWindow::everyContainerKeepsItsDesign()
{
    const QList<DesignLayout *> layouts = m_form->findChildren<DesignLayout *>();
    // A lower bound, so the loop cannot pass by finding almost no layouts.
    QVERIFY(layouts.size() > 40);
    for (DesignLayout *layout : layouts) {
        QWidget *container = layout->container();
        // Opens the pages of a direct child, because reveal waits on the child's parent, which is
        // this container.
        reveal(container->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
        // The container may get its size only after its page has opened, hence the retry.
        QTRY_COMPARE(container->size(), layout->designSize());
        for (QWidget *child : container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            const QRect design = layout->designRect(child);
            // A null design rectangle marks a child without a design place, and that child is
            // skipped.
            if (!design.isNull())
                QCOMPARE(child->geometry(), design);
        }
    }
}

// Labels and check boxes on pages that are not open when the window first
// shows are measured when their page opens, not while the window is built,
// and then sit exactly where measuring them at once would have put them.
void TestWindow::textSizedControlsWaitForTheirPage()
{
    // Two fresh forms rather than m_form, so the shared form keeps its state for the slots after
    // this one.
    QWidget waiting;
    Form1Controls w;
    BuildForm1Controls(&waiting, w);
    QWidget atOnce;
    Form1Controls a;
    BuildForm1Controls(&atOnce, a);
    // This form measures every waiting control before it is shown; its geometry is what measuring
    // at once would give.
    for (DesignLayout *layout : atOnce.findChildren<DesignLayout *>())
        layout->fitWaiting();

    waiting.show();
    atOnce.show();
    QVERIFY(QTest::qWaitForWindowExposed(&waiting));
    QVERIFY(QTest::qWaitForWindowExposed(&atOnce));

    // On the open page and around the pages: sized before the first paint.
    for (QWidget *shown : {static_cast<QWidget *>(w.CheckBox_1_Monitor), static_cast<QWidget *>(w.Label1),
                           static_cast<QWidget *>(w.Label6), static_cast<QWidget *>(w.Label24)})
        QCOMPARE(shown->size(), shown->sizeHint());
    // On closed pages: not yet (a label still has Qt's first size).
    for (QWidget *closed : {static_cast<QWidget *>(w.CheckBox_2_Monitor), static_cast<QWidget *>(w.Label8),
                            static_cast<QWidget *>(w.Label14), static_cast<QWidget *>(w.Label16)})
        QVERIFY2(closed->size() != closed->sizeHint(), qPrintable(closed->objectName()));

    // Both forms are built by the same function, so pages with the same index are the same page.
    const QList<QWidget *> pagesW = pagesOf(&waiting);
    const QList<QWidget *> pagesA = pagesOf(&atOnce);
    QCOMPARE(pagesW.size(), pagesA.size());
    for (qsizetype i = 0; i < pagesW.size(); ++i) {
        // Pages come outer first, so an inner page's outer page is already open when the inner
        // page is opened.
        openPagesOf(pagesW[i], &waiting);
        openPagesOf(pagesA[i], &atOnce);
        QTRY_VERIFY(pagesW[i]->isVisible() && pagesA[i]->isVisible());
        // What lies in an open container (a page inside a closed page waits).
        const QList<QWidget *> inW = pagesW[i]->findChildren<QWidget *>();
        const QList<QWidget *> inA = pagesA[i]->findChildren<QWidget *>();
        // The same sizes and the same object names at each index show that the recursive lists
        // pair the same controls.
        QCOMPARE(inW.size(), inA.size());
        for (qsizetype k = 0; k < inW.size(); ++k) {
            QCOMPARE(inW[k]->objectName(), inA[k]->objectName());
            // Children whose container is still closed, such as a page inside an unopened page,
            // are skipped here and compared in the loop below once every page has been open.
            if (inW[k]->parentWidget()->isVisible())
                QVERIFY2(inW[k]->geometry() == inA[k]->geometry(),
                         qPrintable(QStringLiteral("%1 on %2").arg(inW[k]->objectName(), pagesW[i]->objectName())));
        }
    }

    // Every page has been open: every control is where it would be, also
    // after the window grows.
    for (const QSize &size : {QSize(835, 705), QSize(1035, 805)}) {
        waiting.resize(size);
        atOnce.resize(size);
        // Both forms lay out on their own schedule, so each is waited for until Image1 spans its
        // new width.
        QTRY_COMPARE(w.Image1->width(), size.width());
        QTRY_COMPARE(a.Image1->width(), size.width());
        const QList<QWidget *> allW = waiting.findChildren<QWidget *>();
        const QList<QWidget *> allA = atOnce.findChildren<QWidget *>();
        QCOMPARE(allW.size(), allA.size());
        for (qsizetype k = 0; k < allW.size(); ++k)
            QVERIFY2(allW[k]->geometry() == allA[k]->geometry(), qPrintable(allW[k]->objectName()));
    }
}

void TestWindow::resizeRules()
{
    const QSize design(835, 705);
    // The form grows by (200, 100); each expectation below is a design value plus that growth, the
    // same value, or a floated() place.
    const QSize grown(1035, 805);
    // Opens the station 1 map page, so its controls take part in the resize and can be measured.
    reveal(m_c.Image_T_1);
    setFormSize(grown);

    // The bars keep their heights; the pages take the extra space.
    QCOMPARE(m_c.Image1->geometry(), QRect(0, 0, 1035, 97));
    // Stacked from the bottom: the status bar at 805 − 22 = 783, Panel1 at 783 − 39 = 744, and the
    // pages between 97 and 744, 547 + 100 = 647 high.
    QCOMPARE(m_c.StatusBar1->geometry(), QRect(0, 783, 1035, 22));
    QCOMPARE(m_c.Panel1->geometry(), QRect(0, 744, 1035, 39));
    QCOMPARE(m_c.PageControl1->geometry(), QRect(0, 97, 1035, 647));
    QCOMPARE(m_c.StatusBar1->panelWidth(2), 1035 - 600);

    // Floating, anchored left and anchored right on the form and the link bar.
    QCOMPARE(m_c.Edit_Ver->pos(), floated(QRect(491, 7, 105, 15), design, grown));
    QCOMPARE(m_c.Label21->pos(), QPoint(736, 79));
    // Anchored right: x grows by the whole 200, while y stays put because Panel1 keeps its height
    // of 39.
    QCOMPARE(m_c.Button1->pos(), QPoint(752 + 200, 7));
    QCOMPARE(m_c.Button11->pos(), QPoint(592 + 200, 7));
    QCOMPARE(m_c.Label7->pos(), QPoint(248, 14));
    // Floats within Panel1 rather than the form: with Panel1 at 1035×39, y stays 14, and a label
    // 200 wide would move from x 16 to round(116 × 1035 / 835 − 100) = 44.
    QCOMPARE(m_c.Label6->pos(), floated(QRect(16, 14, m_c.Label6->width(), m_c.Label6->height()), QSize(835, 39),
                                        m_c.Panel1->size()));

    // Inside the pages: the strip keeps its height, the overlays float over
    // the map, which fills its box.
    QCOMPARE(m_c.GroupBox5->height(), 39);
    QCOMPARE(m_c.Button_1_Refresh->pos(), QPoint(16, 9));
    DesignLayout *mapLayout = DesignLayout::find(m_c.GroupBox17);
    // The station 1 map box takes all of the form's growth, no more and no less.
    QCOMPARE(m_c.GroupBox17->size(), mapLayout->designSize() + QSize(200, 100));
    // The title plate floats over the map at its own size, which the next line checks.
    QCOMPARE(m_c.Image_T_1->pos(), floated(QRect(15, 18, 160, 59), mapLayout->designSize(), m_c.GroupBox17->size()));
    QCOMPARE(m_c.Image_T_1->size(), QSize(160, 59));
    QCOMPARE(m_c.Image_1_Map->geometry(), m_c.GroupBox17->contentsRect());

    // Opens a page the earlier reveal left closed, so its box has followed the resize before it is
    // measured.
    reveal(m_c.Button7);
    DesignLayout *dst = DesignLayout::find(m_c.GroupBox23);
    QCOMPARE(m_c.Button7->pos(), floated(QRect(728, 16, 75, 25), dst->designSize(), m_c.GroupBox23->size()));

    reveal(m_c.Memo3);
    QCOMPARE(m_c.Memo3->width(), 185);
    // Memo3 keeps its width and stays against the right edge of its container.
    QCOMPARE(m_c.Memo3->geometry().right(), m_c.Memo3->parentWidget()->contentsRect().right());
    // QRect::right() is x + width − 1, so the + 1 means Image4 ends right where Memo3 begins, with
    // no gap or overlap.
    QCOMPARE(m_c.Image4->geometry().right() + 1, m_c.Memo3->x());
    reveal(m_c.Image6);
    // Image6 keeps its design rectangle even though the form has grown.
    QCOMPARE(m_c.Image6->geometry(), QRect(2, 14, 615, 410));

    // Back at the design size, anchored and floating controls return exactly to their design
    // places: floated() from 835 to 835 gives (491 + 52.5) × 1 − 52.5 = 491.
    setFormSize(design);
    QCOMPARE(m_c.Button1->pos(), QPoint(752, 7));
    QCOMPARE(m_c.Edit_Ver->pos(), QPoint(491, 7));
}

void TestWindow::spaceWeatherNotesReadable_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"Label5", "Label17", "Label18"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every word of a note can be read at its design place: the label is as tall
// as its wrapped text needs, no word sticks out at the side, and scrolling
// brings its last line into view.
void TestWindow::spaceWeatherNotesReadable()
{
    QFETCH(QString, name);
    auto *label = m_form->findChild<QLabel *>(name);
    QVERIFY(label);
    reveal(label);
    QTRY_VERIFY(label->isVisible());

    const QRect room = label->contentsRect();
    // Measured in the label's own content width with word wrap, as the label lays out its text.
    const QRect needed = label->fontMetrics().boundingRect(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                                           label->text());
    QVERIFY2(needed.height() <= room.height(),
             qPrintable(QStringLiteral("needs %1, has %2").arg(needed.height()).arg(room.height())));
    QVERIFY2(needed.width() <= room.width(),
             qPrintable(QStringLiteral("needs %1, has %2").arg(needed.width()).arg(room.width())));

    // Each note sits in a scroll area named "ScrollBox_" plus the label's name.
    auto *scroll = m_form->findChild<QScrollArea *>(QStringLiteral("ScrollBox_") + name);
    QVERIFY(scroll);
    QCOMPARE(scroll->widget(), label);

    QWidget *viewport = scroll->viewport();
    QScrollBar *bar = scroll->verticalScrollBar();
    bar->setValue(bar->minimum());
    // Scrolled to the top, the label's first line sits where it would without the scroll area.
    QTRY_COMPARE(label->mapTo(viewport, room.topLeft()).y(), room.top());
    bar->setValue(bar->maximum());
    // Scrolled to the bottom, the last row of the label's contents, room.bottom() = top + height −
    // 1, lies above the viewport's lower edge.
    QTRY_VERIFY2(label->mapTo(viewport, room.bottomLeft()).y() < viewport->height(),
                 qPrintable(QStringLiteral("last line at %1 of %2")
                                .arg(label->mapTo(viewport, room.bottomLeft()).y())
                                .arg(viewport->height())));
    // Set back to the top, so later slots see the note unscrolled.
    bar->setValue(bar->minimum());
}

// The publisher's address over the station 1 map is shown whole, inside the
// map's box and clear of the title plate beside it and the red day-and-night
// note below it.
void TestWindow::publisherAddressWhole()
{
    QLabel *address = m_c.Image_T_4;
    reveal(m_c.Image_1_Map);
    const QRect room = address->contentsRect();
    const QFontMetrics metrics = address->fontMetrics();
    // Measured on one line, without wrapping, so the address fits whole across the label.
    QVERIFY2(metrics.horizontalAdvance(address->text()) <= room.width(),
             qPrintable(QStringLiteral("needs %1, has %2")
                            .arg(metrics.horizontalAdvance(address->text()))
                            .arg(room.width())));
    QVERIFY(metrics.height() <= room.height());
    // Geometries are in the parent's coordinates, so this also shows the label lies inside the map
    // box's contents.
    QVERIFY(m_c.GroupBox17->contentsRect().contains(address->geometry()));
    QVERIFY(!address->geometry().intersects(m_c.Image_T_3->geometry()));
    QVERIFY(!address->geometry().intersects(m_c.Image_T_2->geometry()));
}

void TestWindow::hiddenAlignedControlGivesWay()
{
    reveal(m_c.Image3);
    const QRect full = m_c.Image3->geometry();
    // While the list is hidden, the picture fills the whole box.
    QCOMPARE(full, m_c.GroupBox3->contentsRect());

    m_c.ListBox_ImagesList->show();
    // Showing the 56-pixel list takes a strip at the right; with a full width of 600 from x 0, the
    // list spans x 544 to 599 and the picture shrinks by 56.
    QCOMPARE(m_c.ListBox_ImagesList->geometry(), full.adjusted(full.width() - 56, 0, 0, 0));
    QCOMPARE(m_c.Image3->geometry(), full.adjusted(0, 0, -56, 0));

    // Both checks come straight after show() and hide(), with no waiting, so the layout has to
    // react within those calls.
    m_c.ListBox_ImagesList->hide();
    QCOMPARE(m_c.Image3->geometry(), full);
}

void TestWindow::minimumSize()
{
    // The minimum height is 14 pixels less than the design height of 705.
    QCOMPARE(m_form->minimumSize(), QSize(835, 691));
    m_form->resize(600, 400);
    // resize() is limited by the minimum size at once, so the form never gets to 600×400.
    QCOMPARE(m_form->size(), QSize(835, 691));
    // The status bar follows the bottom edge: 691 − 22 = 669.
    QTRY_COMPARE(m_c.StatusBar1->y(), 691 - 22);
    // Sets the design size again for the slots that follow.
    setFormSize(QSize(835, 705));
}

void TestWindow::pictureBoxDraws_data()
{
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<bool>("clearCorner"); // the picture's bottom-right pixel is transparent
    QTest::addColumn<QColor>("atFarCorner");

    // The 2×2 picture stretched to 40×40 gives each pixel a 20×20 square, so (36, 36) lies in the
    // blue one.
    QTest::newRow("stretched") << true << false << QColor(Qt::blue);
    // That square is transparent, so the holder's white shows through.
    QTest::newRow("stretched, a clear corner") << true << true << QColor(Qt::white);
    // At its own size the picture covers only (0, 0) to (1, 1), and (36, 36) shows the holder.
    QTest::newRow("own size") << false << false << QColor(Qt::white);
}

void TestWindow::pictureBoxDraws()
{
    QFETCH(bool, stretch);
    QFETCH(bool, clearCorner);
    QFETCH(QColor, atFarCorner);

    // An alpha channel only for the row that needs a transparent pixel.
    QImage image(2, 2, clearCorner ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(1, 0, Qt::green);
    image.setPixelColor(0, 1, Qt::green);
    image.setPixelColor(1, 1, clearCorner ? QColor(Qt::transparent) : QColor(Qt::blue));

    QWidget holder;
    holder.setAutoFillBackground(true);
    QPalette p = holder.palette();
    p.setColor(QPalette::Window, Qt::white);
    holder.setPalette(p);
    holder.resize(40, 40);
    auto *box = new PictureBox(&holder);
    box->setGeometry(0, 0, 40, 40);
    box->setStretch(stretch);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    // What the window shows, read back from the display: the control may
    // leave what lies under it unpainted, which a grab of the widgets would
    // paint anyway.
    const auto onScreen = [&holder] {
        // repaint() paints synchronously, so the grab that follows reads the new state.
        holder.repaint();
        return holder.screen()->grabWindow(holder.winId()).toImage();
    };
    box->setPicture(image);
    QVERIFY(box->hasPicture());

    const QImage shot = onScreen();
    // Red in every row: stretched, the top-left square is red; at its own size, pixel (0, 0) is.
    QCOMPARE(shot.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(36, 36), atFarCorner);

    // What lies under the control shows again once its picture is gone.
    box->clear();
    QVERIFY(!box->hasPicture());
    QCOMPARE(onScreen().pixelColor(0, 0), QColor(Qt::white));
    // Both points show the holder's white once the picture is cleared, whatever the row.
    QCOMPARE(onScreen().pixelColor(36, 36), QColor(Qt::white));
}

void TestWindow::deferredPictureIsReadOnce()
{
    int reads = 0;
    PictureBox box;
    // The producer counts its calls, so the test can see when the picture is read and how often.
    box.setDeferredPicture([&reads] {
        ++reads;
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    });
    // Setting the deferred picture reads nothing yet.
    QCOMPARE(reads, 0);
    // picture() reads it, with the producer's size of 3×2.
    QCOMPARE(box.picture().size(), QSize(3, 2));
    QVERIFY(box.hasPicture());
    box.grab();
    // Painting afterwards uses the picture already read instead of calling the producer again.
    QCOMPARE(reads, 1);
}

void TestWindow::stretchedPictureLooksSmoothlyScaled_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    // Exact rows must match pixel for pixel; the others are held to the limits at the end of the
    // test.
    QTest::addColumn<bool>("exact"); // Qt's own smooth scaling, pixel for pixel

    const QString gif = QStringLiteral(QUORVANE_TEST_DATA "/gif/");
    const QString jpeg = QStringLiteral(QUORVANE_TEST_DATA "/jpeg/map-640.jpg");
    // As a station map enlarged to its control, and a replay frame reduced.
    QTest::newRow("GIF enlarged") << gif + QStringLiteral("map-256.gif") << QSize(509, 275) << false;
    QTest::newRow("GIF reduced") << gif + QStringLiteral("map-256.gif") << QSize(206, 108) << false;
    QTest::newRow("GIF at its own size") << gif + QStringLiteral("map-256.gif") << QSize(320, 160) << true;
    QTest::newRow("GIF with a transparent colour") << gif + QStringLiteral("transparent.gif") << QSize(101, 77)
                                                   << false;
    QTest::newRow("JPEG enlarged") << jpeg << QSize(825, 432) << false;
    QTest::newRow("JPEG reduced") << jpeg << QSize(413, 216) << false;
    QTest::newRow("JPEG reduced to half") << jpeg << QSize(320, 160) << false;
    QTest::newRow("JPEG reduced below half, one way") << jpeg << QSize(300, 250) << true;
}

// What the control shows of a stretched picture: Qt's smooth scaling, or so
// close to it that nobody sees a difference. A picture moved by a pixel, a
// lost transparency, or one scaled by picking pixels (thin lines broken,
// text ragged) is far off.
void TestWindow::stretchedPictureLooksSmoothlyScaled()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(bool, exact);

    const QImage image(file);
    QVERIFY2(!image.isNull(), qPrintable(file));
    QWidget holder;
    holder.setAutoFillBackground(true);
    QPalette p = holder.palette();
    p.setColor(QPalette::Window, Qt::white);
    holder.setPalette(p);
    holder.resize(size);
    auto *box = new PictureBox(&holder);
    box->setGeometry(QRect(QPoint(0, 0), size));
    box->setStretch(true);
    box->setPicture(image);
    // Converted to RGB32, so its scan lines can be read as QRgb just like expected.
    const QImage shown = holder.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), size);

    // White under the scaled picture, as in the holder, so transparent parts compare as white on
    // both sides.
    QImage expected(size, QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.drawImage(0, 0, image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // The mean difference of a colour value, and the share of values off by
    // more than a tenth of their range.
    double sum = 0;
    qint64 far = 0;
    for (int y = 0; y < size.height(); ++y) {
        // Format_RGB32 stores one 32-bit QRgb per pixel, which makes this cast valid for both
        // images.
        const auto *a = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            for (const int d : {qRed(a[x]) - qRed(b[x]), qGreen(a[x]) - qGreen(b[x]), qBlue(a[x]) - qBlue(b[x])}) {
                sum += std::abs(d);
                // 25 is about a tenth of the 0 to 255 range of a colour value.
                far += std::abs(d) > 25;
            }
        }
    }
    // Three values per pixel. For 509×275 that is 419,925 values, so farShare < 0.0005 allows at
    // most 209 of them to be far off.
    const double values = 3.0 * size.width() * size.height();
    const double mean = sum / values, farShare = double(far) / values;
    if (exact) {
        // For exact rows the mean and the far share are worked out but not used.
        QCOMPARE(shown, expected);
        return;
    }
    // Picking pixels or a shift by one puts 0.08 % to 20 % of the values of
    // these pictures far off; interpolating as Qt does, at most 0.03 %.
    QVERIFY2(mean < 2.0 && farShare < 0.0005,
             qPrintable(QStringLiteral("mean difference %1, %2 % of values far off").arg(mean).arg(100 * farShare)));
}

void TestWindow::leftClicksOnly_data()
{
    QTest::addColumn<bool>("label");
    QTest::newRow("ClickLabel") << true;
    QTest::newRow("PictureBox") << false;
}

void TestWindow::leftClicksOnly()
{
    QFETCH(bool, label);

    QWidget holder;
    auto *link = new ClickLabel(QStringLiteral("link"), &holder);
    auto *picture = new PictureBox(&holder);
    // Both controls are created, but only the target is placed and raised above its sibling, so
    // the clicks land on it.
    QWidget *target = label ? static_cast<QWidget *>(link) : picture;
    target->setGeometry(0, 0, 60, 20);
    target->raise();
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    QSignalSpy clicks = label ? QSignalSpy(link, &ClickLabel::clicked) : QSignalSpy(picture, &PictureBox::clicked);

    // mouseClick clicks the widget's centre. A right click must emit nothing; a left click emits
    // once.
    QTest::mouseClick(target, Qt::RightButton);
    QCOMPARE(clicks.count(), 0);
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
}

void TestWindow::bigMapWindow()
{
    QPointer<TForm2> form = new TForm2;
    form->setAttribute(Qt::WA_DeleteOnClose); // closing must still only hide it
    QVERIFY(form->isWindow());
    QCOMPARE(form->windowTitle(), QStringLiteral("全球地震实况放大图"));
    QCOMPARE(form->font().pixelSize(), 11);
    QCOMPARE(form->Image1->objectName(), QStringLiteral("Image1"));
    QCOMPARE(form->Button_ShuaXin->objectName(), QStringLiteral("Button_ShuaXin"));
    QCOMPARE(form->StatusBar1->objectName(), QStringLiteral("StatusBar1"));

    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // The window opens at 753×586.
    QCOMPARE(form->size(), QSize(753, 586));
    QCOMPARE(form->Button_ShuaXin->geometry(), QRect(8, 8, 75, 25));
    QCOMPARE(form->Button_ShuaXin->text(), QStringLiteral("刷新"));
    // The status bar is 24 high and spans the bottom: 586 − 24 = 562.
    QCOMPARE(form->StatusBar1->geometry(), QRect(0, 586 - 24, 753, 24));
    QCOMPARE(form->StatusBar1->panelCount(), 1);
    QCOMPARE(form->StatusBar1->panelWidth(0), 753);
    QCOMPARE(form->StatusBar1->panelText(0), QString());
    // The picture fills everything above the status bar.
    QCOMPARE(form->Image1->geometry(), QRect(0, 0, 753, 586 - 24));
    QVERIFY(form->Image1->stretch());
    QVERIFY(!form->Image1->hasPicture());

    form->resize(900, 700);
    // The picture follows the new size (700 − 24 = 676 high), while the button stays anchored at
    // (8, 8).
    QTRY_COMPARE(form->Image1->geometry(), QRect(0, 0, 900, 700 - 24));
    QCOMPARE(form->Button_ShuaXin->pos(), QPoint(8, 8));

    // close() returns false, and the window is hidden but not deleted.
    QVERIFY(form->close() == false);
    QVERIFY(form->isHidden());
    // Flushes deferred deletions, so a deleteLater() from close() would already have cleared the
    // QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(form);
    // Still alive, so the test deletes it by hand.
    delete form.data();
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
