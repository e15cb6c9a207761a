#include "base/catalogue/ReportIngest.h"

#include "base/catalogue/CatalogueFeeds.h"
#include "base/catalogue/CatalogueStore.h"

#include <QDateTime>
#include <QFile>

#include <limits>

namespace {
// Events a step of the names' migration rewrites.
constexpr int kNamesPerStep = 500;
} // namespace

QString CatalogueDatabaseNotice::text() const
{
    switch (action) {
    case Opened:
        break;
    case Replaced:
        return QStringLiteral("地震目录数据库 %1 已损坏, 原文件保留为 %2, 已新建数据库重新收集地震目录.")
            .arg(path, keptAs);
    case Unavailable:
        return QStringLiteral("无法打开地震目录数据库 %1 (%2), 地震目录不再保存.").arg(path, error);
    }
    return {};
}

ReportIngest::ReportIngest(const QString &databasePath, const CatalogueSettings &settings)
    : m_path(databasePath), m_settings(settings)
{
    m_notice.path = databasePath;
}

ReportIngest::~ReportIngest() = default;

bool ReportIngest::openStore(const QString &path)
{
    m_store = std::make_unique<CatalogueStore>(path);
    if (m_store->open())
        return true;
    m_openError = m_store->error();
    return false;
}

bool ReportIngest::open()
{
    if (openStore(m_path))
        return true;
    const bool broken = m_store->broken();
    m_store.reset();
    m_notice.error = m_openError;
    if (!broken) {
        m_notice.action = CatalogueDatabaseNotice::Unavailable;
        return false;
    }
    // The broken file stays as it is, for the user to look at or mend: it is
    // moved aside with its journal files, and a new database takes its place.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString kept = m_path + QStringLiteral(".broken-") + stamp;
    bool moved = QFile::rename(m_path, kept);
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = m_path + QLatin1String(suffix);
        if (moved && QFile::exists(side))
            moved = QFile::rename(side, kept + QLatin1String(suffix));
    }
    if (moved && openStore(m_path)) {
        m_notice.action = CatalogueDatabaseNotice::Replaced;
        m_notice.keptAs = kept;
        return true;
    }
    m_store.reset();
    m_notice.action = CatalogueDatabaseNotice::Unavailable;
    return false;
}

QString ReportIngest::error() const
{
    return m_store && !m_store->error().isEmpty() ? m_store->error() : m_openError;
}

IngestOutcome ReportIngest::read(const QString &key, const QByteArray &bytes, const ParseContext &context,
                                 Answer *answer)
{
    IngestOutcome out;
    out.key = key;
    const CatalogueFeed *feed = FindCatalogueFeed(key);
    if (!feed || !m_store)
        return out;
    ParsedFeed parsed = feed->parser(bytes, context);
    for (const QString &line : parsed.rejected) {
        // A broken item stays broken in every answer until the source drops
        // it: one line for it per run is enough.
        if (!m_logged.contains(line)) {
            m_logged.insert(line);
            out.log.append(line);
        }
    }
    if (parsed.refused)
        return out;
    out.good = true;
    out.reports = int(parsed.reports.size());
    answer->key = key;
    answer->reports = std::move(parsed.reports);
    answer->next = 0;
    answer->nowMs = context.nowMs;
    answer->failed = false;
    ++m_openAnswers;
    if (answer->done())
        answerFinished();
    return out;
}

void ReportIngest::answerFinished()
{
    // What the store read for the answer is of no use after it.
    if (--m_openAnswers <= 0) {
        m_openAnswers = 0;
        if (m_store)
            m_store->dropCache();
    }
}

IngestOutcome ReportIngest::storePart(Answer &answer, int maxReports)
{
    IngestOutcome out;
    out.key = answer.key;
    if (answer.done() || !m_store)
        return out;
    const qint64 now = answer.nowMs;
    const int from = answer.next;
    const int to = int(std::min<qint64>(answer.reports.size(), qint64(from) + std::max(1, maxReports)));
    const QList<FeedReport> part = answer.reports.mid(from, to - from);
    out.reports = int(part.size());

    bool ok = m_store->begin() && m_store->preload(part);
    QList<qint64> changed;
    QSet<qint64> seen;
    for (const FeedReport &r : part) {
        if (!ok)
            break;
        const CatalogueStore::Stored s = m_store->store(r, now);
        if (s.eventId == 0) {
            ok = false;
        } else if (s.changed && !seen.contains(s.eventId)) {
            seen.insert(s.eventId);
            changed.append(s.eventId);
        }
    }
    QList<AlarmNotice> alarms;
    for (qint64 id : changed) {
        if (!ok)
            break;
        const EventRow *e = m_store->batchEvent(id);
        if (!e) {
            ok = false;
            break;
        }
        const AlarmRule rule = MatchingRule(AlarmSubject{e->mag, e->lat, e->lon, e->inChina}, m_settings);
        if (!ShouldAlarm(rule, e->mag, e->alarmedRule, e->alarmedMag, now - e->timeMs, m_settings))
            continue;
        ok = m_store->setAlarmed(id, rule, e->mag);
        AlarmNotice n;
        n.eventId = id;
        n.mag = e->mag;
        n.place = e->shownPlace();
        n.timeMs = e->timeMs;
        n.rule = rule;
        if (m_settings.home)
            n.distanceKm = DistanceKm(*m_settings.home, GeoPoint{e->lat, e->lon});
        alarms.append(n);
    }
    if (ok && m_store->commit()) {
        out.good = true;
        out.changed = changed;
        out.alarms = alarms;
        answer.next = to;
        m_writeFailing = false;
    } else {
        m_store->rollback();
        out.writeFailed = true;
        answer.failed = true;
        // A locked or full disk fails every write for a while: told once.
        if (!m_writeFailing)
            out.log.append(QStringLiteral("[目录] 数据库写入失败: ") + m_store->error());
        m_writeFailing = true;
    }
    if (answer.done())
        answerFinished();
    return out;
}

IngestOutcome ReportIngest::ingest(const QString &key, const QByteArray &bytes, const ParseContext &context)
{
    Answer answer;
    IngestOutcome out = read(key, bytes, context, &answer);
    if (!out.good || answer.done())
        return out;
    const IngestOutcome stored = storePart(answer, std::numeric_limits<int>::max());
    out.good = stored.good;
    out.writeFailed = stored.writeFailed;
    out.changed = stored.changed;
    out.alarms = stored.alarms;
    out.log += stored.log;
    return out;
}

bool ReportIngest::namesPending() const
{
    return m_store && m_store->namesPending();
}

bool ReportIngest::fillNames()
{
    return m_store && m_store->fillNames(kNamesPerStep);
}
