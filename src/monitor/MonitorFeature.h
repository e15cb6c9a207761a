#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QObject>

#include <array>
#include <vector>

#include "support/FolderChanges.h"
#include "support/SourceRefresh.h"

class AlarmOutput;
class MainShell;
class PictureBox;
class Timer;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

// The sources with a monitoring switch: the three station maps and the quick
// report. The numbers index the tables below and in the feature.
enum class MonitorSource { Station1 = 0, Station2 = 1, Station3 = 2, QuickReport = 3 };

// What the monitoring switch of one source works on.
struct ScheduleControls {
    QCheckBox *monitor = nullptr;   // "开启监控..."
    QComboBox *period = nullptr;    // minutes
    Timer *timer = nullptr;
    QPushButton *refresh = nullptr; // clicked from code by the switch and the timer
};

// The controls of one station's strip and map.
struct StationControls {
    QPushButton *refresh = nullptr;
    QPushButton *check = nullptr;      // hidden: the check step
    QPushButton *alarm = nullptr;      // hidden: the station's sound sequence
    QCheckBox *playSound = nullptr;
    QCheckBox *primed = nullptr;       // hidden: ticked by the first archived change
    QLineEdit *currentSize = nullptr;  // hidden: the working file's size
    QLineEdit *archivedSize = nullptr; // hidden: the last archived snapshot's size
    QListWidget *imagesCount = nullptr; // hidden: the day folder's stems, only counted
    PictureBox *map = nullptr;
    QList<QWidget *> overlays;         // shown with a loaded map
};

struct MonitorControls {
    std::array<StationControls, 3> stations;
    std::array<ScheduleControls, 4> schedules; // indexed by MonitorSource
};

// The world map monitoring: the refresh of the three stations with the
// snapshot archive and its change test, the monitoring switches and their
// timers, and the alarm sound sequences. The three stations run one
// algorithm with the values of one table.
class MonitorFeature : public QObject
{
    Q_OBJECT

public:
    // How long the alarm sound plays before the spoken message follows.
    static constexpr int kAlarmPauseMs = 3000;

    MonitorFeature(const MonitorControls &controls, MainShell *shell, AlarmOutput *alarms,
                   QObject *parent = nullptr);

    // Station refresh (station 1..3). Entered again for the same station while
    // its refresh is still running (a tick or a click from code inside the
    // download or the alarm wait), it returns at once. An error box (offline,
    // a working file that cannot be written) is shown after the refresh has
    // ended, and only while no other box of the station is open.
    void refreshStation(int station);
    // The check step: archive the working file and decide on the alarm.
    void checkStation(int station);

    // The monitoring box of a source changed its state.
    void monitorSwitched(MonitorSource source);
    // The refresh timer of a source ticked.
    void refreshTimerTicked(MonitorSource source);

    // The sound sequence of a source: alarm, a pause, the spoken message.
    void playAlarmSounds(MonitorSource source);

private:
    // One refresh; returns the text of an error box to show, or nothing.
    QString runRefresh(int station);
    void reportLoadFailed(int station);
    QString clock() const;

    MonitorControls m_controls;
    MainShell *m_shell;
    AlarmOutput *m_alarms;
    std::vector<SourceRefresh> m_sources; // one per station
    // The check step of the refresh under way could not save its snapshot.
    std::array<bool, 3> m_saveFailed{};
    // What each station's hidden list of the day folder holds, entry by entry.
    std::array<QStringList, 3> m_listed;
    // Each station's day folder as watched since its last listing, and the
    // snapshot the last check archived in it.
    struct KeptListing {
        FolderChanges changes;
        bool valid = false; // the folder watched, and nothing in it a link
        QString ownName;
        QString ownStem;
    };
    std::array<KeptListing, 3> m_kept;
    // The last map of each station that decoded, and its file's bytes.
    struct ShownMap {
        QByteArray bytes;
        QImage image;
    };
    std::array<ShownMap, 3> m_shownMaps;
};
