/*
 * Reads and writes the [eew] section of an INI file through QSettings. LoadEewSettings starts from
 * the EewSettings defaults and replaces a value only when its key is present and its text reads
 * and is in range. Otherwise it keeps the default and appends a line from refusedLine to the
 * optional log. SaveEewSettings writes all five keys and reports whether QSettings finished
 * without error.
 */
#include "base/eew/EewSettingsFile.h"

#include "base/eew/EewParsers.h"

#include <QSettings>

#include <cmath>

namespace {

QString refusedLine(const QString &key, const QString &value)
{
    // Only the first 40 characters of the rejected value are quoted, so one bad value yields one
    // short line.
    return QStringLiteral("[预警] 设置 eew/%1 的值无效 (%2)，已用默认值").arg(key, value.left(40));
}

// Accepts only true, false, 1 or 0, case-insensitive after trimming. "yes" is refused and logged;
// a missing key returns the fallback without a log line.
bool readBool(const QSettings &ini, const QString &key, bool fallback, QStringList *log)
{
    const QString path = QStringLiteral("eew/") + key;
    if (!ini.contains(path))
        return fallback;
    const QString v = ini.value(path).toString().trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0"))
        return false;
    if (log)
        log->append(refusedLine(key, v));
    return fallback;
}

// Bounds are inclusive. Text that is not a number, is NaN or infinity, or lies outside [low, high]
// gives the fallback and a log line.
double readNumber(const QSettings &ini, const QString &key, double fallback, double low, double high,
                  QStringList *log)
{
    const QString path = QStringLiteral("eew/") + key;
    if (!ini.contains(path))
        return fallback;
    const QString text = ini.value(path).toString().trimmed();
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok && std::isfinite(v) && v >= low && v <= high)
        return v;
    if (log)
        log->append(refusedLine(key, text));
    return fallback;
}

} // namespace

EewSettings LoadEewSettings(const QString &iniPath, QStringList *log)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    EewSettings s;
    s.enabled = readBool(ini, QStringLiteral("enabled"), s.enabled, log);
    const double degree = readNumber(ini, QStringLiteral("alarm_min_degree"), s.alarmMinDegree, 1, 12, log);
    // The degree must also be whole. 3.5 is within 1..12 but is refused here with its own line,
    // and the default is kept; an out-of-range value already came back as the whole default.
    if (degree != std::floor(degree)) {
        if (log)
            log->append(refusedLine(QStringLiteral("alarm_min_degree"), QString::number(degree)));
    } else {
        s.alarmMinDegree = int(degree);
    }
    s.alarmDistanceKm = readNumber(ini, QStringLiteral("alarm_distance_km"), s.alarmDistanceKm, 0, 3000, log);
    s.showTraining = readBool(ini, QStringLiteral("show_training"), s.showTraining, log);

    const QString agenciesKey = QStringLiteral("eew/alarm_agencies");
    // One unknown agency refuses the whole list and keeps the default. Empty items are skipped and
    // duplicates dropped, so "sc, ,SC,fj" gives sc,fj. A present but empty value gives an empty
    // list.
    if (ini.contains(agenciesKey)) {
        // QSettings reads "a,b" as a list and "a" as a string.
        const QVariant v = ini.value(agenciesKey);
        const QStringList raw = v.typeId() == QMetaType::QStringList ? v.toStringList()
                                                                      : v.toString().split(QLatin1Char(','));
        QStringList agencies;
        bool ok = true;
        for (const QString &item : raw) {
            const QString a = item.trimmed().toLower();
            if (a.isEmpty())
                continue;
            if (!EewAgencies().contains(a)) {
                ok = false;
                break;
            }
            if (!agencies.contains(a))
                agencies << a;
        }
        if (ok) {
            s.alarmAgencies = agencies;
        } else if (log) {
            log->append(refusedLine(QStringLiteral("alarm_agencies"), raw.join(QLatin1Char(','))));
        }
    }
    return s;
}

bool SaveEewSettings(const QString &iniPath, const EewSettings &settings)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setValue(QStringLiteral("eew/enabled"), settings.enabled);
    ini.setValue(QStringLiteral("eew/alarm_min_degree"), settings.alarmMinDegree);
    ini.setValue(QStringLiteral("eew/alarm_distance_km"), settings.alarmDistanceKm);
    // Written as a single comma-joined string, which LoadEewSettings splits again.
    ini.setValue(QStringLiteral("eew/alarm_agencies"), settings.alarmAgencies.join(QLatin1Char(',')));
    ini.setValue(QStringLiteral("eew/show_training"), settings.showTraining);
    // sync flushes before status is read, so a failed write returns false.
    ini.sync();
    return ini.status() == QSettings::NoError;
}
