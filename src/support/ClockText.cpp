#include "support/ClockText.h"

#include <QLocale>
#include <QRegularExpression>

namespace {
struct LocaleFormats {
    QString shortDate;
    QString longTime;
};

LocaleFormats &pinnedFormats()
{
    static LocaleFormats formats;
    return formats;
}

// The locale's long time format carries a time-zone part ("t") that the
// clock text must not show.
QString withoutTimeZone(QString format)
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?\\s*"));
    return format.replace(zone, QStringLiteral(" ")).trimmed();
}
} // namespace

void SetLocaleFormats(const QString &shortDate, const QString &longTime)
{
    pinnedFormats() = {shortDate, longTime};
}

QString ShortDateFormat()
{
    if (!pinnedFormats().shortDate.isEmpty())
        return pinnedFormats().shortDate;
    static const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    return format;
}

QString LongTimeFormat()
{
    if (!pinnedFormats().longTime.isEmpty())
        return pinnedFormats().longTime;
    static const QString format = withoutTimeZone(QLocale::system().timeFormat(QLocale::LongFormat));
    return format;
}

QString FeatureCode(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyyMMddhhmmss"));
}

QString FeatureCode()
{
    return FeatureCode(QDateTime::currentDateTime());
}

QString DateFolderName(const QDate &date)
{
    QString text = QLocale::system().toString(date, ShortDateFormat());
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char('/'));
    text.remove(QLatin1Char(' '));
    return text;
}

QString ClockText(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), ShortDateFormat()) + QLatin1Char(' ')
        + locale.toString(when.time(), LongTimeFormat());
}
