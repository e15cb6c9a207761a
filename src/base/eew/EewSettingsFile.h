#pragma once

#include "base/eew/EewTypes.h"

#include <QString>
#include <QStringList>

// The early warnings' settings, section [eew] of catalogue.ini:
//   enabled            true/false                      (true)
//   alarm_min_degree   1..12                           (3)
//   alarm_distance_km  0..3000                         (200)
//   alarm_agencies     comma list of sc fj cenc cq cwa jma  (sc,fj,cenc,cq,cwa)
//   show_training      true/false                      (false)
// A missing key gives its default silently; a value out of range or not
// readable gives the default and one line in `log` naming the key.
EewSettings LoadEewSettings(const QString &iniPath, QStringList *log);
// Writes every value; false when the file cannot be written.
bool SaveEewSettings(const QString &iniPath, const EewSettings &settings);
