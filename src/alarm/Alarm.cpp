#include "alarm/Alarm.h"

QString AlarmSourceKey(AlarmSource source)
{
    switch (source) {
    case AlarmSource::Station1:
        return QStringLiteral("station1");
    case AlarmSource::Station2:
        return QStringLiteral("station2");
    case AlarmSource::Station3:
        return QStringLiteral("station3");
    case AlarmSource::QuickReport:
        return QStringLiteral("quickreport");
    case AlarmSource::Catalogue:
        return QStringLiteral("catalogue");
    case AlarmSource::EarlyWarning:
        return QStringLiteral("eew");
    }
    return QString();
}

QString Alarm::replaceKey() const
{
    return AlarmSourceKey(source);
}
