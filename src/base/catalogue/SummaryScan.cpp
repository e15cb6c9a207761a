#include "base/catalogue/SummaryScan.h"

#include <QString>
#include <QStringDecoder>

#include <charconv>
#include <cstring>

namespace {

// Deeper than any feed nests; a document deeper than this is left to
// QJsonDocument.
constexpr int kMostDepth = 32;

class Scanner
{
public:
    explicit Scanner(const QByteArray &bytes) : m_p(bytes.constData()), m_end(bytes.constData() + bytes.size()) {}

    bool atEnd()
    {
        space();
        return m_p == m_end;
    }

    void space()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool take(char ch)
    {
        space();
        if (m_p < m_end && *m_p == ch) {
            ++m_p;
            return true;
        }
        return false;
    }

    char peek()
    {
        space();
        return m_p < m_end ? *m_p : '\0';
    }

    // A text without escapes or control characters: its bytes, and the
    // text itself when it goes beyond ASCII (checked as UTF-8 on the way).
    bool rawString(QByteArrayView *bytes, QString *decoded)
    {
        if (!take('"'))
            return false;
        const char *start = m_p;
        bool ascii = true;
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                *bytes = QByteArrayView(start, m_p - start);
                ++m_p;
                if (ascii)
                    return true;
                // QJsonDocument drops a byte order mark at the start of a
                // text: a text holding one is left to it.
                if (bytes->indexOf("\xEF\xBB\xBF") >= 0)
                    return false;
                QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                *decoded = utf8.decode(*bytes);
                return !utf8.hasError() && !decoded->isNull();
            }
            if (c == '\\' || c < 0x20)
                return false;
            if (c >= 0x80)
                ascii = false;
            ++m_p;
        }
        return false;
    }

    // A member's name, as its bytes: the names looked for are ASCII.
    bool name(QByteArrayView *out)
    {
        QString ignored;
        return rawString(out, &ignored) && take(':');
    }

    // A number, a text, true, false or null, as QJsonDocument holds it;
    // only checked when `out` is nullptr.
    bool scalar(QJsonValue *out)
    {
        const char c = peek();
        if (c == '"') {
            QString text;
            if (!string(&text))
                return false;
            if (out)
                *out = QJsonValue(text);
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return number(out);
        return literal(out);
    }

    // A member read as text: the text, or null for any other scalar.
    bool text(QString *out)
    {
        if (peek() == '"')
            return string(out);
        *out = QString();
        return scalar(nullptr);
    }

    // Any value, read for its soundness alone.
    bool skip(int depth)
    {
        if (depth > kMostDepth)
            return false;
        if (take('{')) {
            if (take('}'))
                return true;
            do {
                QByteArrayView ignored;
                if (!name(&ignored) || !skip(depth + 1))
                    return false;
            } while (take(','));
            return take('}');
        }
        if (take('[')) {
            if (take(']'))
                return true;
            do {
                if (!skip(depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        }
        if (peek() == '"') {
            QByteArrayView bytes;
            QString decoded;
            return rawString(&bytes, &decoded);
        }
        return scalar(nullptr);
    }

private:
    bool string(QString *out)
    {
        QByteArrayView bytes;
        QString decoded;
        if (!rawString(&bytes, &decoded))
            return false;
        *out = decoded.isNull() ? QString::fromLatin1(bytes) : decoded;
        return true;
    }

    bool literal(QJsonValue *out)
    {
        const auto word = [this](const char *w, size_t n) {
            if (size_t(m_end - m_p) < n || std::memcmp(m_p, w, n) != 0)
                return false;
            m_p += n;
            return true;
        };
        QJsonValue value;
        if (word("true", 4))
            value = QJsonValue(true);
        else if (word("false", 5))
            value = QJsonValue(false);
        else if (!word("null", 4))
            return false;
        if (out)
            *out = value;
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // JSON's number, strictly: an integer that fits 64 bits is kept as an
    // integer (as QJsonDocument keeps it), any other number as the nearest
    // double; one out of a double's range is left to QJsonDocument.
    bool number(QJsonValue *out)
    {
        const char *start = m_p;
        const char *p = m_p;
        if (p < m_end && *p == '-')
            ++p;
        if (p < m_end && *p == '0') {
            ++p;
        } else if (p < m_end && digit(*p)) {
            while (p < m_end && digit(*p))
                ++p;
        } else {
            return false;
        }
        bool integer = true;
        if (p < m_end && *p == '.') {
            integer = false;
            ++p;
            if (p == m_end || !digit(*p))
                return false;
            while (p < m_end && digit(*p))
                ++p;
        }
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            integer = false;
            ++p;
            if (p < m_end && (*p == '+' || *p == '-'))
                ++p;
            if (p == m_end || !digit(*p))
                return false;
            while (p < m_end && digit(*p))
                ++p;
        }
        // A number that ends the bytes is no document.
        if (p == m_end)
            return false;
        if (integer) {
            qint64 n = 0;
            const auto [end, error] = std::from_chars(start, p, n);
            if (error == std::errc() && end == p) {
                if (out)
                    *out = QJsonValue(n);
                m_p = p;
                return true;
            }
        }
        double d = 0;
        const auto [end, error] = std::from_chars(start, p, d);
        if (error != std::errc() || end != p || !qIsFinite(d))
            return false;
        if (out)
            *out = QJsonValue(d);
        m_p = p;
        return true;
    }

    const char *m_p;
    const char *m_end;
};

// The members of an object, each name handed to `member` (which reads its
// value and says whether that went well).
template <class Member>
bool readObject(Scanner &s, Member member)
{
    if (!s.take('{'))
        return false;
    if (s.take('}'))
        return true;
    do {
        QByteArrayView name;
        if (!s.name(&name) || !member(name))
            return false;
    } while (s.take(','));
    return s.take('}');
}

// One wanted member's value: a scalar, and the member named once.
bool wanted(Scanner &s, QJsonValue &into)
{
    if (!into.isUndefined())
        return false;
    return s.scalar(&into);
}

// One wanted member read as text, named once.
bool wantedText(Scanner &s, QString &into, bool &seen)
{
    if (seen)
        return false;
    seen = true;
    return s.text(&into);
}

bool readCoordinates(Scanner &s, QJsonArray &into, bool &seen)
{
    if (seen || !s.take('['))
        return false;
    seen = true;
    if (s.take(']'))
        return true;
    do {
        QJsonValue v;
        if (!s.scalar(&v))
            return false;
        into.append(v);
    } while (s.take(','));
    return s.take(']');
}

bool readFeature(Scanner &s, SummaryFeature &f)
{
    bool properties = false, geometry = false, coordinates = false;
    bool id = false, magType = false, place = false, url = false, status = false;
    return readObject(s, [&](QByteArrayView name) {
        if (name == "id")
            return wantedText(s, f.id, id);
        if (name == "properties") {
            if (properties)
                return false;
            properties = true;
            return readObject(s, [&](QByteArrayView key) {
                if (key == "mag")
                    return wanted(s, f.mag);
                if (key == "time")
                    return wanted(s, f.time);
                if (key == "updated")
                    return wanted(s, f.updated);
                if (key == "magType")
                    return wantedText(s, f.magType, magType);
                if (key == "place")
                    return wantedText(s, f.place, place);
                if (key == "url")
                    return wantedText(s, f.url, url);
                if (key == "status")
                    return wantedText(s, f.status, status);
                if (key == "tsunami")
                    return wanted(s, f.tsunami);
                return s.skip(3);
            });
        }
        if (name == "geometry") {
            if (geometry)
                return false;
            geometry = true;
            return readObject(s, [&](QByteArrayView key) {
                if (key == "coordinates")
                    return readCoordinates(s, f.coordinates, coordinates);
                return s.skip(3);
            });
        }
        return s.skip(2);
    });
}

} // namespace

std::optional<QList<SummaryFeature>> ScanSummaryFeatures(const QByteArray &bytes)
{
    Scanner s(bytes);
    QList<SummaryFeature> features;
    QJsonValue type(QJsonValue::Undefined);
    bool haveFeatures = false;
    const bool read = readObject(s, [&](QByteArrayView name) {
        if (name == "type")
            return wanted(s, type);
        if (name == "features") {
            if (haveFeatures || !s.take('['))
                return false;
            haveFeatures = true;
            if (s.take(']'))
                return true;
            do {
                SummaryFeature f;
                if (s.peek() != '{' || !readFeature(s, f))
                    return false;
                features.append(std::move(f));
            } while (s.take(','));
            return s.take(']');
        }
        return s.skip(1);
    });
    if (!read || !s.atEnd() || !haveFeatures || type.toString() != QLatin1String("FeatureCollection"))
        return std::nullopt;
    return features;
}
