/*
 * Turns one answer of a source into stored reports and alarm notices, all inside one database
 * transaction. The feed's parser reads the bytes, the store takes each report and names its event,
 * and each changed event is then judged against settings loaded fresh from the file. Any failure
 * in the store rolls the whole answer back, so changed and alarms are filled only after a commit.
 * m_answered and m_logged last for the whole run across calls.
 */
#include "base/catalogue/ReportIngest.h"

#include "base/catalogue/CatalogueFeeds.h"
#include "base/catalogue/CatalogueSettings.h"
#include "base/catalogue/CatalogueStore.h"

ReportIngest::ReportIngest(const QString &databasePath)
    : m_path(databasePath)
{
}

ReportIngest::~ReportIngest() = default;

bool ReportIngest::open()
{
    // The store is kept only when it opens. Its error text is copied first because reset destroys
    // it, so error() can still answer afterwards.
    m_store = std::make_unique<CatalogueStore>(m_path);
    if (m_store->open())
        return true;
    m_openError = m_store->error();
    m_store.reset();
    return false;
}

QString ReportIngest::error() const
{
    return m_store ? m_store->error() : m_openError;
}

IngestOutcome ReportIngest::ingest(const QString &key, const QByteArray &bytes, const ParseContext &context)
{
    IngestOutcome out;
    out.key = key;
    const CatalogueFeed *feed = FindCatalogueFeed(key);
    // An unknown key or an unopened store returns good false with an empty log.
    if (!feed || !m_store)
        return out;
    const ParsedFeed parsed = feed->parser(bytes, context);
    for (const QString &line : parsed.rejected) {
        // A broken item stays broken in every answer until the source drops
        // it: one line for it per run is enough.
        if (!m_logged.contains(line)) {
            m_logged.insert(line);
            out.log.append(line);
        }
    }
    // A refused answer counts as not answered, but its rejection lines are still logged.
    if (parsed.refused)
        return out;
    out.good = true;
    out.reports = int(parsed.reports.size());
    // first is true only for the first answer of this key that was not refused in this run.
    const bool first = !m_answered.contains(key);
    m_answered.insert(key);

    const CatalogueSettings settings = CatalogueSettings::load();
    const qint64 now = context.nowMs;
    bool ok = m_store->begin() && m_store->preload(parsed.reports);
    QList<qint64> changed;
    QSet<qint64> seen;
    for (const FeedReport &r : parsed.reports) {
        if (!ok)
            break;
        const CatalogueStore::Stored s = m_store->store(r, now);
        // An event id of 0 means the store failed. seen makes each event appear once in changed,
        // in the order it was first touched, even when several reports in the answer hit it.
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
        const AlarmRule rule = MatchingRule(AlarmSubject{e->mag, e->lat, e->lon, e->inChina}, settings);
        if (!ShouldAlarm(rule, e->mag, e->alarmedRule, e->alarmedMag, settings))
            continue;
        // The event is marked as alarmed before the flood check, so an old quake is never
        // announced later. Example: on the first answer, a quake 2 h old is marked only, while one
        // 10 min old is announced.
        ok = m_store->setAlarmed(id, rule, e->mag);
        // Quakes the source already knew before we asked it first are taken
        // as seen: they are marked, not announced.
        if (first && e->timeMs < now - kNoFloodAgeMs)
            continue;
        AlarmNotice n;
        n.eventId = id;
        n.mag = e->mag;
        n.place = e->placeZh.isEmpty() ? e->place : e->placeZh;
        n.timeMs = e->timeMs;
        n.rule = rule;
        // Without a home, distanceKm keeps its NaN default.
        if (settings.home)
            n.distanceKm = DistanceKm(*settings.home, GeoPoint{e->lat, e->lon});
        alarms.append(n);
    }
    // A failed commit also rolls back and turns good to false, while reports keeps the count that
    // was read.
    if (ok && m_store->commit()) {
        out.changed = changed;
        out.alarms = alarms;
    } else {
        m_store->rollback();
        out.good = false;
        out.log.append(QStringLiteral("[目录] 数据库写入失败: ") + m_store->error());
    }
    return out;
}
