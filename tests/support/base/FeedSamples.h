#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Answers of the catalogue's feeds in their documented formats, made from a
// few values, for the tests and the benchmarks.
struct SampleQuake {
    QString id;
    qint64 timeMs = 0;        // UTC ms
    double lat = 0;
    double lon = 0;
    double mag = 0;
    QString place = QStringLiteral("Somewhere");
    QString status = QStringLiteral("automatic");
    qint64 updatedMs = 0;     // 0: the origin time
};

// GeoJSON summary feed.
QByteArray UsgsSummary(const QList<SampleQuake> &quakes);
// FDSN event service, format=json.
QByteArray EmscFdsn(const QList<SampleQuake> &quakes);
// One push message ("create" or "update").
QByteArray EmscPushMessage(const QString &action, const SampleQuake &quake);
// Quick-report search answer: numbers as strings, Beijing time, a markup
// field that is not JSON.
QByteArray CencSpeedSearch(const QList<SampleQuake> &quakes);
