#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

// One earthquake as the stand-in's sources report it. Times are Beijing time
// (UTC+8), as the quick-report site shows them.
struct Quake {
    QString id;          // "CC" + time digits, as in the detail links
    QDateTime time;      // UTC
    double latitude = 0;
    double longitude = 0;
    int depthKm = 0;
    double magnitude = 0;
    QString place;       // Chinese place name
    QString town;        // English town nearby, "Luding, China"
    QString region;      // Flynn region, "SICHUAN, CHINA"
    bool domestic = false;

    QString beijingTime() const;  // "yyyy-MM-dd HH:mm:ss"
};

// The earthquakes every stand-in source draws from: a week of past events,
// and a new one whenever some source moves on to its next version, so that a
// new quake shows up everywhere, as it would in the world.
class Catalogue
{
public:
    Catalogue();

    // Adds a quake that happens now and returns it.
    Quake addNew();
    // All quakes, newest first.
    QList<Quake> snapshot() const;
    // The quake with that id, or one with an empty id.
    Quake find(const QString &id) const;

private:
    Quake make(const QDateTime &time);

    mutable QMutex m_mutex;
    QList<Quake> m_quakes;   // newest first
    quint32 m_seed = 1;
};
