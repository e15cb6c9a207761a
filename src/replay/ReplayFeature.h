#pragma once

#include <QDate>
#include <QImage>
#include <QObject>
#include <QString>

class MainShell;
class PictureBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;

// How one station's snapshots are stored: the list mask, the file extension
// and the decoder. Station "3" keeps JPEG pictures, every other id GIF.
struct SnapshotKind
{
    const char *mask;
    const char *extension;
    const char *format; // Qt image format name
};
const SnapshotKind &SnapshotKindOf(const QString &stationId);

// The archive folder of one station and day, without a trailing separator.
QString SnapshotDayFolder(const QString &stationId, const QDate &day);

// Reads one snapshot with the decoder of its kind only (a JPEG named .gif is
// an error, as for the program that archived it). Throws AppError with the
// decoder's text when the file cannot be read or decoded.
QImage DecodeSnapshot(const QString &path, const SnapshotKind &kind);

// The controls of the replay tab.
struct ReplayControls
{
    QComboBox *ComboBoxClass = nullptr;
    QLineEdit *Edit_ID = nullptr;
    QComboBox *ComboBox_PlaySD = nullptr;
    QDateEdit *DateTimePicker1 = nullptr;
    QPushButton *Button_1_RPlay = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *Button_1_HistoryPaly = nullptr;
    QPushButton *Button12 = nullptr;
    QPushButton *Button_1_StopPlay = nullptr;
    QPushButton *Button_PaiXu = nullptr;
    QListWidget *ListBox_ImagesList = nullptr;
    PictureBox *Image3 = nullptr;
};

// Plays the archived snapshots of a station and a day in Image3, and lists
// them so that the user can look at them one by one.
//
// Only one playback runs at a time: while it runs, both start buttons, both
// list buttons and the station choice are disabled (the list stays usable
// for single frames), and a start or fill that still reaches us returns at
// once. The list remembers the folder and kind it was filled from, so a
// selected entry always shows the very snapshot it names, whatever day or
// station is chosen since.
class ReplayFeature : public QObject
{
    Q_OBJECT

public:
    ReplayFeature(const ReplayControls &controls, MainShell *shell, QObject *parent = nullptr);

    void playToday();      // Button_1_RPlay
    void playChosenDay();  // Button_1_HistoryPaly
    void stop();           // Button_1_StopPlay
    void listToday();      // Button5
    void listChosenDay();  // Button12
    void sortList();       // Button_PaiXu: numeric exchange sort
    void showSelected();   // a list entry selected by mouse or arrow keys
    void chooseStation();  // ComboBoxClass changed

    bool isPlaying() const { return m_playing; }

Q_SIGNALS:
    // A frame has just been put into Image3 and is about to be drawn (a
    // playback frame or a single frame); `path` is its file. A playback
    // frame's time starts at this moment.
    void frameShown(const QString &path);

private:
    void play(const QDate &day, QPushButton *startButton);
    // Empties the list, shows it and fills it from the day's folder. False
    // (after the message and enabling `enableWhenMissing`) when there is no
    // such folder.
    bool fillList(const QDate &day, QPushButton *enableWhenMissing);
    // `drawn`: the frame as prepared for the picture's size, or nothing.
    void showFrame(const QImage &image, const QString &path, const QImage &drawn = QImage());
    int holdMs() const;
    void lockForPlayback(bool locked);

    ReplayControls c;
    [[maybe_unused]] MainShell *m_shell; // the replay reports through message boxes only
    bool m_playing = false;
    bool m_closing = false; // the main window was closed: the program is quitting

    // What the list was filled from; empty folder = not filled yet.
    QString m_listFolder;
    const SnapshotKind *m_listKind = nullptr;

    // The single frame shown last and the frame count at that moment, so a
    // mouse click that follows its own selection change does not show (or
    // report) the same entry twice, while a click on the selected entry after
    // a playback moved on shows it again.
    int m_singleRow = -1;
    quint64 m_framesShown = 0;
    quint64 m_singleAt = 0;
};
