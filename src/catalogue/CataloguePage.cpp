#include "catalogue/CataloguePage.h"

#include "base/catalogue/CatalogueReader.h"
#include "base/net/AppDir.h"
#include "catalogue/CatalogueExport.h"
#include "catalogue/CatalogueModel.h"
#include "platform/controls/BrowserView.h"
#include "platform/controls/HeaderOnShow.h"
#include "platform/controls/MessageBox.h"
#include "platform/desktop/UrlOpener.h"
#include "services/Autostart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kHourMs = 3600 * 1000LL;
// Reaching an event deep in the table reads blocks for at most this long at a
// time, then lets the window breathe.
constexpr qint64 kSeekStepMs = 8;
// How often it looks again while the rows in a new order are on their way.
constexpr int kSeekWaitMs = 50;
// The largest count of events the map page may say it drew.
constexpr double kMaxMapCount = 1e7;

const struct {
    const char *text;
    double minMag;
} kMinMags[] = {
    {"全部", kNoMinMag}, {"2.5级以上", 2.5}, {"3.0级以上", 3.0}, {"4.0级以上", 4.0},
    {"4.5级以上", 4.5}, {"5.0级以上", 5.0}, {"6.0级以上", 6.0},
};

const struct {
    const char *text;
    qint64 windowMs;
} kWindows[] = {
    {"1小时", kHourMs}, {"24小时", 24 * kHourMs}, {"7天", 7 * 24 * kHourMs}, {"30天", 30 * 24 * kHourMs},
};
constexpr int kDefaultWindow = 2;   // 7 days

const struct {
    const char *text;
    CatalogueFilter::Area area;
} kAreas[] = {
    {"全部", CatalogueFilter::All}, {"中国", CatalogueFilter::China}, {"住地附近", CatalogueFilter::NearHome},
};

const struct {
    const char *text;
    const char *colour;
} kHealth[] = {
    {"正常", "#107010"},   // SourceState::Ok
    {"延迟", "#b06000"},   // SourceState::Late
    {"失败", "#c00000"},   // SourceState::Failed
};

// Column widths at the design size; the place takes what is left.
constexpr int kColumnWidths[] = {140, 40, 0, 44, 112, 76};

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

QLabel *caption(const char *text, QWidget *parent)
{
    return new QLabel(u8(text), parent);
}

template <typename W>
W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The rows and the map's circles are coloured by magnitude, the same bands.
QLabel *magnitudeLegend(QWidget *parent)
{
    QString html = QStringLiteral("颜色=震级:");
    for (const double mag : {7.0, 6.0, 5.0, 4.0, 3.0}) {
        html += QStringLiteral(" <span style=\"background:%1\">&nbsp;%2+&nbsp;</span>")
                    .arg(MagnitudeColour(mag).name())
                    .arg(mag, 0, 'f', 0);
    }
    auto *label = named(new QLabel(parent), "Catalogue_Legend");
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setToolTip(QStringLiteral("表格的行和地图上的圆圈都按震级着色"));
    return label;
}

// The view a page message reports, when every value is in range.
std::optional<MapBounds> viewOf(const QJsonObject &message)
{
    const auto number = [&message](const char *key) { return message.value(QLatin1String(key)).toDouble(qQNaN()); };
    return CheckedMapBounds(number("south"), number("west"), number("north"), number("east"), number("zoom"));
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

CataloguePage::CataloguePage(QWidget *parent)
    : QWidget(parent)
    , m_model(new CatalogueModel(this))
{
    buildControls();
    m_mapUpdate.setSingleShot(true);
    m_mapUpdate.setInterval(150);
    connect(&m_mapUpdate, &QTimer::timeout, this, &CataloguePage::pushMap);
    m_reload.setSingleShot(true);
    m_reload.setInterval(kReloadMs);
    connect(&m_reload, &QTimer::timeout, this, &CataloguePage::reloadRows);
    // Rows read anew (a filter, an order, its list arriving): the selected
    // event stays selected when it is among them, and an event being reached
    // is looked for from the top.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (const qint64 id = selectedEventId())
            m_restoreId = id;
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_seekFrom = 0;
        if (m_restoreId && m_model->loadedRowOf(m_restoreId) >= 0) {
            restoreSelection(m_restoreId);
            m_restoreId = 0;
        }
    });
}

CataloguePage::~CataloguePage() = default;

void CataloguePage::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 2);
    outer->setSpacing(4);

    // Filters and exports.
    auto *filters = new QHBoxLayout;
    filters->setSpacing(6);
    m_minMag = named(new QComboBox(this), "Catalogue_MinMag");
    for (const auto &m : kMinMags)
        m_minMag->addItem(u8(m.text), m.minMag);
    m_window = named(new QComboBox(this), "Catalogue_Window");
    for (const auto &w : kWindows)
        m_window->addItem(u8(w.text), w.windowMs);
    m_window->setCurrentIndex(kDefaultWindow);
    m_area = named(new QComboBox(this), "Catalogue_Area");
    for (const auto &a : kAreas)
        m_area->addItem(u8(a.text), int(a.area));
    m_count = named(new QLabel(this), "Catalogue_Count");
    m_exportCsv = named(new QPushButton(u8("导出CSV"), this), "Catalogue_ExportCsv");
    m_exportGeoJson = named(new QPushButton(u8("导出GeoJSON"), this), "Catalogue_ExportGeoJson");
    filters->addWidget(caption("震级", this));
    filters->addWidget(m_minMag);
    filters->addWidget(caption("时间", this));
    filters->addWidget(m_window);
    filters->addWidget(caption("区域", this));
    filters->addWidget(m_area);
    filters->addSpacing(8);
    filters->addWidget(m_count, 1);
    filters->addWidget(magnitudeLegend(this));
    filters->addWidget(m_exportCsv);
    filters->addWidget(m_exportGeoJson);
    outer->addLayout(filters);

    // The home.
    auto *homeRow = new QHBoxLayout;
    homeRow->setSpacing(6);
    m_homeLat = named(new QLineEdit(this), "Catalogue_HomeLat");
    m_homeLon = named(new QLineEdit(this), "Catalogue_HomeLon");
    auto *latValidator = new QDoubleValidator(-90, 90, 4, m_homeLat);
    latValidator->setNotation(QDoubleValidator::StandardNotation);
    latValidator->setLocale(QLocale::c());
    m_homeLat->setValidator(latValidator);
    auto *lonValidator = new QDoubleValidator(-180, 180, 4, m_homeLon);
    lonValidator->setNotation(QDoubleValidator::StandardNotation);
    lonValidator->setLocale(QLocale::c());
    m_homeLon->setValidator(lonValidator);
    for (QLineEdit *e : {m_homeLat, m_homeLon}) {
        e->setFixedWidth(72);
        e->setPlaceholderText(u8("未设定"));
    }
    m_radius = named(new QDoubleSpinBox(this), "Catalogue_Radius");
    m_radius->setRange(1, 20000);
    m_radius->setDecimals(0);
    m_radius->setSuffix(u8(" 公里"));
    m_radius->setFixedWidth(92);
    m_saveHome = named(new QPushButton(u8("保存住地"), this), "Catalogue_SaveHome");
    m_pickHome = named(new QPushButton(u8("在地图上点选"), this), "Catalogue_PickHome");
    m_pickHome->setCheckable(true);
    m_clearHome = named(new QPushButton(u8("清除住地"), this), "Catalogue_ClearHome");
    homeRow->addWidget(caption("住地 纬度", this));
    homeRow->addWidget(m_homeLat);
    homeRow->addWidget(caption("经度", this));
    homeRow->addWidget(m_homeLon);
    homeRow->addWidget(caption("半径", this));
    homeRow->addWidget(m_radius);
    homeRow->addWidget(m_saveHome);
    homeRow->addWidget(m_pickHome);
    homeRow->addWidget(m_clearHome);
    homeRow->addStretch(1);
    // Whether the program starts with the session: the autostart entry's
    // being there is the setting.
    m_autostart = named(new QCheckBox(u8("开机自动启动"), this), "Catalogue_Autostart");
    m_autostart->setChecked(IsAutostartEnabled());
    homeRow->addWidget(m_autostart);
    outer->addLayout(homeRow);

    // The table beside the map.
    auto *split = named(new QSplitter(Qt::Horizontal, this), "Catalogue_Split");
    m_table = named(new QTableView(split), "Catalogue_Table");
    // The column titles are measured when the sheet is first shown.
    ShowHeaderWithView(m_table, m_table->horizontalHeader());
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setCornerButtonEnabled(false);
    m_table->verticalHeader()->hide();
    // Fixed row heights: the view never measures rows, which keeps scrolling
    // through 100,000 of them cheap.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    QHeaderView *header = m_table->horizontalHeader();
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    for (int c = 0; c < CatalogueModel::ColumnCount; ++c) {
        if (kColumnWidths[c] > 0)
            header->resizeSection(c, kColumnWidths[c]);
    }
    header->setSectionResizeMode(CatalogueModel::PlaceColumn, QHeaderView::Stretch);
    // A click on a header sorts by its column; the model has the database
    // sort, so rows still come in blocks.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(CatalogueModel::TimeColumn, Qt::DescendingOrder);
    m_table->setSortingEnabled(true);
    // The place and the sources do not sort: the arrow stays where the order is.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this, header](int column, Qt::SortOrder) {
        if (column != m_model->sortColumn() || header->sortIndicatorOrder() != m_model->sortOrder()) {
            const QSignalBlocker block(header);
            header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
        }
    });
    m_map = named(new BrowserView(split), "Catalogue_Map");
    // The online tiles are a layer the user may switch on.
    m_map->setRemoteContent(true);
    m_map->setSilent(true);
    // The view is empty until its engine starts, so it says nothing of its size.
    m_map->setMinimumWidth(160);
    split->addWidget(m_table);
    split->addWidget(m_map);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);
    split->setSizes({660, 340});
    outer->addWidget(split, 1);

    // The sources' states, and what the page has to say.
    auto *bottom = new QHBoxLayout;
    m_sources = named(new QFrame(this), "Catalogue_Sources");
    m_sourcesLayout = new QHBoxLayout(m_sources);
    m_sourcesLayout->setContentsMargins(0, 0, 0, 0);
    m_sourcesLayout->setSpacing(14);
    m_sourcesLayout->addWidget(new QLabel(u8("数据源: 等待首次更新"), m_sources));
    m_databaseNotice = named(new QLabel(this), "Catalogue_DatabaseNotice");
    m_databaseNotice->setTextFormat(Qt::PlainText);
    m_databaseNotice->setWordWrap(true);
    m_databaseNotice->setStyleSheet(QStringLiteral("color:#c00000"));
    m_databaseNotice->hide();
    outer->addWidget(m_databaseNotice);
    m_note = named(new QLabel(this), "Catalogue_Note");
    m_note->setTextFormat(Qt::PlainText);
    m_note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bottom->addWidget(m_sources);
    bottom->addStretch(1);
    bottom->addWidget(m_note);
    outer->addLayout(bottom);

    connect(m_autostart, &QCheckBox::toggled, this, &CataloguePage::onAutostartToggled);
    for (QComboBox *box : {m_minMag, m_window, m_area})
        connect(box, &QComboBox::currentIndexChanged, this, &CataloguePage::applyFilter);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CataloguePage::onCurrentRowChanged);
    connect(m_table, &QTableView::doubleClicked, this, &CataloguePage::onDoubleClicked);
    connect(m_saveHome, &QPushButton::clicked, this, &CataloguePage::onSaveHomeClicked);
    connect(m_clearHome, &QPushButton::clicked, this, &CataloguePage::onClearHomeClicked);
    connect(m_pickHome, &QPushButton::toggled, this, &CataloguePage::onPickHomeToggled);
    connect(m_exportCsv, &QPushButton::clicked, this, &CataloguePage::onExportCsvClicked);
    connect(m_exportGeoJson, &QPushButton::clicked, this, &CataloguePage::onExportGeoJsonClicked);
    connect(m_map, &BrowserView::pageMessage, this, &CataloguePage::onPageMessage);
}

void CataloguePage::setDatabasePath(const QString &path)
{
    m_path = path;
    if (m_active) {
        m_reader->setDatabasePath(path);
        m_model->setDatabasePath(path);
    }
}

QString CataloguePage::databasePath() const
{
    return m_path.isEmpty() ? DataPath(QStringLiteral("temp/catalogue.sqlite")) : m_path;
}

void CataloguePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    {
        // The entry may have been removed or made outside the program.
        const QSignalBlocker blocker(m_autostart);
        m_autostart->setChecked(IsAutostartEnabled());
    }
    if (!m_active)
        activate();
}

void CataloguePage::activate()
{
    m_active = true;
    m_settings = CatalogueSettings::load();
    m_radius->setValue(m_settings.nearRadiusKm);
    if (m_settings.home) {
        m_homeLat->setText(QString::number(m_settings.home->lat, 'f', 4));
        m_homeLon->setText(QString::number(m_settings.home->lon, 'f', 4));
    }
    m_reader = new CatalogueReader(this);
    connect(m_reader, &CatalogueReader::countRead, this, &CataloguePage::onCountRead);
    connect(m_reader, &CatalogueReader::mapRead, this, &CataloguePage::onMapRead);
    // Rows in an order other than the newest first: the reader lists them
    // all in that order, and the table reads its further blocks by that list.
    m_model->setDeferredOrders(true);
    connect(m_model, &CatalogueModel::orderWanted, this, &CataloguePage::askOrder);
    connect(m_reader, &CatalogueReader::orderRead, m_model, [model = m_model](quint64, const QList<qint64> &ids) {
        model->setOrder(ids);
    });
    m_reader->setDatabasePath(databasePath());
    // The filter first and the file after, so that the first block is read
    // once; and in a turn of its own, after the map's engine was started.
    applyFilter();
    m_map->navigateToFile(ContentPath(QStringLiteral("Plugins/Catalogue/map.html")));
    QTimer::singleShot(0, this, &CataloguePage::openRows);
}

void CataloguePage::openRows()
{
    m_model->setDatabasePath(databasePath());
}

void CataloguePage::applyFilter()
{
    if (!m_active)
        return;
    CatalogueFilter f;
    f.minMag = m_minMag->currentData().toDouble();
    f.windowMs = m_window->currentData().toLongLong();
    f.area = CatalogueFilter::Area(m_area->currentData().toInt());
    f.home = m_settings.home;
    f.radiusKm = m_settings.nearRadiusKm;
    const qint64 selected = selectedEventId();
    m_seekId = 0;
    m_model->setFilter(f);
    restoreSelection(selected);
    showCount();
    if (f.area == CatalogueFilter::NearHome && !f.home)
        showNote(u8("请先设定住地."));
    pushMap();
}

void CataloguePage::refresh()
{
    // A burst of pushed messages asks for a refresh each: the rows are read
    // again a few times a second at most, never once per message.
    if (m_active && !m_reload.isActive())
        m_reload.start();
}

void CataloguePage::reloadRows()
{
    if (!m_active)
        return;
    const qint64 selected = selectedEventId();
    const int scroll = m_table->verticalScrollBar()->value();
    m_model->refresh();
    m_seekFrom = 0;
    restoreSelection(selected);
    m_table->verticalScrollBar()->setValue(scroll);
    showCount();
    m_mapUpdate.start();
}

// After the rows were read again, the event selected before stays selected
// when it is still among them.
void CataloguePage::restoreSelection(qint64 id)
{
    const int row = id ? m_model->loadedRowOf(id) : -1;
    if (row < 0)
        return;
    m_selecting = true;
    m_table->setCurrentIndex(m_model->index(row, CatalogueModel::TimeColumn));
    m_selecting = false;
}

void CataloguePage::showCount()
{
    // "0" would read as "no quakes near home", which nobody can know yet.
    if (m_model->filter().area == CatalogueFilter::NearHome && !m_model->filter().home) {
        m_count->setText(u8("住地附近: 请先设定住地 (纬度和经度) 并保存"));
        return;
    }
    // Counting 100,000 rows takes longer than a frame: the reader counts,
    // the old figure stays until its answer.
    m_reader->askCount(m_model->filter(), m_model->queryNowMs());
}

void CataloguePage::askOrder()
{
    m_reader->askOrder(m_model->filter(), m_model->queryNowMs(), m_model->order(), m_model->ascending());
}

void CataloguePage::onCountRead(quint64, int count)
{
    if (m_model->filter().area == CatalogueFilter::NearHome && !m_model->filter().home)
        return;
    m_count->setText(u8("共 %1 次地震").arg(count));
    Q_EMIT countShown(count);
}

qint64 CataloguePage::selectedEventId() const
{
    const QModelIndex current = m_table->currentIndex();
    return current.isValid() ? m_model->eventId(current.row()) : 0;
}

void CataloguePage::runMapScript(const QString &script)
{
    if (m_mapReady)
        m_map->runJavaScript(script);
}

// The map gets the strongest of the shown events inside its view (more
// circles than kMapEvents only hide one another at the zoom it opens with),
// and the selected one wherever it lies; it changes its circles in place and keeps
// its view. The reader picks them and writes their JSON on its thread.
void CataloguePage::pushMap()
{
    m_mapUpdate.stop();
    if (!m_mapReady)
        return;
    m_reader->askMap(m_model->filter(), m_model->queryNowMs(), m_view, kMapEvents, selectedEventId());
}

void CataloguePage::onMapRead(const CatalogueMapAnswer &answer)
{
    if (!m_mapReady)
        return;
    m_mapIds = QSet<qint64>(answer.ids.cbegin(), answer.ids.cend());
    // JSON is a script literal: the feeds' texts arrive as strings.
    runMapScript(QStringLiteral("quorvaneMap.setEvents(%1);").arg(QString::fromUtf8(answer.json)));
    const qint64 id = selectedEventId();
    if (id && m_mapIds.contains(id)) {
        // The circle of an event selected before it was on the map is shown;
        // otherwise the view stays where the user put it.
        const bool pan = id == m_panTo;
        runMapScript(QStringLiteral("quorvaneMap.select(%1, %2);").arg(id).arg(pan ? QLatin1String("true") : QLatin1String("false")));
        if (pan)
            m_panTo = 0;
    }
}

// Selects an event's circle and brings it into view; one not on the map yet
// is asked for.
void CataloguePage::showOnMap(qint64 id)
{
    if (m_mapIds.contains(id)) {
        runMapScript(QStringLiteral("quorvaneMap.select(%1, true);").arg(id));
        return;
    }
    runMapScript(QStringLiteral("quorvaneMap.select(null, false);"));
    m_panTo = id;
    m_mapUpdate.start();
}

void CataloguePage::pushHome()
{
    if (!m_settings.home) {
        runMapScript(QStringLiteral("quorvaneMap.setHome(null);"));
        return;
    }
    const QJsonObject home{{QStringLiteral("lat"), m_settings.home->lat},
                           {QStringLiteral("lon"), m_settings.home->lon},
                           {QStringLiteral("radiusKm"), m_settings.nearRadiusKm}};
    runMapScript(QStringLiteral("quorvaneMap.setHome(%1);")
                     .arg(QString::fromUtf8(QJsonDocument(home).toJson(QJsonDocument::Compact))));
}

// What the map page says: it is ready, a circle was clicked, a home was
// picked. The page shows outside texts, so its messages are checked.
void CataloguePage::onPageMessage(const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(QLatin1String("type")).toString();
    if (type == QLatin1String("ready")) {
        if (const std::optional<MapBounds> view = viewOf(message))
            m_view = *view;
        m_mapReady = true;
        pushHome();
        pushMap();
        if (m_pickHome->isChecked())
            runMapScript(QStringLiteral("quorvaneMap.pickHome(true);"));
    } else if (type == QLatin1String("view")) {
        // The map was moved or zoomed: the events for what it shows now.
        const std::optional<MapBounds> view = viewOf(message);
        if (!view)
            return;
        m_view = *view;
        pushMap();
    } else if (type == QLatin1String("events")) {
        const double count = message.value(QLatin1String("count")).toDouble(-1);
        if (count >= 0 && count <= kMaxMapCount && count == std::floor(count))
            Q_EMIT mapEventsShown(int(count));
    } else if (type == QLatin1String("select")) {
        const double id = message.value(QLatin1String("id")).toDouble(-1);
        if (id > 0 && id == std::floor(id))
            selectEvent(qint64(id));
    } else if (type == QLatin1String("home")) {
        const double lat = message.value(QLatin1String("lat")).toDouble(qQNaN());
        const double lon = message.value(QLatin1String("lon")).toDouble(qQNaN());
        m_pickHome->setChecked(false);
        if (std::abs(lat) <= 90 && std::abs(lon) <= 180)
            saveHome(GeoPoint{lat, lon});
    }
}

void CataloguePage::selectEvent(qint64 id)
{
    m_seekId = id;
    m_seekFrom = 0;
    seekStep();
}

// Reads blocks of rows until the event sought is among them, a few at a
// time: an old event may lie 100,000 rows down, a second's reading.
void CataloguePage::seekStep()
{
    const qint64 id = m_seekId;
    if (!id)
        return;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int rows = m_model->rowCount();
        for (; m_seekFrom < rows; ++m_seekFrom) {
            if (m_model->eventId(m_seekFrom) != id)
                continue;
            m_seekId = 0;
            m_selecting = true;
            const QModelIndex index = m_model->index(m_seekFrom, CatalogueModel::TimeColumn);
            m_table->setCurrentIndex(index);
            m_table->scrollTo(index, QAbstractItemView::PositionAtCenter);
            m_selecting = false;
            showOnMap(id);
            return;
        }
        if (m_model->isWaitingForOrder()) {
            // The rows in the new order are on their way.
            QTimer::singleShot(kSeekWaitMs, this, &CataloguePage::seekStep);
            return;
        }
        if (!m_model->canFetchMore(QModelIndex())) {
            m_seekId = 0;   // the filter does not show it
            return;
        }
        if (clock.elapsed() >= kSeekStepMs) {
            QTimer::singleShot(0, this, &CataloguePage::seekStep);
            return;
        }
        m_model->fetchMore(QModelIndex());
    }
}

void CataloguePage::onCurrentRowChanged(const QModelIndex &current)
{
    if (m_selecting || !current.isValid())
        return;
    m_restoreId = 0;
    showOnMap(m_model->eventId(current.row()));
}

void CataloguePage::onDoubleClicked(const QModelIndex &index)
{
    const std::optional<CatalogueEvent> e = m_model->event(m_model->eventId(index.row()));
    if (!e)
        return;
    // The address comes from a feed: only web pages go to the browser.
    const QUrl url(e->url, QUrl::StrictMode);
    if (!isWebAddress(url)) {
        showNote(u8("该地震没有网页."));
        return;
    }
    OpenUrl(url);
}

void CataloguePage::onAutostartToggled(bool on)
{
    const QString problem = SetAutostartEnabled(on);
    if (!problem.isEmpty()) {
        ShowMessage(problem);
        const QSignalBlocker blocker(m_autostart);
        m_autostart->setChecked(IsAutostartEnabled());
        return;
    }
    showNote(on ? u8("已设为开机自动启动.") : u8("已取消开机自动启动."));
}

void CataloguePage::saveHome(std::optional<GeoPoint> home)
{
    m_settings = CatalogueSettings::load();   // the alarm rules as they stand
    m_settings.home = home;
    m_settings.nearRadiusKm = m_radius->value();
    if (!m_settings.save()) {
        ShowMessage(u8("住地无法保存: %1").arg(ConfigWritePath(QStringLiteral("catalogue.ini"))));
        return;
    }
    m_homeLat->setText(home ? QString::number(home->lat, 'f', 4) : QString());
    m_homeLon->setText(home ? QString::number(home->lon, 'f', 4) : QString());
    showNote(home ? u8("住地已保存.") : u8("住地已清除."));
    pushHome();
    applyFilter();
    Q_EMIT settingsChanged();
}

void CataloguePage::onSaveHomeClicked()
{
    bool latOk = false;
    bool lonOk = false;
    const double lat = QLocale::c().toDouble(m_homeLat->text().trimmed(), &latOk);
    const double lon = QLocale::c().toDouble(m_homeLon->text().trimmed(), &lonOk);
    if (!latOk || !lonOk || std::abs(lat) > 90 || std::abs(lon) > 180) {
        showNote(u8("纬度 -90 到 90, 经度 -180 到 180."));
        return;
    }
    saveHome(GeoPoint{lat, lon});
}

void CataloguePage::onClearHomeClicked()
{
    saveHome(std::nullopt);
}

void CataloguePage::onPickHomeToggled(bool on)
{
    runMapScript(QStringLiteral("quorvaneMap.pickHome(%1);").arg(on ? QLatin1String("true") : QLatin1String("false")));
    if (on)
        showNote(u8("点击地图设定住地."));
}

void CataloguePage::onExportCsvClicked()
{
    exportShown(false);
}

void CataloguePage::onExportGeoJsonClicked()
{
    exportShown(true);
}

void CataloguePage::exportShown(bool geoJson)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    const QString suggested = QDir::home().filePath(u8("地震目录-") + stamp + (geoJson ? u8(".geojson") : u8(".csv")));
    const QString path = QFileDialog::getSaveFileName(
        this, geoJson ? u8("导出GeoJSON") : u8("导出CSV"), suggested,
        geoJson ? u8("GeoJSON (*.geojson *.json)") : u8("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    const QList<CatalogueEvent> events = m_model->shownEvents();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(geoJson ? CatalogueGeoJson(events) : CatalogueCsv(events)) < 0 || !file.commit()) {
        ShowMessage(u8("无法写入 %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    showNote(u8("已导出 %1 次地震到 %2").arg(events.size()).arg(QDir::toNativeSeparators(path)));
}

void CataloguePage::setSourceStates(const QList<SourceState> &states)
{
    while (QLayoutItem *item = m_sourcesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SourceState &s : states) {
        const int health = std::clamp(int(s.health), 0, 2);
        const QString last = s.lastGoodMs > 0 ? BeijingTimeText(s.lastGoodMs).mid(11) : u8("--:--:--");
        auto *label = new QLabel(m_sources);
        label->setObjectName(QStringLiteral("Catalogue_Source_") + s.key);
        label->setTextFormat(Qt::RichText);
        label->setText(QStringLiteral("%1 <span style=\"color:%2\">%3</span> %4")
                           .arg(s.name.toHtmlEscaped(), QLatin1String(kHealth[health].colour),
                                u8(kHealth[health].text), last));
        QString tip = s.lastGoodMs > 0 ? u8("最后一次成功: %1 (北京时间)").arg(BeijingTimeText(s.lastGoodMs))
                                       : u8("尚无成功的更新");
        // The reason quotes what a server sent: escaped, so it shows as the
        // characters it is.
        if (!s.problem.isEmpty())
            tip = QStringLiteral("<qt>%1<br>%2</qt>").arg(tip.toHtmlEscaped(), s.problem.toHtmlEscaped());
        label->setToolTip(tip);
        m_sourcesLayout->addWidget(label);
    }
}

void CataloguePage::setDatabaseNotice(const CatalogueDatabaseNotice &notice)
{
    const QString text = notice.text();
    m_databaseNotice->setText(text);
    m_databaseNotice->setToolTip(notice.error.isEmpty() ? QString() : PlainTooltip(notice.error));
    m_databaseNotice->setVisible(!text.isEmpty());
    if (notice.action == CatalogueDatabaseNotice::Replaced && m_active) {
        m_reader->reopen();
        m_model->reopenDatabase();
        showCount();
        m_mapUpdate.start();
    }
}

void CataloguePage::showNote(const QString &text)
{
    m_note->setText(text);
}

void CataloguePage::addPanel(QWidget *panel)
{
    auto *outer = static_cast<QVBoxLayout *>(layout());
    // Above the sources' row, which stays last.
    outer->insertWidget(outer->count() - 1, panel);
}
