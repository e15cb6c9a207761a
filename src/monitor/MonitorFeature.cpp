#include "monitor/MonitorFeature.h"

#include "alarm/AlarmOutput.h"

#include "support/SourceRefresh.h"

#include "base/net/AppDir.h"
#include "base/net/Sources.h"
#include "platform/controls/Controls.h"
#include "platform/controls/ErrorGuard.h"
#include "platform/controls/Events.h"
#include "platform/controls/PictureBox.h"
#include "platform/controls/Timer.h"
#include "base/net/AppDir.h"
#include "support/ClockText.h"
#include "support/MainShell.h"
#include "support/FolderChanges.h"
#include "support/PictureCheck.h"
#include "support/Unit_Function.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

// What tells the three stations apart. Everything else of the refresh and the
// check step is the same for all of them.
struct StationValues {
    const char *id;            // names the archive folder and tags the log lines
    Source host;
    const char *probePath;     // asked first, to see whether the site answers
    const char *mapPath;       // fetched with a feature code as query
    const char *workingFile;   // under the program folder
    const char *format;        // picture format, also the archive's extension
    bool clockInPanel;         // loading and busy texts in the status bar end with the clock
    const char *busyText;
    const char *popUpText;
    const char *changeText;
};

const StationValues kStations[] = {
    {"1", Source::Iris, "/seismon/", "/seismon/views/eveday/imgs/topMap.eveday.gif", "temp/temp.gif", "gif", true,
     "地震国际数据服务器繁忙暂时不能访问...", "国际地震监测数据发生变化...(仅供参考)",
     "国际地震监测数据发生变化 时间:"},
    {"2", Source::Usgs, "/earthquakes/", "/earthquakes/recenteqsww/Maps/world_moll/world_moll.gif",
     "temp/temp_Usa.gif", "gif", false, "地震国际数据服务器[美国]繁忙暂时不能访问...",
     "国际地震监测[美国台]数据发生变化...(仅供参考)", "国际地震监测[美国台]数据发生变化 时间:"},
    {"3", Source::Emsc, "/imgs/h_world.jpg", "/imgs/h_world.jpg", "temp/temp_Europe.jpg", "jpg", false,
     "地震国际数据服务器[欧洲]繁忙暂时不能访问...", "国际地震监测[欧洲台]数据发生变化...(仅供参考)",
     "国际地震监测[欧洲台]数据发生变化 时间:"},
};

// The sound sequence of each monitored source.
struct SourceSounds {
    const char *alarm;
    const char *voice;
};

const SourceSounds kAlarmSounds[] = {
    {"Sound/BaoJing.WAV", "Sound/YuYin_1.wav"},
    {"Sound/BaoJing.WAV", "Sound/YuYin_2.wav"},
    {"Sound/BaoJing.WAV", "Sound/YuYin_3.wav"},
    {"Sound/YuYin_BaoJing.wav", "Sound/YuYin_Info.wav"},
};

const QString kSeparator = QStringLiteral("--------------------------------------");
const QString kLoading = QStringLiteral("请稍候正在加载数据...");
const QString kNotOnline = QStringLiteral("网络未连接!");
const QString kFeatureCode = QStringLiteral("特征码:");
const QString kNothingToSave = QStringLiteral("快照数据不需要保存...");
const QString kLoaded = QStringLiteral("数据加载成功");
const QString kLoadFailed = QStringLiteral("数据加载失败");
const QString kSaved = QStringLiteral("快照数据保存成功...");
const QString kSaveFailed = QStringLiteral("快照数据保存失败...");
const QString kPopUpTitle = QStringLiteral("提示:");
constexpr int kMinuteMs = 60000;

QString utf8Text(const char *text)
{
    return QString::fromUtf8(text);
}

QString tagOf(const StationValues &values)
{
    return QLatin1Char('[') + QLatin1String(values.id) + QLatin1Char(']');
}

} // namespace

MonitorFeature::MonitorFeature(const MonitorControls &controls, MainShell *shell, AlarmOutput *alarms,
                               QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_shell(shell)
    , m_alarms(alarms)
{
    for (int i = 0; i < 3; ++i)
        m_sources.emplace_back(tagOf(kStations[i]), controls.stations[i].refresh, shell);
}

QString MonitorFeature::clock() const
{
    return m_shell->StatusClockText();
}

void MonitorFeature::refreshStation(int station)
{
    Q_ASSERT(station >= 1 && station <= 3);
    // A nested refresh of the same station would delete the working file
    // under the check step that is still using it: it is skipped.
    m_sources[station - 1].run([this, station] { return runRefresh(station); });
}

QString MonitorFeature::runRefresh(int station)
{
    const StationValues &values = kStations[station - 1];
    const StationControls &c = m_controls.stations[station - 1];
    const ScheduleControls &schedule = m_controls.schedules[station - 1];

    const QString tag = tagOf(values);
    const QString loading = tag + kLoading;
    m_shell->SetStatusText(values.clockInPanel ? loading + clock() : loading);
    m_shell->AppendLog(kSeparator);
    m_shell->AppendLog(loading + clock());
    ProcessMessages();

    if (!IsOnline())
        return tag + kNotOnline;

    const QString base = SourceBase(values.host);
    if (!CheckUrl(base + QLatin1String(values.probePath))) {
        c.refresh->setEnabled(true);
        schedule.monitor->setChecked(false);
        schedule.timer->setEnabled(false);
        schedule.timer->setInterval(0);
        const QString busy = utf8Text(values.busyText);
        m_shell->SetStatusText(values.clockInPanel ? busy + clock() : busy);
        m_shell->ShowTrayBalloon(busy);
        m_shell->AppendLog(tag + busy + clock());
        return {};
    }
    ProcessMessages();

    SourceRefresh::makeWorkingFolder();
    const QString workingFile = CachePath(QLatin1String(values.workingFile));
    QFile::remove(workingFile);
    const QString address = base + QLatin1String(values.mapPath) + QLatin1Char('?') + FeatureCode();
    if (!DownloadToFile(address, workingFile)) {
        reportLoadFailed(station);
        return {};
    }
    m_shell->AppendLog(tag + kFeatureCode + FeatureCode());

    // Decoded before anything is recorded: a body that is no map of the
    // station's format (a server's error page) must neither be archived nor
    // sound an alarm.
    // Most refreshes bring the very map shown already: the same bytes give
    // the same picture, which is neither decoded nor scaled again.
    QImage map;
    QFile working(workingFile);
    const QByteArray bytes = working.open(QIODevice::ReadOnly) ? working.readAll() : QByteArray();
    ShownMap &shown = m_shownMaps[size_t(station - 1)];
    if (!bytes.isEmpty() && bytes == shown.bytes) {
        map = shown.image;
    } else {
        try {
            map = LoadPictureData(bytes, workingFile, values.format);
            shown = {bytes, map};
        } catch (const AppError &) {
            // Reported as a failed load just below.
        }
    }
    if (map.isNull()) {
        reportLoadFailed(station);
        return {};
    }

    c.currentSize->setText(QString::number(GetFileSizeByName(workingFile)));
    m_saveFailed[station - 1] = false;
    if (schedule.monitor->isChecked() && c.currentSize->text() != c.archivedSize->text())
        ClickFromCode(c.check);
    else
        m_shell->AppendLog(tag + kNothingToSave + clock());

    c.map->setPicture(map);
    for (QWidget *overlay : c.overlays)
        overlay->setVisible(true);
    const QString loaded = tag + kLoaded + clock();
    // A snapshot that could not be saved (a full disk) stays in the status
    // bar: the loaded map must not hide it.
    if (!m_saveFailed[station - 1])
        m_shell->SetStatusText(loaded);
    m_shell->AppendLog(loaded);
    return {};
}

void MonitorFeature::reportLoadFailed(int station)
{
    const StationValues &values = kStations[station - 1];
    const StationControls &c = m_controls.stations[station - 1];
    for (QWidget *overlay : c.overlays)
        overlay->setVisible(false);
    const QString failed = tagOf(values) + kLoadFailed + clock();
    m_shell->SetStatusText(failed);
    m_shell->AppendLog(failed);
}

void MonitorFeature::checkStation(int station)
{
    Q_ASSERT(station >= 1 && station <= 3);
    const StationValues &values = kStations[station - 1];
    const StationControls &c = m_controls.stations[station - 1];
    const QString id = QLatin1String(values.id);
    const QString tag = tagOf(values);

    const QString day = DateFolderName(QDate::currentDate());
    const QString dayFolder = DataPath(QStringLiteral("temp/%1/%2/").arg(id, day));
    QDir().mkpath(dayFolder);

    const QString extension = QLatin1Char('.') + QLatin1String(values.format);
    // The hidden list holds the day folder's stems. Between two checks the
    // folder has mostly gained just the snapshot the last one archived: the
    // kernel's notices of the folder tell when that is all, and the list then
    // gains that one entry without the folder being read. Any other change
    // (or no notices) has the folder listed: when only one entry was added,
    // that entry alone is put in its row, rather than thousands of entries
    // cleared and made again; anything else fills the list anew.
    const QString mask = QLatin1Char('*') + extension;
    QStringList &listed = m_listed[size_t(station - 1)];
    KeptListing &kept = m_kept[size_t(station - 1)];
    QStringList stems;
    bool fromNotices = false;
    if (kept.valid && kept.changes.watching(dayFolder) && c.imagesCount->count() == listed.size()) {
        const FolderChanges::Notices notices = kept.changes.take(FileMask(mask), kept.ownName);
        if (!notices.other) {
            stems = listed;
            if (notices.ownMade)
                stems.append(kept.ownStem);
            fromNotices = true;
        }
    }
    if (!fromNotices) {
        // Watched before the folder is read, so that nothing made while it
        // is read goes unnoticed.
        kept.valid = kept.changes.watch(dayFolder);
        bool linked = false;
        ListFileStems(dayFolder, stems, mask, listed, &linked);
        kept.valid = kept.valid && !linked;
    }
    kept.ownName.clear();
    const ListingChange change = c.imagesCount->count() == listed.size() ? CompareListings(listed, stems)
                                                                         : ListingChange{};
    if (change.kind == ListingChange::OneAdded) {
        c.imagesCount->insertItem(change.row, stems.at(change.row));
    } else if (change.kind == ListingChange::Other) {
        c.imagesCount->clear();
        c.imagesCount->addItems(stems);
    }
    listed = std::move(stems);

    // The next number after the count, unless that one is taken (a snapshot
    // removed by hand): an archived snapshot is never overwritten.
    int number = c.imagesCount->count() + 1;
    while (QFileInfo::exists(dayFolder + QString::number(number) + extension))
        ++number;
    const QString snapshot = dayFolder + QString::number(number) + extension;

    const QString workingFile = CachePath(QLatin1String(values.workingFile));
    kept.ownName = QString::number(number) + extension;
    kept.ownStem = QString::number(number);
    if (QFile::copy(workingFile, snapshot) && QFileInfo::exists(snapshot)) {
        c.archivedSize->setText(QString::number(GetFileSizeByName(snapshot)));
        m_shell->AppendLog(tag + kSaved + clock());
    } else {
        // The map counts as seen all the same: recording no size would make
        // every later refresh of this very map alarm again.
        c.archivedSize->setText(c.currentSize->text());
        const QString failed = tag + kSaveFailed + clock();
        m_shell->AppendLog(failed);
        m_shell->SetStatusText(failed);
        m_saveFailed[station - 1] = true;
    }

    if (c.primed->isChecked() && c.playSound->isChecked()) {
        // The station's hidden sound button plays the sound sequence; the
        // notice and the log line follow once it returns.
        ClickFromCode(c.alarm);
        Alarm alarm;
        alarm.source = AlarmSource(int(AlarmSource::Station1) + station - 1);
        alarm.noticeTitle = kPopUpTitle;
        alarm.noticeText = utf8Text(values.popUpText);
        alarm.logLine = tag + utf8Text(values.changeText) + clock();
        m_alarms->raise(alarm);
        return;
    }
    c.primed->setChecked(true);
}

void MonitorFeature::monitorSwitched(MonitorSource source)
{
    const ScheduleControls &c = m_controls.schedules[int(source)];
    if (c.monitor->isChecked()) {
        // The timer runs from the moment the box is ticked: a first refresh
        // that fails (and leaves its error box open) must not hold up the
        // schedule. The next period tries again.
        c.timer->setInterval(c.period->currentText().toInt() * kMinuteMs);
        c.timer->setEnabled(true);
        ClickFromCode(c.refresh);
        // The refresh may have switched monitoring off (a busy site), or the
        // user may have unticked the box meanwhile; both stopped the timer.
        // Otherwise the first period counts from the end of this refresh.
        if (c.monitor->isChecked() && c.timer->isEnabled()) {
            c.timer->setEnabled(false);
            c.timer->setEnabled(true);
        }
        return;
    }
    c.timer->setEnabled(false);
    c.timer->setInterval(0);
}

void MonitorFeature::refreshTimerTicked(MonitorSource source)
{
    ClickFromCode(m_controls.schedules[int(source)].refresh);
}

void MonitorFeature::playAlarmSounds(MonitorSource source)
{
    const SourceSounds &sounds = kAlarmSounds[int(source)];
    m_alarms->playSounds(AlarmSounds{QLatin1String(sounds.alarm), QLatin1String(sounds.voice), kAlarmPauseMs});
}
