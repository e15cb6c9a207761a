#pragma once

#include "base/catalogue/CatalogueQuery.h"
#include "base/catalogue/CatalogueSettings.h"
#include "base/catalogue/CatalogueTypes.h"
#include "base/catalogue/ReportIngest.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

class BrowserView;
class CatalogueModel;
class CatalogueReader;
struct CatalogueMapAnswer;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTableView;

// The live catalogue sheet: the events of the catalogue database in a table
// and on a map, the filters, the user's home, the sources' states and the
// exports. It reads the database itself; whoever fills it calls refresh()
// after new rows and setSourceStates() when a source's state changes.
//
// Cheap to create: the database is opened and the map's web engine started
// when the page is first shown.
//
// The window's thread reads only the table's blocks of rows; the count of the
// shown events and the map's events are read by a CatalogueReader on its own
// thread. The map says what part of the world it shows, and gets the
// strongest events of the filter there.
class CataloguePage : public QWidget
{
    Q_OBJECT

public:
    // At most this many of the shown events inside the map's view are drawn,
    // the strongest: the sheet's map is about 340 px wide, and at the zoom it
    // opens with a thousand circles already cover the land they fall on;
    // zooming in brings the weaker ones of that area.
    static constexpr int kMapEvents = 1000;
    // refresh() reads the rows again after this long, once for all asked.
    static constexpr int kReloadMs = 300;

    explicit CataloguePage(QWidget *parent = nullptr);
    ~CataloguePage() override;

    // The database file (default: temp/catalogue.sqlite beside the program).
    void setDatabasePath(const QString &path);
    QString databasePath() const;

    CatalogueModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    BrowserView *mapView() const { return m_map; }
    // The map page has loaded and takes the program's scripts.
    bool isMapReady() const { return m_mapReady; }
    // The part of the world the map last said it shows.
    const MapBounds &mapBounds() const { return m_view; }
    // The event of the current row, 0 when none.
    qint64 selectedEventId() const;
    // Puts another feature's panel under the table and the map (the early
    // warnings' record).
    void addPanel(QWidget *panel);

public Q_SLOTS:
    // Reads the database again (new and changed events).
    void refresh();
    void setSourceStates(const QList<SourceState> &states);
    // What became of the database file at start; a replaced file is read
    // anew.
    void setDatabaseNotice(const CatalogueDatabaseNotice &notice);
    // Selects an event's row (fetching rows to reach it) and its circle.
    void selectEvent(qint64 id);

Q_SIGNALS:
    // The user changed and saved the home or the radius (catalogue.ini).
    void settingsChanged();
    // The count of the shown events is on the sheet.
    void countShown(int count);
    // The map page has drawn the events it was last sent.
    void mapEventsShown(int count);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void activate();
    void openRows();
    void applyFilter();
    void reloadRows();
    void pushMap();
    void pushHome();
    void showCount();
    void onCountRead(quint64 generation, int count);
    void askOrder();
    void onMapRead(const CatalogueMapAnswer &answer);
    void seekStep();
    void showOnMap(qint64 id);
    void restoreSelection(qint64 id);
    void onPageMessage(const QString &text);
    void onCurrentRowChanged(const QModelIndex &current);
    void onDoubleClicked(const QModelIndex &index);
    void saveHome(std::optional<GeoPoint> home);
    void onSaveHomeClicked();
    void onClearHomeClicked();
    void onPickHomeToggled(bool on);
    void onExportCsvClicked();
    void onExportGeoJsonClicked();
    void exportShown(bool geoJson);
    void showNote(const QString &text);
    void onAutostartToggled(bool on);
    void runMapScript(const QString &script);

    CatalogueModel *m_model = nullptr;
    CatalogueReader *m_reader = nullptr;
    // The map's view; the whole world until the page says.
    MapBounds m_view;
    // The events the map was last sent.
    QSet<qint64> m_mapIds;
    // An event being reached in the table a few blocks at a time (0: none),
    // and the first row not yet looked at.
    qint64 m_seekId = 0;
    int m_seekFrom = 0;
    // An event selected while not on the map: its circle is brought into
    // view when it comes.
    qint64 m_panTo = 0;
    // The event selected before the rows were read anew.
    qint64 m_restoreId = 0;
    CatalogueSettings m_settings;
    QString m_path;
    bool m_active = false;
    bool m_mapReady = false;
    bool m_selecting = false;

    QComboBox *m_minMag = nullptr;
    QComboBox *m_window = nullptr;
    QComboBox *m_area = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_exportCsv = nullptr;
    QPushButton *m_exportGeoJson = nullptr;
    QLineEdit *m_homeLat = nullptr;
    QLineEdit *m_homeLon = nullptr;
    QDoubleSpinBox *m_radius = nullptr;
    QPushButton *m_saveHome = nullptr;
    QPushButton *m_pickHome = nullptr;
    QPushButton *m_clearHome = nullptr;
    QCheckBox *m_autostart = nullptr;
    QTableView *m_table = nullptr;
    BrowserView *m_map = nullptr;
    QFrame *m_sources = nullptr;
    QHBoxLayout *m_sourcesLayout = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_databaseNotice = nullptr;
    // Many refreshes in a row redraw the map once.
    QTimer m_mapUpdate;
    QTimer m_reload;
};
