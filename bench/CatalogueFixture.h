#pragma once

// The benchmarks' catalogue file: N events over the last 30 days, as the
// store writes them.
#include "base/catalogue/CatalogueSchema.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <algorithm>
#include <vector>

// Events anywhere between 70 S and 70 N, a quarter in China, places of
// realistic length; ids grow with time. Leaves the connection "make" behind.
inline bool makeDatabase(const QString &path, int events)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
    db.setDatabaseName(path);
    if (!db.open())
        return false;
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        for (const char *statement : kCatalogueSchema)
            q.exec(QLatin1String(statement));
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO events(id, time_ms, lat, lon, depth_km, mag, mag_type, place, place_zh, url,"
                                 " in_china, sources, first_seen_ms) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        QRandomGenerator random(42);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 span = 30LL * 24 * 3600 * 1000 - 10 * 60000;
        // Ids grow with time, as events are stored when they happen.
        std::vector<qint64> times;
        for (int i = 0; i < events; ++i)
            times.push_back(now - qint64(random.generateDouble() * double(span)));
        std::sort(times.begin(), times.end());
        for (int i = 0; i < events; ++i) {
            const bool china = random.bounded(4) == 0;
            const qint64 t = times[std::size_t(i)];
            q.addBindValue(i + 1);
            q.addBindValue(t);
            q.addBindValue(random.generateDouble() * 140 - 70);
            q.addBindValue(random.generateDouble() * 360 - 180);
            q.addBindValue(random.bounded(600));
            q.addBindValue(2.5 + random.bounded(50) / 10.0);
            q.addBindValue(QStringLiteral("mb"));
            q.addBindValue(QStringLiteral("%1 km SSW of Somewhere Town, Some Region").arg(i % 97));
            q.addBindValue(china ? QStringLiteral("四川甘孜州泸定县第%1号").arg(i % 31) : QString());
            q.addBindValue(QStringLiteral("https://earthquake.example.org/earthquakes/eventpage/us7000%1").arg(i));
            q.addBindValue(china ? 1 : 0);
            q.addBindValue(china ? QStringLiteral("CENC,EMSC,USGS") : QStringLiteral("EMSC,USGS"));
            q.addBindValue(t);
            if (!q.exec())
                return false;
        }
        db.commit();
    }
    db.close();
    return true;
}

// The same, without the connection.
inline bool MakeCatalogueFile(const QString &path, int events)
{
    const bool ok = makeDatabase(path, events);
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    return ok;
}
