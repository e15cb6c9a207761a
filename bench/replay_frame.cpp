// How long the replay takes to decode and show one 600 x 300 GIF snapshot, to
// list and sort a day of 1,000 snapshots, and how exactly a playback of such
// a day keeps its frame times. Run under a display (xvfb-run works):
//   replay_frame [frames to play, default 100; 1000 plays the whole day]
// To look at a playback in the program itself, the same pictures can be put
// into a program folder as today's snapshots of station 1 (named by the
// desktop's date format, as the program names them):
//   replay_frame --write-day <program folder> <count>
#include "GifWriter.h"

#include "base/net/AppDir.h"
#include "platform/controls/PictureBox.h"
#include "replay/ReplayFeature.h"
#include "support/ClockText.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A world-map-like picture: sea, land masses, plate lines, quake dots.
QImage mapPicture(int variant)
{
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(QColor(40, 80, 160));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 150, 70));
    p.drawEllipse(60, 40, 150, 110);
    p.drawEllipse(120, 150, 80, 120);
    p.drawEllipse(260, 30, 260, 120);
    p.drawEllipse(300, 140, 90, 110);
    p.drawEllipse(450, 190, 90, 60);
    p.setPen(QPen(QColor(200, 60, 60), 2));
    for (int x = 0; x < 600; x += 40)
        p.drawLine(x, 150 + (x % 80) - 40, x + 40, 150 + ((x + 40) % 80) - 40);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 60; ++i) {
        const int x = (i * 97 + variant * 13) % 600;
        const int y = (i * 61 + variant * 7) % 300;
        p.setBrush(i % 3 ? QColor(255, 220, 0) : QColor(255, 0, 0));
        p.drawEllipse(x, y, 4 + i % 5, 4 + i % 5);
    }
    p.setPen(Qt::white);
    p.drawText(10, 290, QStringLiteral("snapshot %1").arg(variant));
    return image;
}

struct Stats
{
    double median, p95, mean;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    return {v[v.size() / 2], v[size_t(double(v.size()) * 0.95)], sum / double(v.size())};
}

void print(const char *what, const Stats &s)
{
    std::printf("%-44s median %7.3f ms  p95 %7.3f ms  mean %7.3f ms\n", what, s.median, s.p95, s.mean);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--write-day") {
        SetAppDir(QString::fromLocal8Bit(argv[2]));
        const QString folder = SnapshotDayFolder(QStringLiteral("1"), QDate::currentDate());
        QDir().mkpath(folder);
        const int count = QString::fromLocal8Bit(argv[3]).toInt();
        for (int n = 1; n <= count; ++n) {
            QFile f(folder + QStringLiteral("/%1.gif").arg(n));
            if (!f.open(QIODevice::WriteOnly) || f.write(EncodeGif(mapPicture(n), n)) < 0)
                return 1;
        }
        std::printf("%s\n", qPrintable(folder));
        return 0;
    }
    const int framesToPlay = argc > 1 ? qBound(2, QString::fromLocal8Bit(argv[1]).toInt(), 1000) : 100;

    QTemporaryDir programDir;
    SetAppDir(programDir.path());
    SetLocaleFormats(QStringLiteral("yyyy-M-d"), QStringLiteral("H:mm:ss"));

    // A day of 1,000 snapshots of station 1.
    const QString day = SnapshotDayFolder(QStringLiteral("1"), QDate::currentDate());
    QDir().mkpath(day);
    QElapsedTimer clock;
    clock.start();
    qint64 bytes = 0;
    for (int n = 1; n <= 1000; ++n) {
        const QByteArray gif = EncodeGif(mapPicture(n % 50), n);
        bytes += gif.size();
        QFile f(day + QStringLiteral("/%1.gif").arg(n));
        if (!f.open(QIODevice::WriteOnly) || f.write(gif) != gif.size())
            return 1;
    }
    std::printf("wrote 1000 GIFs of 600x300 (%lld KB each) in %lld ms\n", bytes / 1000 / 1024,
                static_cast<long long>(clock.elapsed()));

    // The replay tab's controls, the picture at about the size it has in the
    // main window.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    ReplayControls c;
    c.ComboBoxClass = new QComboBox;
    c.ComboBoxClass->addItems({QStringLiteral("国际地震台-联合台"), QStringLiteral("国际地震台-美国台"),
                               QStringLiteral("国际地震台-欧洲台")});
    c.Edit_ID = new QLineEdit(QStringLiteral("1"));
    c.ComboBox_PlaySD = new QComboBox;
    c.ComboBox_PlaySD->addItems({"1", "2", "3", "4", "5"});
    c.DateTimePicker1 = new QDateEdit(QDate::currentDate());
    c.Button_1_RPlay = new QPushButton(QStringLiteral("当日回放"));
    c.Button5 = new QPushButton(QStringLiteral("刷"));
    c.Button_1_HistoryPaly = new QPushButton(QStringLiteral("历史回放"));
    c.Button12 = new QPushButton(QStringLiteral("刷"));
    c.Button_1_StopPlay = new QPushButton(QStringLiteral("停止回放"));
    c.Button_1_StopPlay->setEnabled(false);
    c.Button_PaiXu = new QPushButton;
    c.ListBox_ImagesList = new QListWidget;
    c.ListBox_ImagesList->setSortingEnabled(true);
    c.Image3 = new PictureBox;
    c.Image3->setStretch(true);
    c.Image3->setFixedSize(880, 500);
    for (QWidget *w : {static_cast<QWidget *>(c.ComboBoxClass), static_cast<QWidget *>(c.ComboBox_PlaySD),
                       static_cast<QWidget *>(c.Button_1_RPlay), static_cast<QWidget *>(c.Button_1_StopPlay),
                       static_cast<QWidget *>(c.ListBox_ImagesList), static_cast<QWidget *>(c.Image3)})
        layout->addWidget(w);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    ReplayFeature replay(c, nullptr);
    const SnapshotKind &gif = SnapshotKindOf(QStringLiteral("1"));

    // One frame: decode, show (drawn at once, stretched), and both together.
    std::vector<double> decode, show, both;
    QElapsedTimer t;
    for (int i = 0; i < 200; ++i) {
        const QString path = day + QStringLiteral("/%1.gif").arg(i + 1);
        t.start();
        const QImage image = DecodeSnapshot(path, gif);
        decode.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        c.Image3->setPicture(image);
        c.Image3->repaint();
        show.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        c.Image3->setPicture(DecodeSnapshot(path, gif));
        c.Image3->repaint();
        both.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    print("decode one 600x300 GIF", stats(decode));
    print("show it stretched to 880x500", stats(show));
    print("decode and show", stats(both));

    // Listing and sorting the day (the list button).
    std::vector<double> listing;
    for (int i = 0; i < 5; ++i) {
        t.start();
        replay.listToday();
        listing.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    print("list and sort a 1000-snapshot day", stats(listing));

    // A playback of the day at speed 1 (100 ms a frame), stopped after
    // `framesToPlay` frames: how far each frame's time is off.
    std::vector<qint64> shownAt;
    QElapsedTimer playClock;
    QObject::connect(&replay, &ReplayFeature::frameShown, &replay, [&shownAt, &playClock, &c, framesToPlay] {
        shownAt.push_back(playClock.nsecsElapsed());
        if (int(shownAt.size()) == framesToPlay)
            c.Button_1_StopPlay->setEnabled(false); // as a Stop click does
    });
    playClock.start();
    t.start();
    replay.playToday();
    const double total = double(t.nsecsElapsed()) / 1e6;
    std::vector<double> holds;
    for (size_t i = 1; i < shownAt.size(); ++i)
        holds.push_back(double(shownAt[i] - shownAt[i - 1]) / 1e6);
    std::printf("played %zu frames at speed 1 in %.0f ms (of which %.0f ms list and first frame)\n",
                shownAt.size(), total, double(shownAt.front()) / 1e6);
    print("frame time at speed 1 (100 ms wanted)", stats(holds));
    std::printf("longest frame time %.3f ms\n", *std::max_element(holds.begin(), holds.end()));
    return 0;
}
