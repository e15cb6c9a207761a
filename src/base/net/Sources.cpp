/*
 * Maps each Source to a host or base URL. The compiled-in table gives every source a settings key,
 * a default host and a default name. A cache of sources.ini, filled on the first lookup, can
 * override them. SourceHost and PartnerName read "hosts/<key>" and "names/<key>" from that cache,
 * and SourceBase and FeedBase build their URLs from SourceHost. ReloadSources empties the cache,
 * so the next lookup reads the file again.
 */
#include "base/net/Sources.h"

#include "base/net/AppDir.h"

#include <QFile>
#include <QHash>
#include <QSettings>
#include <QUrl>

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
    {Source::Publisher, "publisher", "www.quorvane.example", "Vennomar"},
    {Source::Partner1, "partner1", "www.cea.gov.cn", "中国地震局"},
    {Source::Partner2, "partner2", "www.cma.gov.cn", "中国气象局"},
    {Source::Partner3, "partner3", "www.cenc.ac.cn", "地震台网"},
    {Source::UsgsFeed, "usgsfeed", "https://earthquake.usgs.gov", ""},
    {Source::EmscFeed, "emscfeed", "https://www.seismicportal.eu", ""},
    {Source::EmscPush, "emscpush", "wss://www.seismicportal.eu", ""},
    {Source::CencFeed, "cencfeed", "https://www.ceic.ac.cn", ""},
    {Source::EewFeed, "eewfeed", "https://api.wolfx.jp", ""},
    {Source::EewPush, "eewpush", "wss://ws-api.wolfx.jp", ""},
};

// Linear search of the table; a source without a row gets the first row.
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
    // The flag is set before the file is read, so a missing file is not looked for again until
    // ReloadSources. QSettings lists a key of the [hosts] section as "hosts/iris"; keys are
    // lowercased and values trimmed so lookups match whatever case the file uses.
    if (!s.loaded) {
        s.loaded = true;
        const QString path = ConfigReadPath(QStringLiteral("sources.ini"));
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
    // A key that is absent, or whose trimmed value is empty, falls back to the compiled-in
    // default.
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

QString FeedBase(Source source)
{
    const Party &p = party(source);
    const QString fallback = QString::fromUtf8(p.defaultHost);
    const bool push = fallback.startsWith(QLatin1String("ws"));
    QString value = SourceHost(source);
    if (!value.contains(QLatin1String("://")))
        value = (push ? QStringLiteral("ws://") : QStringLiteral("http://")) + value;
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool schemeOk = push ? (scheme == QLatin1String("ws") || scheme == QLatin1String("wss"))
                               : (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    if (!url.isValid() || !schemeOk || url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery()
        || url.hasFragment() || !url.userInfo().isEmpty())
        return fallback;
    return url.toString(QUrl::FullyEncoded);
}

void ReloadSources()
{
    // A fresh Settings has loaded false, so the next settings() call reads the file.
    settings() = Settings();
}
