#pragma once

#include "base/catalogue/CatalogueQuery.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;
class CatalogueReaderWorker;
struct CatalogueReadRequest;

// The latest question of each kind, read by both threads.
struct CatalogueReaderGenerations {
    std::atomic<quint64> count{0};
    std::atomic<quint64> map{0};
    std::atomic<quint64> order{0};
};

// What the map is sent for one view: the strongest events of the filter
// inside it, strongest first.
struct CatalogueMapAnswer {
    quint64 generation = 0;
    // [{"id", "lat", "lon", "mag", "timeText", "place"}, ...], compact JSON,
    // ready to be a script's literal.
    QByteArray json;
    QList<qint64> ids;
};
Q_DECLARE_METATYPE(CatalogueMapAnswer)

// The catalogue sheet's heavy queries, on a thread of its own with its own
// connection to the database: how many events the filter shows, and which of
// them the map draws. Each question gets a generation number; only the answer
// to the latest question of its kind is handed on (an older one is skipped
// before it runs when a newer one waits, and dropped when it arrives late).
// Answers come back as values in queued signals.
//
// The thread starts with the first question.
class CatalogueReader : public QObject
{
    Q_OBJECT

public:
    explicit CatalogueReader(QObject *parent = nullptr);
    ~CatalogueReader() override;

    // The database file; it is opened at the next question (nothing is
    // answered while it does not exist: the writer makes it).
    void setDatabasePath(const QString &path);
    QString databasePath() const { return m_path; }
    // Opens the file again at the next question (after it was replaced).
    void reopen();

    // How many events `filter` shows at `nowMs`: countRead.
    quint64 askCount(const CatalogueFilter &filter, qint64 nowMs);
    // The strongest `limit` events of `filter` inside `view`, and the event
    // `alsoId` wherever it lies when the filter shows it (the selected one):
    // mapRead.
    quint64 askMap(const CatalogueFilter &filter, qint64 nowMs, const MapBounds &view, int limit, qint64 alsoId = 0);

    // The ids of every event `filter` shows, in `order`: orderRead.
    quint64 askOrder(const CatalogueFilter &filter, qint64 nowMs, CatalogueOrder order, bool ascending);

    quint64 latestCount() const { return m_latest->count.load(); }
    quint64 latestMap() const { return m_latest->map.load(); }

Q_SIGNALS:
    void countRead(quint64 generation, int count);
    void mapRead(const CatalogueMapAnswer &answer);
    void orderRead(quint64 generation, const QList<qint64> &ids);

private:
    void start();
    // A question of one kind, numbered after the last of that kind.
    CatalogueReadRequest request(std::atomic<quint64> &latest, const CatalogueFilter &filter, qint64 nowMs);
    void send(void (CatalogueReaderWorker::*work)(const CatalogueReadRequest &), const CatalogueReadRequest &request);
    void onCount(quint64 generation, int count);
    void onMap(const CatalogueMapAnswer &answer);
    void onOrder(quint64 generation, const QList<qint64> &ids);

    std::shared_ptr<CatalogueReaderGenerations> m_latest;
    QString m_path;
    int m_openEpoch = 0;
    QThread *m_thread = nullptr;
    CatalogueReaderWorker *m_worker = nullptr;
};

// One question to the reader's thread (internal to the reader; declared here
// for the queued calls).
struct CatalogueReadRequest {
    quint64 generation = 0;
    QString path;
    int openEpoch = 0;
    CatalogueFilter filter;
    qint64 nowMs = 0;
    MapBounds view;
    int limit = 0;
    qint64 alsoId = 0;
    CatalogueOrder order = CatalogueOrder::Time;
    bool ascending = false;
};
Q_DECLARE_METATYPE(CatalogueReadRequest)

// Lives on the reader's thread; owns the connection.
class CatalogueReaderWorker : public QObject
{
    Q_OBJECT

public:
    explicit CatalogueReaderWorker(std::shared_ptr<CatalogueReaderGenerations> latest);
    ~CatalogueReaderWorker() override;

public Q_SLOTS:
    void count(const CatalogueReadRequest &request);
    void map(const CatalogueReadRequest &request);
    void order(const CatalogueReadRequest &request);
    void close();
    // Runs first on the reader's thread.
    void yieldToWindow();

Q_SIGNALS:
    void countDone(quint64 generation, int count);
    void mapDone(const CatalogueMapAnswer &answer);
    void orderDone(quint64 generation, const QList<qint64> &ids);

private:
    bool open(const CatalogueReadRequest &request);

    std::shared_ptr<CatalogueReaderGenerations> m_latest;
    QString m_connection;
    QString m_path;
    int m_openEpoch = -1;
};
