#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// What the summary-format reader looks at of one feature: the values of
// these members, Undefined where the feature has none; of the members it
// reads as text only the text (null when the value is no text, as
// QJsonValue::toString() gives it).
struct SummaryFeature {
    QString id;
    QJsonArray coordinates;   // geometry.coordinates
    QJsonValue mag{QJsonValue::Undefined};
    QJsonValue time{QJsonValue::Undefined};
    QJsonValue updated{QJsonValue::Undefined};
    QJsonValue tsunami{QJsonValue::Undefined};
    QString magType;
    QString place;
    QString url;
    QString status;
};

// The features of a GeoJSON FeatureCollection ("type" "FeatureCollection",
// "features" an array of objects) read in one pass over the bytes, without
// building the whole document: a week's answer holds 30 members per feature
// and the reader needs ten. Nothing when the bytes hold anything this pass
// does not read exactly as QJsonDocument does (escapes in texts, text that
// is not sound UTF-8, members named twice, deep nesting, a number out of
// range, a shape other than the above, or bytes that are not JSON): the
// caller then reads them with QJsonDocument, which also says what is wrong.
std::optional<QList<SummaryFeature>> ScanSummaryFeatures(const QByteArray &bytes);
