// The thin layer over Qt: control semantics, the timer, the error guard and
// the GBK byte-string operations the page rewrites rely on.
#include "platform/controls/Controls.h"
#include "platform/controls/ErrorGuard.h"
#include "platform/controls/HeaderOnShow.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/Timer.h"
#include "platform/text/AnsiText.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>

namespace {
// Builds expected code-page bytes through Ansi::fromUnicode, the same conversion under test, so
// data rows need not spell every byte out.
QByteArray gbk(const char *utf8)
{
    return Ansi::fromUnicode(QString::fromUtf8(utf8));
}

// Receiver for the connected handlers: onClick counts calls so a test can see whether a handler
// ran, and the two throwing slots cover an AppError and a std::runtime_error.
struct Counter : QObject {
    int clicks = 0;
    void onClick() { ++clicks; }
    void onThrow() { throw AppError(QStringLiteral("出错了")); }
    void onStdThrow() { throw std::runtime_error("plain failure"); }
};
} // namespace

// Each private slot runs as one test; a slot ending in _data fills rows that QFETCH reads in the
// slot of the same name, which then runs once per row.
class TestPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ClickFromCode must reach the handler even though QAbstractButton::click on a disabled button
    // does not, so code can fire a handler whatever the button's enabled state.
    void clickFromCodeRunsForDisabledButton()
    {
        QPushButton button;
        Counter counter;
        ConnectClickHandler(&button, &counter, &Counter::onClick);
        button.setEnabled(false);
        button.click(); // a user's click on a disabled button does nothing
        QCOMPARE(counter.clicks, 0);
        ClickFromCode(&button);
        QCOMPARE(counter.clicks, 1);
    }

    // ConnectCheckHandler fires both for setChecked from code and for a user click, but only when
    // the checked state really changes; the final click toggles the box back off and makes the
    // second call.
    void checkBoxHandlerRunsForCodeAndUser()
    {
        QCheckBox box;
        Counter counter;
        ConnectCheckHandler(&box, &counter, &Counter::onClick);
        box.setChecked(true);
        QCOMPARE(counter.clicks, 1);
        box.setChecked(true); // no change, no handler
        QCOMPARE(counter.clicks, 1);
        box.click();
        QCOMPARE(counter.clicks, 2);
        QVERIFY(!box.isChecked());
    }

    // Pins Qt's behaviour that setText with the current text emits no textChanged, so handlers
    // tied to it run once per real edit.
    void editChangeSignalOnlyOnRealChange()
    {
        QLineEdit edit;
        QSignalSpy spy(&edit, &QLineEdit::textChanged);
        edit.setText(QStringLiteral("1234"));
        edit.setText(QStringLiteral("1234"));
        QCOMPARE(spy.count(), 1);
        edit.setText(QStringLiteral("1235"));
        QCOMPARE(spy.count(), 2);
    }

    // Timer runs only while it is both enabled and has a non-zero interval: enabling with interval
    // 0 leaves it stopped, and disabling keeps the stored interval of 20 for the next start.
    void timerIntervalZeroMeansStopped()
    {
        Timer timer;
        QSignalSpy ticks(&timer, &Timer::timeout);
        timer.setEnabled(true);
        QVERIFY(!timer.isActive());
        timer.setInterval(20);
        QVERIFY(timer.isActive());
        // Waiting for a real timeout, up to 2 s, shows a 20 ms timer actually ticks instead of
        // merely reporting itself active.
        QVERIFY(ticks.wait(2000));
        // An interval of 0 stops the timer even though it is still enabled.
        timer.setInterval(0);
        QVERIFY(!timer.isActive());
        timer.setInterval(20);
        timer.setEnabled(false);
        QVERIFY(!timer.isActive());
        QCOMPARE(timer.interval(), 20);
    }

    // An exception thrown in a click handler must be caught and its text handed to the message
    // box, for AppError and for std::runtime_error alike; the hook collects the shown text here,
    // and ClickFromCode must return so the second click still runs.
    void guardShowsErrorTextAndEndsHandler()
    {
        QStringList shown;
        SetMessageBoxHook([&shown](const QString &text) { shown << text; });
        QPushButton button;
        Counter counter;
        ConnectClickHandler(&button, &counter, &Counter::onThrow);
        QPushButton second;
        ConnectClickHandler(&second, &counter, &Counter::onStdThrow);
        ClickFromCode(&button);
        ClickFromCode(&second);
        // Clearing the hook before comparing keeps later code from writing into this local list
        // after the slot returns.
        SetMessageBoxHook({});
        QCOMPARE(shown, QStringList({QStringLiteral("出错了"), QStringLiteral("plain failure")}));
    }

    // Chinese, ASCII, the euro sign and the degree sign convert to code-page bytes and back
    // unchanged, and the first character takes two bytes.
    void codePageRoundTrip()
    {
        const QString text = QStringLiteral("中国地震台网速报 M5.0 €°");
        const QByteArray bytes = Ansi::fromUnicode(text);
        QCOMPARE(Ansi::toUnicode(bytes), text);
        QCOMPARE(bytes.left(2), QByteArray("\xD6\xD0")); // 中
    }

    // One "?" for each character the code page lacks, wherever it stands;
    // everything around it converts as usual. Expected bytes written out:
    // 地 B5 D8, 图 CD BC, 中 D6 D0, € 80.
    void missingCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("before Chinese text") << QStringLiteral("ộ地图") << QByteArray("?\xB5\xD8\xCD\xBC");
        QTest::newRow("emoji before Chinese text") << QStringLiteral("😀地图") << QByteArray("?\xB5\xD8\xCD\xBC");
        QTest::newRow("between") << QStringLiteral("地ộ图") << QByteArray("\xB5\xD8?\xCD\xBC");
        // Four missing characters of different kinds each give exactly one ?, while € and 中, which
        // the code page has, keep their bytes.
        QTest::newRow("several, each one ?")
            << QStringLiteral("ộ😀ก한€中") << QByteArray("????\x80\xD6\xD0");
        // U+20000 is two UTF-16 units in a QString, yet it yields a single ?, not one per unit.
        QTest::newRow("outside the BMP, then one in it") << QStringLiteral("𠀀中") << QByteArray("?\xD6\xD0");
        // Unpaired high and low surrogates each become one ? and leave the character between them
        // intact.
        QTest::newRow("lone surrogates")
            << (QString(QChar(0xD800)) + QStringLiteral("地") + QChar(0xDC00)) << QByteArray("?\xB5\xD8?");
        QTest::newRow("invisible characters count too")
            << (QStringLiteral("a") + QChar(0xFEFF) + QStringLiteral("b") + QChar(0x200B) + QStringLiteral("中"))
            << QByteArray("a?b?\xD6\xD0");
        QTest::newRow("a real question mark stays") << QStringLiteral("?地") << QByteArray("?\xB5\xD8");
    }
    void missingCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(Ansi::fromUnicode(text), expected);
        // The first missing character must not change how the next text goes.
        QCOMPARE(Ansi::fromUnicode(QStringLiteral("地图")), QByteArray("\xB5\xD8\xCD\xBC"));
        // The same through UTF-8 (where a lone surrogate is already U+FFFD,
        // which the code page lacks too).
        QCOMPARE(Ansi::fromUtf8(text.toUtf8()), expected);
    }

    // Valid UTF-8 converts with ? for characters the code page lacks; malformed input of any shown
    // kind, whether truncated, lead byte then ASCII, stray continuation or overlong, yields an
    // empty result rather than partial output.
    void utf8Decoding_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("chinese") << QString::fromUtf8("地震").toUtf8() << gbk("地震");
        QTest::newRow("missing in code page") << QByteArray("a\xE0\xB8\x81" "b") << QByteArray("a?b"); // Thai
        QTest::newRow("emoji is one ?") << QByteArray("x\xF0\x9F\x98\x80y") << QByteArray("x?y");
        QTest::newRow("lone lead at end") << QByteArray("ab\xC3") << QByteArray();
        QTest::newRow("lead then ascii") << QByteArray("\xE4" "a") << QByteArray();
        QTest::newRow("stray continuation") << QByteArray("a\x80" "b") << QByteArray();
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << QByteArray();
        // Empty input also gives an empty result, so an empty return alone does not tell empty
        // input from malformed input.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void utf8Decoding()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, expected);
        QCOMPARE(Ansi::fromUtf8(utf8), expected);
    }

    // Ansi::pos returns a 1-based byte index, with 0 for no match or an empty needle, and counts a
    // match only where it starts on a character boundary.
    void position_data()
    {
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("first byte") << QByteArray("ab") << QByteArray("abcab") << 1;
        QTest::newRow("later") << QByteArray("ca") << QByteArray("abcab") << 3;
        QTest::newRow("absent") << QByteArray("x") << QByteArray("abc") << 0;
        QTest::newRow("case matters") << QByteArray("A") << QByteArray("abc") << 0;
        QTest::newRow("empty needle") << QByteArray() << QByteArray("abc") << 0;
        // 地 is B5 D8; D8 C7 (the tail of 地 and the lead of the next byte
        // pair) must not match on the trailing byte.
        QTest::newRow("not on trailing byte") << QByteArray("\xD8\xC7") << (gbk("地") + QByteArray("\xC7\xF8")) << 0;
        // 地震 takes bytes 1 to 4, so the x after it is at byte 5.
        QTest::newRow("after double byte") << QByteArray("x") << (gbk("地震") + "x") << 5;
    }
    void position()
    {
        QFETCH(QByteArray, needle);
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        QCOMPARE(Ansi::pos(needle, text), expected);
    }

    // Ansi::copy takes a 1-based start and a byte count: a start below 1 acts as 1, a negative
    // count or a start past the end gives empty, and an overlong count stops at the end, e.g.
    // start 5, count 100 in abcdef gives ef.
    void substring_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("middle") << 2 << 3 << QByteArray("bcd");
        QTest::newRow("start below 1") << -5 << 2 << QByteArray("ab");
        QTest::newRow("negative count") << 2 << -1 << QByteArray();
        QTest::newRow("past end") << 7 << 1 << QByteArray();
        QTest::newRow("count stops at end") << 5 << 100 << QByteArray("ef");
    }
    void substring()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(QByteArray, expected);
        QCOMPARE(Ansi::copy("abcdef", index, count), expected);
    }

    // Ansi::replaceAll scans left to right, replaces each non-overlapping match that starts on a
    // character boundary, and resumes after the inserted text.
    void replace_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("every occurrence") << QByteArray("a\tb\tc") << QByteArray("\t") << QByteArray() << QByteArray("abc");
        QTest::newRow("no overlap") << QByteArray("aaaa") << QByteArray("aa") << QByteArray("b") << QByteArray("bb");
        // Three tabs hold one two-tab match at the start; scanning resumes at the third tab, which
        // alone does not match and stays.
        QTest::newRow("odd run") << QByteArray("\t\t\t") << QByteArray("\t\t") << QByteArray("x") << QByteArray("x\t");
        // The inserted aa is not rescanned, so replacing a with aa ends after one pass instead of
        // growing forever.
        QTest::newRow("not searched again") << QByteArray("ab") << QByteArray("a") << QByteArray("aa") << QByteArray("aab");
        QTest::newRow("case-sensitive") << QByteArray("Aa") << QByteArray("a") << QByteArray("") << QByteArray("A");
        QTest::newRow("trailing byte kept") << (gbk("地") + QByteArray("\xC7\xF8")) << QByteArray("\xD8\xC7")
                                            << QByteArray("!") << (gbk("地") + QByteArray("\xC7\xF8"));
        // Bytes 3 and 4 of the converted text straddle 国 and 地, so they are no match and the text
        // comes back unchanged.
        QTest::newRow("inside a run of characters") << gbk("中国地震台网") << gbk("中国地震台网").mid(3, 2)
                                                    << QByteArray("!") << gbk("中国地震台网");
        QTest::newRow("chinese words") << gbk("查看地图 地图") << gbk("地图") << gbk("图") << gbk("查看图 图");
        // B0 B5 | D8 CD | BC B5 | D8 CD | BC 61: the bytes of 地图 (B5 D8 CD BC)
        // twice, both on second bytes, in one run of double-byte characters;
        // after the run, an aligned one.
        QTest::newRow("misaligned hits in a row, then an aligned one")
            << (QByteArray("\xB0") + gbk("地图地图") + "\xBC" "a" + gbk("地图")) << gbk("地图") << QByteArray("!")
            << (QByteArray("\xB0") + gbk("地图地图") + "\xBC" "a!");
        // B0 B5 | B5 B5: B5 B5 at 1 is misaligned, at 2 a character.
        QTest::newRow("aligned hit one byte after a misaligned one")
            << QByteArray("\xB0\xB5\xB5\xB5") << QByteArray("\xB5\xB5") << QByteArray("!")
            << QByteArray("\xB0\xB5!");
    }
    void replace()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, expected);
        QCOMPARE(Ansi::replaceAll(text, from, to), expected);
    }

    void truncateNeverSplitsCharacter()
    {
        const QByteArray text = "a" + gbk("地震");
        QCOMPARE(Ansi::truncated(text, 4), QByteArray("a") + gbk("地"));
        QCOMPARE(Ansi::truncated(text, 5), text);
        QCOMPARE(Ansi::truncated(text, 2), QByteArray("a"));
    }

    // Runs the header test once with a QTableView and once with a QTreeView, whose headers are
    // reached through different accessors.
    void headerShowsWithItsView_data()
    {
        QTest::addColumn<bool>("tree");
        QTest::newRow("table") << false;
        QTest::newRow("tree") << true;
    }

    // A header kept back until its view first shows stays hidden while the
    // view is built, and then lies exactly where a header shown all along
    // lies, with the rows under it.
    void headerShowsWithItsView()
    {
        QFETCH(bool, tree);
        QStandardItemModel model(3, 4);
        model.setHorizontalHeaderLabels({QStringLiteral("发震时刻"), QStringLiteral("参考位置"),
                                         QStringLiteral("震级"), QStringLiteral("深度(千米)")});
        // QTreeView gives its header through header() and QTableView through horizontalHeader();
        // the lambda picks the one for the current row.
        const auto headerOf = [tree](QAbstractItemView *view) {
            return tree ? static_cast<QTreeView *>(view)->header()
                        : static_cast<QTableView *>(view)->horizontalHeader();
        };
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        // The plain view shows its header normally and is the reference layout the kept view must
        // match.
        QAbstractItemView *plain = tree ? static_cast<QAbstractItemView *>(new QTreeView) : new QTableView;
        QAbstractItemView *kept = tree ? static_cast<QAbstractItemView *>(new QTreeView) : new QTableView;
        row->addWidget(plain);
        row->addWidget(kept);
        // Registered before the model is set, so the kept header stays hidden while the model and
        // section width are applied.
        ShowHeaderWithView(kept, headerOf(kept));
        for (QAbstractItemView *view : {plain, kept}) {
            view->setModel(&model);
            // Both views get the same first-section width so their headers and viewports can be
            // compared by geometry alone.
            headerOf(view)->resizeSection(0, 120);
        }
        QVERIFY(headerOf(kept)->isHidden());
        // The views lay their items out while hidden, as on a page that is
        // opened later: the showing itself must make room for the header.
        window.resize(600, 300);
        // Processing events lets the hidden window's layout settle, so the views have laid out
        // their rows without the header before it appears.
        QCoreApplication::processEvents();
        QVERIFY(headerOf(kept)->isHidden());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(headerOf(kept)->isVisible());
        QVERIFY(headerOf(kept)->height() > 0);
        // Equal header and viewport geometry shows the view made room for the header when it
        // appeared, instead of drawing it over the first rows.
        QCOMPARE(headerOf(kept)->geometry(), headerOf(plain)->geometry());
        QCOMPARE(kept->viewport()->geometry(), plain->viewport()->geometry());
    }
};

// QTEST_MAIN creates the application object the widgets need and runs every private slot; the moc
// include supplies the meta-object for this class, declared in this source file.
QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
