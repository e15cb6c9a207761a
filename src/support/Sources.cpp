#include "support/Sources.h"

#include "support/AppDir.h"

#include <QFile>
#include <QHash>
#include <QSettings>

namespace {

struct Party {
    Source source;
    const char *key;
    const char *defaultHost;
    const char *defaultName;
};

// Real public hosts; the publisher's site is a placeholder of our own.
constexpr Party kParties[] = {
    {Source::Iris, "iris", "ds.iris.edu", ""},
    {Source::Usgs, "usgs", "earthquake.usgs.gov", ""},
    {Source::Emsc, "emsc", "www.emsc-csem.org", ""},
    {Source::Ceic, "ceic", "www.ceic.ac.cn", ""},
    {Source::CeicData, "ceicdata", "data.earthquake.cn", ""},
    {Source::SpaceWeather, "spaceweather", "www.spaceweather.gov.cn", ""},
    {Source::Tieba, "tieba", "tieba.baidu.com", ""},
    {Source::SinaVideo, "sinavideo", "video.sina.com.cn", ""},
    {Source::Publisher, "publisher", "www.vennomar.example", "Vennomar"},
    {Source::Partner1, "partner1", "www.cea.gov.cn", "中国地震局"},
    {Source::Partner2, "partner2", "www.cma.gov.cn", "中国气象局"},
    {Source::Partner3, "partner3", "www.cenc.ac.cn", "地震台网"},
};

const Party &party(Source source)
{
    for (const Party &p : kParties) {
        if (p.source == source)
            return p;
    }
    return kParties[0];
}

struct Settings {
    bool loaded = false;
    QHash<QString, QString> values;
};

Settings &settings()
{
    static Settings s;
    if (!s.loaded) {
        s.loaded = true;
        const QString path = AppPath(QStringLiteral("sources.ini"));
        if (QFile::exists(path)) {
            QSettings ini(path, QSettings::IniFormat);
            for (const QString &key : ini.allKeys())
                s.values.insert(key.toLower(), ini.value(key).toString().trimmed());
        }
    }
    return s;
}

QString setting(const QString &key, const char *fallback)
{
    const QString value = settings().values.value(key);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

} // namespace

QString SourceHost(Source source)
{
    const Party &p = party(source);
    return setting(QStringLiteral("hosts/") + QLatin1String(p.key), p.defaultHost);
}

QString PartnerName(Source source)
{
    const Party &p = party(source);
    return setting(QStringLiteral("names/") + QLatin1String(p.key), p.defaultName);
}

QString SourceBase(Source source)
{
    return QStringLiteral("http://") + SourceHost(source);
}

void ReloadSources()
{
    settings() = Settings();
}
