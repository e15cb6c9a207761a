#include "services/WebLinks.h"

#include "base/net/Sources.h"
#include "platform/desktop/UrlOpener.h"

namespace {

enum class Query { Referral, None, Fixed };

struct LinkTarget {
    WebLink link;
    Source party;
    const char *path;
    Query query;
    const char *fixedQuery;
};

constexpr LinkTarget kLinks[] = {
    {WebLink::CheckUpdate, Source::Publisher, "/", Query::Referral, ""},
    {WebLink::RecordSearch, Source::Publisher, "/Data/DiZhenJiLu/", Query::Referral, ""},
    {WebLink::SeismicBelts, Source::Publisher, "/Data/DiZhenDai/", Query::Referral, ""},
    {WebLink::PlateMap, Source::Publisher, "/Data/DiQiuBanKuaiGouZao/", Query::Referral, ""},
    {WebLink::IntensityTable, Source::Publisher, "/Data/DiZhenLieDuZhenJiBiao/", Query::Referral, ""},
    {WebLink::Ceic, Source::Ceic, "/", Query::Referral, ""},
    // The forum name "中国地震" in code page 936, percent-encoded.
    {WebLink::Forum, Source::Tieba, "/f", Query::Fixed, "?kw=%D6%D0%B9%FA%B5%D8%D5%F0&fr=ala0"},
    {WebLink::DataCenter, Source::CeicData, "/datashare/globeEarthquake_csn.jsp", Query::None, ""},
    {WebLink::CeicFromPublisher, Source::Ceic, "/", Query::Fixed, nullptr},
    {WebLink::VideoPart1, Source::SinaVideo, "/b/32495707-1547562874.html", Query::Referral, ""},
    {WebLink::VideoPart2, Source::SinaVideo, "/b/32497591-1547562874.html", Query::Referral, ""},
    {WebLink::Partner1, Source::Partner1, "/", Query::Referral, ""},
    {WebLink::Partner2, Source::Partner2, "/", Query::Referral, ""},
    {WebLink::Partner3, Source::Partner3, "/", Query::Referral, ""},
};

} // namespace

QUrl WebLinkUrl(WebLink link, const QString &versionText)
{
    for (const LinkTarget &target : kLinks) {
        if (target.link != link)
            continue;
        QString address = SourceBase(target.party) + QString::fromLatin1(target.path);
        switch (target.query) {
        case Query::Referral:
            address += QStringLiteral("?qq=Kestrion") + versionText;
            break;
        case Query::Fixed:
            address += target.fixedQuery ? QString::fromLatin1(target.fixedQuery)
                                         : QStringLiteral("?") + SourceBase(Source::Publisher) + QLatin1Char('/');
            break;
        case Query::None:
            break;
        }
        // Tolerant parsing encodes only what an address cannot carry as it
        // is (the blank of the version text) and keeps the %-escapes given.
        return QUrl(address, QUrl::TolerantMode);
    }
    return QUrl();
}

bool OpenWebLink(WebLink link, const QString &versionText)
{
    const QUrl url = WebLinkUrl(link, versionText);
    return url.isValid() && OpenUrl(url);
}
