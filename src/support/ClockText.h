#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The clock's texts and the names made from the date and time.

// The local time as fourteen digits, yyyyMMddhhmmss.
QString FeatureCode();
QString FeatureCode(const QDateTime &when);

// The date as the desktop's short-date text with "-", "/" and " " removed.
QString DateFolderName(const QDate &date);

// The desktop's short date, a blank and its long time (without a time zone).
QString ClockText(const QDateTime &when);

// The desktop's short-date and long-time formats; tests pin their own.
void SetLocaleFormats(const QString &shortDate, const QString &longTime);
QString ShortDateFormat();
QString LongTimeFormat();
