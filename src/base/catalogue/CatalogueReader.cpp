/*
 * Answers the catalogue sheet's slow questions away from the window's thread: how many events a
 * filter shows, their ids in a chosen order, and the strongest ones inside a map view.
 * CatalogueReader numbers each question in a counter of its kind and queues a CatalogueReadRequest
 * to CatalogueReaderWorker. The worker lives on a thread that the first question starts and owns
 * its own SQLite connection. Both objects hold the same CatalogueReaderGenerations, so the worker
 * skips questions a newer one has overtaken, and the reader drops late answers. The SQL comes from
 * CatalogueQuery's helpers, with NearHomeKeeps finishing near-home filters row by row.
 */
#include "base/catalogue/CatalogueReader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// How the reader names itself in its warnings.
constexpr char kWho[] = "Catalogue reader";

// The columns the map's events are read with, in this order.
// How much nicer than the window's thread the reader runs: it still gets
// its share on a busy machine, after the window's.
constexpr int kReaderNiceness = 10;

// Read by position: mapEvent takes all seven, and the near-home tests in map take 1 and 2 as lat
// and lon.
constexpr const char *kMapColumns = "id, lat, lon, mag, time_ms, place, place_zh";

// One marker for the page: the Chinese place where the row has one, the other place otherwise, and
// the time as Beijing text rather than milliseconds.
QJsonObject mapEvent(const QSqlQuery &q)
{
    const QString placeZh = q.value(6).toString();
    return QJsonObject{
        {QStringLiteral("id"), q.value(0).toLongLong()},
        {QStringLiteral("lat"), q.value(1).toDouble()},
        {QStringLiteral("lon"), q.value(2).toDouble()},
        {QStringLiteral("mag"), q.value(3).toDouble()},
        {QStringLiteral("timeText"), BeijingTimeText(q.value(4).toLongLong())},
        {QStringLiteral("place"), placeZh.isEmpty() ? q.value(5).toString() : placeZh},
    };
}

} // namespace

CatalogueReader::CatalogueReader(QObject *parent)
    : QObject(parent)
    , m_latest(std::make_shared<CatalogueReaderGenerations>())
{
    // Registered so requests and answers can travel as values through the queued calls and signals
    // between the threads.
    qRegisterMetaType<CatalogueMapAnswer>();
    qRegisterMetaType<CatalogueReadRequest>();
}

CatalogueReader::~CatalogueReader()
{
    // No question was ever asked, so there is no thread or worker to stop.
    if (!m_thread)
        return;
    // The connection is closed on the thread that opened it.
    QMetaObject::invokeMethod(m_worker, &CatalogueReaderWorker::close, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // The worker has no parent; it is deleted here only after wait(), once its thread no longer
    // runs it.
    delete m_worker;
}

void CatalogueReader::start()
{
    // Every question calls this, so only the first one starts the thread.
    if (m_thread)
        return;
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("catalogue-reader"));
    // The worker shares the generation counters, which lets it see newer questions while older
    // ones still wait in its queue.
    m_worker = new CatalogueReaderWorker(m_latest);
    m_worker->moveToThread(m_thread);
    // The worker lives on the other thread, so these signals arrive queued on this object's
    // thread.
    connect(m_worker, &CatalogueReaderWorker::countDone, this, &CatalogueReader::onCount);
    connect(m_worker, &CatalogueReaderWorker::mapDone, this, &CatalogueReader::onMap);
    connect(m_worker, &CatalogueReaderWorker::orderDone, this, &CatalogueReader::onOrder);
    // started is emitted on the new thread before its event loop runs any queued question, so the
    // priority is lowered before the first query.
    connect(m_thread, &QThread::started, m_worker, &CatalogueReaderWorker::yieldToWindow);
    m_thread->start();
}

void CatalogueReader::setDatabasePath(const QString &path)
{
    // Copied into each request; the worker closes and reopens when a request's path differs from
    // the one it holds.
    m_path = path;
}

void CatalogueReader::reopen()
{
    // A changed epoch makes the worker close and open the file again even though the path is the
    // same.
    ++m_openEpoch;
}

CatalogueReadRequest CatalogueReader::request(std::atomic<quint64> &latest, const CatalogueFilter &filter,
                                              qint64 nowMs)
{
    start();
    CatalogueReadRequest request;
    // Asking anew makes every earlier question of the kind stale.
    request.generation = latest.load() + 1;
    latest.store(request.generation);
    request.path = m_path;
    request.openEpoch = m_openEpoch;
    request.filter = filter;
    request.nowMs = nowMs;
    return request;
}

void CatalogueReader::send(void (CatalogueReaderWorker::*work)(const CatalogueReadRequest &),
                           const CatalogueReadRequest &request)
{
    CatalogueReaderWorker *worker = m_worker;
    // The pointer and the request are copied into the lambda; with m_worker as its context it runs
    // in the worker thread's event loop.
    QMetaObject::invokeMethod(m_worker, [worker, work, request] { (worker->*work)(request); }, Qt::QueuedConnection);
}

quint64 CatalogueReader::askCount(const CatalogueFilter &filter, qint64 nowMs)
{
    const CatalogueReadRequest r = request(m_latest->count, filter, nowMs);
    send(&CatalogueReaderWorker::count, r);
    return r.generation;
}

quint64 CatalogueReader::askMap(const CatalogueFilter &filter, qint64 nowMs, const MapBounds &view, int limit,
                                qint64 alsoId)
{
    CatalogueReadRequest r = request(m_latest->map, filter, nowMs);
    r.view = view;
    r.limit = limit;
    r.alsoId = alsoId;
    send(&CatalogueReaderWorker::map, r);
    return r.generation;
}

quint64 CatalogueReader::askOrder(const CatalogueFilter &filter, qint64 nowMs, CatalogueOrder order, bool ascending)
{
    CatalogueReadRequest r = request(m_latest->order, filter, nowMs);
    r.order = order;
    r.ascending = ascending;
    send(&CatalogueReaderWorker::order, r);
    return r.generation;
}

void CatalogueReader::onOrder(quint64 generation, const QList<qint64> &ids)
{
    // A last check on this thread: an answer computed before a newer question was asked still
    // arrives here, and is dropped.
    if (generation == m_latest->order.load())
        Q_EMIT orderRead(generation, ids);
}

void CatalogueReader::onCount(quint64 generation, int count)
{
    if (generation == m_latest->count.load())
        Q_EMIT countRead(generation, count);
}

void CatalogueReader::onMap(const CatalogueMapAnswer &answer)
{
    if (answer.generation == m_latest->map.load())
        Q_EMIT mapRead(answer);
}

CatalogueReaderWorker::CatalogueReaderWorker(std::shared_ptr<CatalogueReaderGenerations> latest)
    : m_latest(std::move(latest))
    , m_connection(QStringLiteral("catalogue-reader-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

CatalogueReaderWorker::~CatalogueReaderWorker()
{
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

void CatalogueReaderWorker::yieldToWindow()
{
    // On two busy cores a long query would take the window's thread's turn:
    // this thread is the nicer one. A thread's niceness is its own on Linux.
    if (setpriority(PRIO_PROCESS, id_t(gettid()), kReaderNiceness) != 0)
        qWarning("Catalogue reader: cannot lower the thread's priority");
}

void CatalogueReaderWorker::close()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool CatalogueReaderWorker::open(const CatalogueReadRequest &request)
{
    // m_openEpoch starts at -1, so the first request always takes this branch; later requests take
    // it only when the reader's path or epoch has moved on.
    if (request.path != m_path || request.openEpoch != m_openEpoch) {
        close();
        m_path = request.path;
        m_openEpoch = request.openEpoch;
    }
    // Returns at once while the connection is still open; an empty or missing path gives false,
    // and the question is answered empty.
    return OpenCatalogueForReading(m_connection, m_path, kWho);
}

void CatalogueReaderWorker::count(const CatalogueReadRequest &request)
{
    // A newer question is waiting: this answer would be dropped anyway.
    if (request.generation != m_latest->count.load())
        return;
    // Stays 0 when the filter shows nothing, the file cannot be opened or the query fails; an
    // answer is sent either way.
    int count = 0;
    const CatalogueWhere w = CatalogueFilterWhere(request.filter, request.nowMs);
    if (!w.none && open(request)) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        // COUNT(*) would count the whole box around home, so each row's lat and lon are fetched
        // and only those within the radius are counted.
        if (w.nearHome) {
            if (RunCatalogueQuery(q, QStringLiteral("SELECT lat, lon FROM events WHERE ") + w.sql, w.binds, kWho)) {
                while (q.next()) {
                    if (NearHomeKeeps(request.filter, q.value(0).toDouble(), q.value(1).toDouble()))
                        ++count;
                }
            }
        } else if (RunCatalogueQuery(q, QStringLiteral("SELECT COUNT(*) FROM events WHERE ") + w.sql, w.binds, kWho) && q.next()) {
            count = q.value(0).toInt();
        }
    }
    Q_EMIT countDone(request.generation, count);
}

void CatalogueReaderWorker::order(const CatalogueReadRequest &request)
{
    if (request.generation != m_latest->order.load())
        return;
    QList<qint64> ids;
    const CatalogueWhere w = CatalogueFilterWhere(request.filter, request.nowMs);
    if (!w.none && open(request)) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        // lat and lon come along for the near-home test; the ids keep the order given by ORDER BY.
        if (RunCatalogueQuery(q,
                QStringLiteral("SELECT id, lat, lon FROM events WHERE %1 ORDER BY %2")
                    .arg(w.sql, CatalogueOrderBy(request.order, request.ascending, request.filter.home)),
                w.binds, kWho)) {
            while (q.next()) {
                if (!w.nearHome || NearHomeKeeps(request.filter, q.value(1).toDouble(), q.value(2).toDouble()))
                    ids.append(q.value(0).toLongLong());
            }
        }
    }
    // Checked again, because a newer question may have overtaken this one during a long query.
    if (request.generation == m_latest->order.load())
        Q_EMIT orderDone(request.generation, ids);
}

void CatalogueReaderWorker::map(const CatalogueReadRequest &request)
{
    if (request.generation != m_latest->map.load())
        return;
    CatalogueMapAnswer answer;
    answer.generation = request.generation;
    QJsonArray list;
    const CatalogueWhere filtered = CatalogueFilterWhere(request.filter, request.nowMs);
    // A limit of 0 or less, like a filter that shows nothing, gives the empty list "[]".
    if (!filtered.none && request.limit > 0 && open(request)) {
        // A copy, so `filtered` stays free of the view terms for the selected event's query below.
        CatalogueWhere w = filtered;
        AddViewTerms(w, request.view);
        QString sql = QStringLiteral("SELECT %1 FROM events WHERE %2 ORDER BY mag DESC, time_ms DESC, id ASC")
                          .arg(QLatin1String(kMapColumns), w.sql);
        // Near home the box holds more than the circle: the rows are tested
        // one by one until enough are kept.
        if (!w.nearHome) {
            sql += QStringLiteral(" LIMIT :limit");
            w.binds.insert(QStringLiteral(":limit"), request.limit);
        }
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        bool hasAlso = false;
        if (RunCatalogueQuery(q, sql, w.binds, kWho)) {
            // Example: with a limit of 200 near home, the box query has no LIMIT; rows failing
            // NearHomeKeeps are skipped, and reading stops at the 200th row kept.
            while (answer.ids.size() < request.limit && q.next()) {
                if (w.nearHome && !NearHomeKeeps(request.filter, q.value(1).toDouble(), q.value(2).toDouble()))
                    continue;
                const qint64 id = q.value(0).toLongLong();
                // Records whether the selected event is already among the kept rows, so it is
                // neither fetched nor listed twice.
                hasAlso = hasAlso || id == request.alsoId;
                answer.ids.append(id);
                list.append(mapEvent(q));
            }
        }
        // Ends the first statement before a second one runs on the same connection.
        q.finish();
        // The selected event stays on the map wherever the view is, while
        // the filter shows it.
        if (request.alsoId > 0 && !hasAlso) {
            // Only the filter's terms, not the view's, so the selected event is found wherever the
            // map looks; with it, the list may hold limit + 1 entries.
            CatalogueWhere one = filtered;
            one.sql += QStringLiteral(" AND id = :also");
            one.binds.insert(QStringLiteral(":also"), request.alsoId);
            QSqlQuery also(QSqlDatabase::database(m_connection, false));
            if (RunCatalogueQuery(also,
                                  QStringLiteral("SELECT %1 FROM events WHERE %2").arg(QLatin1String(kMapColumns), one.sql),
                                  one.binds, kWho)
                && also.next()
                && (!one.nearHome || NearHomeKeeps(request.filter, also.value(1).toDouble(), also.value(2).toDouble()))) {
                answer.ids.append(request.alsoId);
                list.append(mapEvent(also));
            }
        }
    }
    // Compact JSON of the list, whether or not it is empty; ids hold the same events in the same
    // order.
    answer.json = QJsonDocument(list).toJson(QJsonDocument::Compact);
    if (request.generation == m_latest->map.load())
        Q_EMIT mapDone(answer);
}
