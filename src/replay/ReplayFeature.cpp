#include "replay/ReplayFeature.h"

#include "base/net/AppDir.h"
#include "platform/controls/ErrorGuard.h"
#include "platform/controls/Events.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/PictureBox.h"
#include "support/ClockText.h"
#include "support/PictureCheck.h"
#include "support/Unit_Function.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>

#include <optional>
#include <vector>

namespace {

constexpr SnapshotKind kGifSnapshots{"*.gif", ".gif", "gif"};
constexpr SnapshotKind kJpegSnapshots{"*.jpg", ".jpg", "jpeg"};

// The station choice's items and the station ids they stand for.
constexpr struct {
    const char *item;
    const char *stationId;
} kStations[] = {
    {"国际地震台-联合台", "1"},
    {"国际地震台-美国台", "2"},
    {"国际地震台-欧洲台", "3"},
};

const QString kNoDataMessage = QStringLiteral("系统没有该日期震况数据.");

int toInteger(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// Ends a playback when the main window closes: closing quits the program,
// and the quitting event loops no longer wait, so a playback left running
// would keep the program alive and busy until its last frame.
class CloseWatcher : public QObject
{
public:
    CloseWatcher(QWidget *window, bool *closing)
        : QObject(window)
        , m_closing(closing)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            *m_closing = true;
        return false;
    }

private:
    bool *m_closing;
};

} // namespace

const SnapshotKind &SnapshotKindOf(const QString &stationId)
{
    return stationId == QLatin1String("3") ? kJpegSnapshots : kGifSnapshots;
}

QString SnapshotDayFolder(const QString &stationId, const QDate &day)
{
    return DataPath(QStringLiteral("temp/") + stationId + QLatin1Char('/') + DateFolderName(day));
}

QImage DecodeSnapshot(const QString &path, const SnapshotKind &kind)
{
    return LoadPicture(path, kind.format);
}

ReplayFeature::ReplayFeature(const ReplayControls &controls, MainShell *shell, QObject *parent)
    : QObject(parent)
    , c(controls)
    , m_shell(shell)
{
    if (QWidget *window = c.Image3->window())
        new CloseWatcher(window, &m_closing);
}

void ReplayFeature::playToday()
{
    play(QDate::currentDate(), c.Button_1_RPlay);
}

void ReplayFeature::playChosenDay()
{
    play(c.DateTimePicker1->date(), c.Button_1_HistoryPaly);
}

void ReplayFeature::stop()
{
    // The running playback notices it after its current wait.
    c.Button_1_StopPlay->setEnabled(false);
}

void ReplayFeature::listToday()
{
    if (m_playing)
        return;
    fillList(QDate::currentDate(), c.Button_1_RPlay);
}

void ReplayFeature::listChosenDay()
{
    if (m_playing)
        return;
    fillList(c.DateTimePicker1->date(), c.Button_1_HistoryPaly);
}

void ReplayFeature::sortList()
{
    // An exchange sort by the entries' decimal values, written back text by
    // text at their positions; equal values keep their places and the
    // selected position stays where it is. The list control files added
    // entries in text order; it must not re-file the texts written here.
    QListWidget *list = c.ListBox_ImagesList;
    const bool sorting = list->isSortingEnabled();
    list->setSortingEnabled(false);
    const auto restore = qScopeGuard([list, sorting] { list->setSortingEnabled(sorting); });

    const int n = list->count();
    // Each entry is converted when the sort first reaches it (the first pass
    // meets them in order), so an entry that is no number fails exactly where
    // the comparison would.
    std::vector<int> values;
    values.reserve(size_t(n));
    const auto valueAt = [list, &values](int k) {
        while (int(values.size()) <= k)
            values.push_back(toInteger(list->item(int(values.size()))->text()));
        return values[size_t(k)];
    };
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
            if (valueAt(i) > valueAt(j)) {
                const QString first = list->item(i)->text();
                list->item(i)->setText(list->item(j)->text());
                list->item(j)->setText(first);
                std::swap(values[size_t(i)], values[size_t(j)]);
            }
        }
    }
}

void ReplayFeature::showSelected()
{
    const int row = c.ListBox_ImagesList->currentRow();
    if (row < 0) {
        m_singleRow = -1;
        return;
    }
    // A mouse click reports its selection change and then the click itself.
    if (row == m_singleRow && m_singleAt == m_framesShown)
        return;
    m_singleRow = row;
    m_singleAt = m_framesShown;
    if (m_listFolder.isEmpty())
        return;
    // The entry names its own snapshot in the folder the list was filled
    // from: neither its position nor the day and station chosen since count.
    const QString path = m_listFolder + QLatin1Char('/') + c.ListBox_ImagesList->item(row)->text()
                         + QLatin1String(m_listKind->extension);
    showFrame(DecodeSnapshot(path, *m_listKind), path);
    m_singleAt = m_framesShown;
}

void ReplayFeature::chooseStation()
{
    const QString chosen = c.ComboBoxClass->currentText();
    for (const auto &station : kStations) {
        if (chosen == QString::fromUtf8(station.item))
            c.Edit_ID->setText(QLatin1String(station.stationId));
    }
}

bool ReplayFeature::fillList(const QDate &day, QPushButton *enableWhenMissing)
{
    const QString stationId = c.Edit_ID->text();
    const QString folder = SnapshotDayFolder(stationId, day);
    const SnapshotKind &kind = SnapshotKindOf(stationId);

    c.ListBox_ImagesList->clear();
    c.ListBox_ImagesList->setVisible(true);
    m_listFolder.clear();
    m_listKind = nullptr;
    if (!QFileInfo(folder).isDir()) {
        ShowMessage(kNoDataMessage);
        enableWhenMissing->setEnabled(true);
        return false;
    }
    QStringList stems;
    ListFileStems(folder + QLatin1Char('/'), stems, QLatin1String(kind.mask));
    c.ListBox_ImagesList->addItems(stems);
    m_listFolder = folder;
    m_listKind = &kind;
    sortList();
    return true;
}

void ReplayFeature::play(const QDate &day, QPushButton *startButton)
{
    if (m_playing)
        return;
    startButton->setEnabled(false);
    c.Button_1_StopPlay->setEnabled(true);
    m_playing = true;
    m_closing = false;
    lockForPlayback(true);
    // However the playback ends, the window is usable again: the start
    // buttons, list buttons and station choice come back. Stop goes off
    // except when there was no day folder (the button stays as it was).
    bool stopOff = true;
    const auto end = qScopeGuard([this, &stopOff] {
        if (stopOff)
            c.Button_1_StopPlay->setEnabled(false);
        m_playing = false;
        lockForPlayback(false);
    });

    if (!fillList(day, startButton)) {
        stopOff = false;
        return;
    }
    // The day, folder and decoder are fixed for the whole playback.
    const QString folder = m_listFolder;
    const SnapshotKind &kind = *m_listKind;
    const auto framePath = [this, &folder, &kind](int i) {
        return folder + QLatin1Char('/') + c.ListBox_ImagesList->item(i)->text() + QLatin1String(kind.extension);
    };

    const int n = c.ListBox_ImagesList->count();
    if (n == 0)
        return;
    ProcessMessages();
    QString path = framePath(0);
    QImage frame = DecodeSnapshot(path, kind);
    QImage frameDrawn; // the first frame is scaled as it is drawn
    QElapsedTimer shown;
    for (int i = 0; i < n; ++i) {
        shown.start(); // drawing the frame is part of its time
        showFrame(frame, path, frameDrawn);
        const int hold = holdMs(); // read for every frame: a new speed counts from the next one

        // The next frame is read, decoded and scaled to the picture's size
        // while this one is on screen, so every frame stays exactly its time
        // however long that takes, and is only drawn when its time comes. A
        // failure is reported only when this frame's time is up, where the
        // frame-by-frame order would meet it.
        std::optional<QString> failure;
        QString nextPath;
        QImage next, nextDrawn;
        if (i + 1 < n && i + 1 < c.ListBox_ImagesList->count()) {
            ProcessMessages();
            try {
                nextPath = framePath(i + 1);
                next = DecodeSnapshot(nextPath, kind);
                nextDrawn = c.Image3->prepared(next);
            } catch (const AppError &error) {
                failure = error.message();
            }
        }
        // What is left of the frame's time, to the nearest millisecond.
        const qint64 leftMs = (qint64(hold) * 1000000 - shown.nsecsElapsed() + 500000) / 1000000;
        Delay(int(qMax<qint64>(0, leftMs)));
        if (!c.Button_1_StopPlay->isEnabled() || m_closing)
            return; // stopped: this frame stays
        if (failure)
            throw AppError(*failure);
        path = nextPath;
        frame = next;
        frameDrawn = nextDrawn;
    }
}

void ReplayFeature::showFrame(const QImage &image, const QString &path, const QImage &drawn)
{
    c.Image3->setPicture(image, drawn);
    ++m_framesShown;
    Q_EMIT frameShown(path);
    // Drawn now, not at some later paint: the frame's time runs from here.
    c.Image3->repaint();
}

int ReplayFeature::holdMs() const
{
    return toInteger(c.ComboBox_PlaySD->currentText()) * 100;
}

void ReplayFeature::lockForPlayback(bool locked)
{
    for (QWidget *w : {static_cast<QWidget *>(c.Button_1_RPlay), static_cast<QWidget *>(c.Button_1_HistoryPaly),
                       static_cast<QWidget *>(c.Button5), static_cast<QWidget *>(c.Button12),
                       static_cast<QWidget *>(c.ComboBoxClass)})
        w->setEnabled(!locked);
}
