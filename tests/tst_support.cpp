// The network, file, text and clock routines, against a real HTTP server on
// 127.0.0.1 and real files in a temporary folder.
#include "GifWriter.h"
#include "LoopbackServer.h"

#include "base/net/FetchEngine.h"
#include "base/net/HttpFetch.h"
#include "platform/controls/ErrorGuard.h"
#include "platform/text/AnsiText.h"
#include "support/ClockText.h"
#include "support/GifDecode.h"
#include "support/JpegDecode.h"
#include "support/PictureCheck.h"
#include "support/Unit_Function.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {
// Returns the marker text "<missing>" instead of an empty array when the file cannot be opened, so
// a missing file can never pass a comparison against an expected empty body such as the one in
// emptyBodyWritesEmptyFile.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failing QVERIFY here returns only from this helper. The failure is still recorded, but the
// calling test carries on and usually fails later on the file's content.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// LZW codes packed as a GIF stream: each code as wide as a decoder reads it
// there (one bit over the minimum code size, one more each time the next
// entry's number reaches a power of two, back after a clear code).
QByteArray lzwStream(int minCodeSize, const QList<int> &codes)
{
    // The clear code is 1 << minCodeSize, the end code is one more, and the first free table entry
    // comes two after the clear code. For minCodeSize 2 that gives clear 4, end 5 and first entry
    // 6, with codes starting 3 bits wide.
    const int clear = 1 << minCodeSize;
    int width = minCodeSize + 1, next = clear + 2;
    // The first code after a clear (or at the start) adds no table entry, so it must not advance
    // `next` or widen the codes.
    bool first = true;
    QByteArray out;
    quint32 buffer = 0;
    int count = 0;
    for (const int code : codes) {
        // Codes are packed least significant bit first, each placed above the bits still waiting
        // in `buffer`. A code is at most 12 bits wide and at most 7 bits are left over, so the
        // buffer never needs more than 19 bits of its 32.
        buffer |= quint32(code) << count;
        count += width;
        // Whole bytes are moved out as soon as they are complete, which keeps the buffer small.
        while (count >= 8) {
            out.append(char(buffer & 0xFF));
            buffer >>= 8;
            count -= 8;
        }
        // A clear code resets the width and the next entry in the same way a decoder does, so the
        // codes after it are packed at minCodeSize + 1 bits again.
        if (code == clear) {
            width = minCodeSize + 1;
            next = clear + 2;
            first = true;
        } else if (first) {
            first = false;
        } else if (next < 4096) {
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
    }
    // Leftover bits go out zero-padded in one last byte.
    if (count > 0)
        out.append(char(buffer & 0xFF));
    return out;
}

// Describes a one-image GIF for gifFile. The defaults give a 4×1 image at the origin of a 4×1
// screen, a four-colour global table and a minimum code size of 2. An empty `stream` lets the
// `row` helper fill it from a code list.
struct GifParts {
    int screenWidth = 4, screenHeight = 1;
    // globalColours and localColours are entry counts. Only 2 and 4 are used here, and tableBits
    // encodes both exactly.
    int globalColours = 4; // 0: none
    // Raw bytes put between the global colour table and the image descriptor.
    QByteArray beforeImage; // extensions
    int left = 0, top = 0, width = 4, height = 1;
    int localColours = 0;
    bool interlaced = false;
    int minCodeSize = 2;
    // The LZW data before it is split into sub-blocks.
    QByteArray stream;
};

// GIF stores 16-bit values low byte first, so 300 becomes 0x2C, 0x01.
void appendWord16(QByteArray &out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// Three bytes per entry, computed as (i*50)%256, 255-(i*30)%256 and (i*90)%256, so the entries
// differ from one another. The table holds exactly `colours` entries and is not padded.
QByteArray colourTable(int colours)
{
    QByteArray table;
    for (int i = 0; i < colours; ++i)
        table.append(char(i * 50 % 256)).append(char(255 - i * 30 % 256)).append(char(i * 90 % 256));
    return table;
}

// GIF's size field n stands for 2^(n+1) entries; the loop finds the smallest n whose table holds
// `colours`. For 2 colours it returns 0, for 4 it returns 1, for 256 it returns 7.
int tableBits(int colours)
{
    int bits = 0;
    while ((2 << bits) < colours)
        ++bits;
    return bits;
}

// Lays out a GIF89a file: the screen size, a flag byte, the optional global table, `beforeImage`,
// the ',' image descriptor with its flags and optional local table, the code size, the data
// sub-blocks, a zero-length block and the ';' trailer.
QByteArray gifFile(const GifParts &g)
{
    QByteArray out("GIF89a");
    appendWord16(out, g.screenWidth);
    appendWord16(out, g.screenHeight);
    // The top bit marks a global table and the low three bits give its size. The colour resolution
    // and sort bits are left at zero.
    out.append(char(g.globalColours ? 0x80 | tableBits(g.globalColours) : 0));
    // The background colour index and the aspect ratio byte, both zero.
    out.append(char(0)).append(char(0));
    out += colourTable(g.globalColours);
    out += g.beforeImage;
    out.append(',');
    appendWord16(out, g.left);
    appendWord16(out, g.top);
    appendWord16(out, g.width);
    appendWord16(out, g.height);
    // 0x80 marks a local table, sized like the global one, and 0x40 marks interlaced rows.
    out.append(char((g.localColours ? 0x80 | tableBits(g.localColours) : 0) | (g.interlaced ? 0x40 : 0)));
    out += colourTable(g.localColours);
    out.append(char(g.minCodeSize));
    // Sub-blocks hold up to 255 bytes, each preceded by its length. An empty stream writes no data
    // block, only the terminator that follows.
    for (qsizetype i = 0; i < g.stream.size(); i += 255) {
        const QByteArray block = g.stream.mid(i, 255);
        out.append(char(block.size()));
        out += block;
    }
    out.append(char(0));
    out.append(';');
    return out;
}

// What Qt's own reader makes of `bytes` in `format` ("gif", "jpg").
QImage qtRead(const QByteArray &bytes, const char *format)
{
    // The format is passed explicitly, so the reader does not guess it from content.
    // QImageReader::read gives a null image on failure, which the GIF and JPEG tests use as "could
    // not decode".
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return reader.read();
}

// Reads from the folder named by the build macro QUORVANE_TEST_DATA. A missing file yields
// readAll's marker, which then fails to decode.
QByteArray testData(const QString &name)
{
    return readAll(QStringLiteral(QUORVANE_TEST_DATA "/") + name);
}

quint32 crc32(const QByteArray &data)
{
    // This is the reflected CRC-32 with polynomial 0xEDB88320 that gzip's trailer uses, starting
    // from all ones and inverted at the end.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A gzip member around the raw deflate stream inside qCompress's zlib stream
// (4 bytes of length, 2 of zlib header, and the Adler-32 at the end).
QByteArray gzip(const QByteArray &data)
{
    // Uses level 9 so the repetitive test bodies shrink well below their plain size, which
    // gzipBody checks.
    const QByteArray deflated = qCompress(data, 9).mid(6).chopped(4);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    out += deflated;
    // The gzip trailer is the CRC-32 of the plain data and then its length modulo 2^32, each
    // written low byte first.
    for (const quint32 value : {crc32(data), quint32(data.size())})
        for (int shift = 0; shift < 32; shift += 8)
            out += char((value >> shift) & 0xFF);
    return out;
}

// Bytes that repeat nowhere within a few megabytes, so that a lost, doubled or
// reordered chunk shows.
QByteArray countingBytes(qsizetype size)
{
    QByteArray out;
    // Reserves room for the last piece, which may run past `size` before the truncate.
    out.reserve(size + 16);
    // Writes base-36 numbers followed by commas. Each piece is distinct, and the text is cut to
    // exactly `size` bytes: for 5 it builds "0,1,2," and keeps "0,1,2". For 0 the loop never runs
    // and the result is empty.
    for (quint32 i = 0; out.size() < size; ++i)
        out += QByteArray::number(i, 36) + ',';
    out.truncate(size);
    return out;
}

// Encodes with Qt's JPEG writer at quality 70, optionally as a progressive scan. It returns an
// empty array when the writer fails, which loadPictureJpegAsQt checks before using the bytes.
QByteArray jpegOf(const QImage &picture, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(70);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(picture) ? bytes : QByteArray();
}

// `jpeg` with a segment put in right after its start marker.
QByteArray withSegment(const QByteArray &jpeg, quint8 marker, const QByteArray &payload)
{
    // A JPEG segment's big-endian length counts its own two bytes plus the payload, so a 30-byte
    // payload gets 0x00 0x20.
    const int length = int(payload.size()) + 2;
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xFF));
    // left(2) is the start-of-image marker, so the new segment comes before every segment the file
    // already has.
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// An Exif segment that says the picture is turned (orientation 6).
QByteArray exifTurned()
{
    static const char tiff[] = "Exif\0\0MM\0\x2A\0\0\0\x08"
                               "\0\x01"                         // one entry
                               "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0" // orientation, a short: 6
                               "\0\0\0\0";                      // no next directory
    // sizeof counts the null that the literal adds at its end, so 1 is taken off. The explicit
    // length keeps the embedded zero bytes.
    return QByteArray(tiff, sizeof tiff - 1);
}

// `jpeg` with a stray restart marker amid its entropy-coded data: still whole,
// but the decoder meets a marker it did not expect and patches over it.
QByteArray damaged(QByteArray jpeg)
{
    // Starts halfway into the file and steps forward while the byte before is 0xFF. This way the
    // insertion never separates an 0xFF from the byte that follows it.
    qsizetype at = jpeg.size() / 2;
    while (quint8(jpeg.at(at - 1)) == 0xFF)
        ++at;
    // `jpeg` was taken by value, so the caller's copy is unchanged and the altered copy is
    // returned.
    return jpeg.insert(at, "\xFF\xD3", 2);
}

QByteArray testDataFile(const QString &name)
{
    QFile f(QStringLiteral(QUORVANE_TEST_DATA "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The process's peak resident memory in bytes, and a way to restart it; -1
// when the system offers neither.
qint64 peakResidentBytes()
{
    // Reads the VmHWM line of Linux's /proc/self/status. On systems without that file it returns
    // -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs resets the peak resident size on Linux. The result is true only if
    // the file opened and the single byte was written.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
} // namespace

// Tests for the network, file, text and clock routines. QTest runs the private slots in
// declaration order. They share the plain-HTTP server, the TLS server and the temporary folder:
// initTestCase sets up their routes once, and several tests add or change routes later.
class TestSupport : public QObject
{
    Q_OBJECT

    LoopbackServer m_server;
    // A second server, because this one answers only over TLS with the test certificate.
    LoopbackServer m_tlsServer;
    // Every file a test makes goes in here through file(). The folder is removed with the test
    // object.
    QTemporaryDir m_dir;

    // `path` starts with '/'. The base URL supplies the scheme, host and port.
    QString url(const QString &path) const { return m_server.baseUrl() + path; }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Runs once before every other test. If listening or the folder fails, QTest skips the rest of
    // the test case.
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        QVERIFY(m_dir.isValid());
        m_server.setBody(QStringLiteral("/ok"), "hello");
        m_server.setBody(QStringLiteral("/empty"), "");
        m_server.setStatus(QStringLiteral("/missing"), 404);
        m_server.setStatus(QStringLiteral("/broken"), 500);
        // The redirect targets are absolute URLs on the same server: one that answers 200 and one
        // that answers 404.
        m_server.setRedirect(QStringLiteral("/moved"), 302, url(QStringLiteral("/ok")));
        m_server.setRedirect(QStringLiteral("/moved-away"), 302, url(QStringLiteral("/missing")));
        LoopbackServer::Response slow;
        slow.body = "slow";
        // 400 ms is long enough for a 20 ms timer to tick many times, and longer than the 50 ms
        // after which nestedFetchesEachGetTheirAnswer starts its inner fetch.
        slow.delayMs = 400;
        m_server.setResponse(QStringLiteral("/slow"), slow);
        LoopbackServer::Response silent;
        // A route that never answers, used to reach a time limit.
        silent.silent = true;
        m_server.setResponse(QStringLiteral("/silent"), silent);

        // The same certificate is later given to fetches as the one to trust.
        QVERIFY(m_tlsServer.listenTls(testDataFile(QStringLiteral("tls/loopback.crt")),
                                      testDataFile(QStringLiteral("tls/loopback.key"))));
        m_tlsServer.setBody(QStringLiteral("/secure"), "over tls");
    }

    // --- CheckUrl ---------------------------------------------------------

    void checkUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("expected");
        // Host and port without a scheme, for the rows that test what is put in front.
        const QString host = m_server.hostAndPort();
        QTest::newRow("200") << url(QStringLiteral("/ok")) << true;
        QTest::newRow("302 to 200") << url(QStringLiteral("/moved")) << true;
        QTest::newRow("302 to 404") << url(QStringLiteral("/moved-away")) << false;
        QTest::newRow("404") << url(QStringLiteral("/missing")) << false;
        QTest::newRow("500") << url(QStringLiteral("/broken")) << false;
        QTest::newRow("no scheme gets http://") << host + QStringLiteral("/ok") << true;
        QTest::newRow("capital scheme left alone") << QStringLiteral("HTTP://") + host + QStringLiteral("/ok") << true;
        // "http://" inside the query counts as present: nothing is put in front,
        // and the address without a scheme then fails.
        QTest::newRow("http:// in query") << host + QStringLiteral("/ok?u=http://x") << false;
        // A secure scheme gets "http://" in front of it and so fails.
        QTest::newRow("https gets prefixed") << QStringLiteral("https://") + host + QStringLiteral("/ok") << false;
        // Nothing is expected to listen on port 1, so the connection is refused and the probe
        // reports false.
        QTest::newRow("refused port") << QStringLiteral("http://127.0.0.1:1/") << false;
    }
    void checkUrl()
    {
        QFETCH(QString, address);
        QFETCH(bool, expected);
        QCOMPARE(CheckUrl(address), expected);
    }

    void checkUrlSendsItsUserAgent()
    {
        QVERIFY(CheckUrl(url(QStringLiteral("/ok"))));
        // The exact User-Agent value the server saw on the most recent request.
        QCOMPARE(m_server.lastHeader("User-Agent"), QByteArray("InetURL:/1.0"));
    }

    // The probe blocks the thread; the fetches serve events while they wait.
    void eventsDuringProbeAndFetch()
    {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start();

        QVERIFY(CheckUrl(url(QStringLiteral("/slow"))));
        // No tick during the 400 ms probe shows that it never returns to the event loop while it
        // waits.
        QCOMPARE(ticks, 0);

        QVERIFY(DownloadToFile(url(QStringLiteral("/slow")), file(QStringLiteral("slow.bin"))));
        // During the same 400 ms the download must let the 20 ms timer fire at least five times.
        QVERIFY(ticks >= 5);
    }

    // The probe and the fetches keep their network clients from call to
    // call; a cookie one answer sets still never reaches the next request.
    void nothingCarriesOverBetweenCalls()
    {
        LoopbackServer::Response baking;
        baking.body = "cookie";
        baking.headers = {{"Set-Cookie", "visit=1; Path=/"}};
        // /cookie answers with a Set-Cookie header. The next request to /ok must not send it back.
        m_server.setResponse(QStringLiteral("/cookie"), baking);

        QVERIFY(CheckUrl(url(QStringLiteral("/cookie"))));
        QVERIFY(CheckUrl(url(QStringLiteral("/ok"))));
        // An empty value means the second request carried no Cookie.
        QCOMPARE(m_server.lastHeader("Cookie"), QByteArray());

        QCOMPARE(FetchPageText(url(QStringLiteral("/cookie"))), QByteArray("cookie"));
        QCOMPARE(FetchPageText(url(QStringLiteral("/ok"))), QByteArray("hello"));
        QCOMPARE(m_server.lastHeader("Cookie"), QByteArray());
    }

    // A server trusted for one fetch is not trusted by the next one through
    // a connection the first left open.
    void trustDoesNotCarryOver()
    {
        FetchRequest request;
        request.url = QUrl(m_tlsServer.baseUrl() + QStringLiteral("/secure"));
        // The first fetch trusts the test certificate and must succeed. The second clears the list
        // and must fail with no body, even if a connection from the first is still open.
        request.trustedCertificates = QSslCertificate::fromData(testDataFile(QStringLiteral("tls/loopback.crt")));
        QVERIFY(Fetch(request).ok);
        request.trustedCertificates.clear();
        const FetchResult untrusted = Fetch(request);
        QVERIFY(!untrusted.ok);
        QVERIFY(untrusted.body.isEmpty());
    }

    // A fetch started by a handler while another one waits ends on its own
    // answer, and the waiting one on its own.
    void nestedFetchesEachGetTheirAnswer()
    {
        QByteArray inner;
        // Fires at 50 ms while the 400 ms /slow fetch is waiting, so the inner fetch runs inside
        // the outer one's event handling. Each fetch must end with its own route's body.
        QTimer::singleShot(50, this, [this, &inner] { inner = FetchPageText(url(QStringLiteral("/ok"))); });
        QCOMPARE(FetchPageText(url(QStringLiteral("/slow"))), QByteArray("slow"));
        QCOMPARE(inner, QByteArray("hello"));
    }

    // --- DownloadToFile and FetchPageText ---------------------------------

    void downloadWritesBody()
    {
        const QString target = file(QStringLiteral("map.gif"));
        // The target starts with other content, so the test shows that the body replaces it.
        writeFile(target, "the map before");
        // The query is passed through unchanged, and the server must see it exactly.
        QVERIFY(DownloadToFile(url(QStringLiteral("/ok")) + QStringLiteral("?20101020120000"), target));
        QCOMPARE(readAll(target), QByteArray("hello"));
        QCOMPARE(m_server.lastQuery(QStringLiteral("/ok")), QStringLiteral("20101020120000"));
        // Made as any new file is, so that an archived copy of it is too.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat made = {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &made), 0);
        // The expected mode is 0666 without the masked bits, so with a mask of 022 the file must
        // be 0644.
        QCOMPARE(made.st_mode & 0777, 0666 & ~mask);
        // Nothing is left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("map.gif*")}, QDir::Files), QStringList{QStringLiteral("map.gif")});
    }

    void failedDownloadLeavesFileAlone_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("404") << QStringLiteral("/missing");
        QTest::newRow("500") << QStringLiteral("/broken");
        // DownloadToFile does not follow the 302, so a redirect counts as a failure.
        QTest::newRow("redirect is not followed") << QStringLiteral("/moved");
    }
    void failedDownloadLeavesFileAlone()
    {
        QFETCH(QString, path);
        const QString target = file(QStringLiteral("keep.gif"));
        writeFile(target, "old picture");
        QVERIFY(!DownloadToFile(url(path), target));
        // After a failure the earlier content must remain byte for byte.
        QCOMPARE(readAll(target), QByteArray("old picture"));
    }

    void emptyBodyWritesEmptyFile()
    {
        const QString target = file(QStringLiteral("empty.gif"));
        writeFile(target, "old");
        // An empty 200 answer is a success, and the target ends up empty.
        QVERIFY(DownloadToFile(url(QStringLiteral("/empty")), target));
        QCOMPARE(readAll(target), QByteArray());
    }

    void oversizeBodyFails()
    {
        // One byte more than the library's limit.
        m_server.setBody(QStringLiteral("/huge"), QByteArray(NetLimits::kMaxBodyBytes + 1, 'x'));
        const QString target = file(QStringLiteral("huge.gif"));
        QVERIFY(!DownloadToFile(url(QStringLiteral("/huge")), target));
        QVERIFY(!QFile::exists(target));
        // Resets the route so the large body is not kept for later tests.
        m_server.setBody(QStringLiteral("/huge"), QByteArray());
    }

    void silentServerHitsTimeLimit()
    {
        FetchRequest request;
        request.url = QUrl(url(QStringLiteral("/silent")));
        request.timeoutMs = 300;
        QElapsedTimer clock;
        clock.start();
        const FetchResult result = Fetch(request);
        QVERIFY(!result.ok);
        // 290 ms leaves 10 ms of slack for timer resolution. If the fetch gives up early, the
        // error text is printed.
        QVERIFY2(clock.elapsed() >= 290, qPrintable(result.error));
        QVERIFY(!result.error.isEmpty());
    }

    // --- the fetch engine ----------------------------------------------------

    // However fast the sender, the body stops at the cap: the transfer is
    // aborted as the first byte past it arrives, for a kept body and for an
    // error page alike.
    void endlessBodyStopsAtCap_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("chunkBytes");
        // Chunk sizes from small to large, and an error page, all of which must be capped the same
        // way.
        QTest::newRow("200, small chunks") << 200 << 1000;
        QTest::newRow("200, large chunks") << 200 << 300 * 1024;
        QTest::newRow("500 error page") << 500 << 64 * 1024;
    }
    void endlessBodyStopsAtCap()
    {
        QFETCH(int, status);
        QFETCH(int, chunkBytes);
        LoopbackServer::Response endless;
        endless.status = status;
        endless.body = countingBytes(chunkBytes * 3 + 7);
        endless.chunkBytes = chunkBytes;
        endless.endless = true;
        m_server.setResponse(QStringLiteral("/endless"), endless);

        FetchRequest request;
        request.url = QUrl(url(QStringLiteral("/endless")));
        // A 2 MiB cap and a 60-second limit, so a failure here comes from the cap and not from the
        // clock.
        request.maxBytes = 2 * 1024 * 1024;
        request.timeoutMs = 60000;
        const FetchResult result = Fetch(request);
        QVERIFY(!result.ok);
        // On failure the body is empty, not the part received before the cap.
        QVERIFY(result.body.isEmpty());
        QVERIFY2(result.error.contains(QStringLiteral("数据过大")), qPrintable(result.error));
        // The connection is closed: the server stops sending.
        QTRY_COMPARE(m_server.openStreams(), 0);
    }

    // Every routine of the program goes through the cap, with the memory
    // bounded by it rather than by how long the sender keeps going.
    void downloadRoutinesStopAtCap_data()
    {
        QTest::addColumn<int>("routine");
        // The index picks the routine. FetchPageText reports failure by throwing AppError, while
        // the two downloads return false.
        QTest::newRow("DownloadToFile") << 0;
        QTest::newRow("DownloadToFileBlocking") << 1;
        QTest::newRow("FetchPageText") << 2;
    }
    void downloadRoutinesStopAtCap()
    {
        QFETCH(int, routine);
        LoopbackServer::Response endless;
        endless.body = countingBytes(200 * 1024);
        endless.chunkBytes = 16 * 1024;
        endless.endless = true;
        m_server.setResponse(QStringLiteral("/endless"), endless);
        const QString address = url(QStringLiteral("/endless"));
        const QString target = file(QStringLiteral("endless.gif"));
        // The peak is reset first so that it reflects only this call. When the reset is not
        // possible, `before` could be an older, higher peak, so the memory check below is skipped.
        const bool peakKnown = resetPeakResident();
        const qint64 before = peakResidentBytes();

        switch (routine) {
        case 0: QVERIFY(!DownloadToFile(address, target)); break;
        case 1: QVERIFY(!DownloadToFileBlocking(address, target)); break;
        default: QVERIFY_THROWS_EXCEPTION(AppError, FetchPageText(address)); break;
        }
        QVERIFY(!QFile::exists(target));
        QTRY_COMPARE(m_server.openStreams(), 0);
        // The allowed growth is the cap plus 64 MiB of slack. A routine that kept everything the
        // endless sender sent would grow past that.
        if (peakKnown && before > 0) {
            const qint64 grown = peakResidentBytes() - before;
            QVERIFY2(grown < NetLimits::kMaxBodyBytes + 64 * 1024 * 1024,
                     qPrintable(QStringLiteral("peak grew by %1 MB").arg(grown >> 20)));
        }
    }

    // A body sent in many chunks arrives whole and in order; the cap counts
    // every byte, with a body of exactly the cap still accepted.
    void chunkedBody_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunkBytes");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("ok");
        // The rows cover a body well under its cap, a chunk size that does not divide the body, a
        // body exactly at the cap, one byte over the cap, and an empty body.
        QTest::newRow("5 MB in 1 KB chunks") << 5'000'000 << 1024 << qint64(32 * 1024 * 1024) << true;
        QTest::newRow("odd chunk size") << 777'777 << 4093 << qint64(1'000'000) << true;
        QTest::newRow("exactly the cap") << 1'000'000 << 3000 << qint64(1'000'000) << true;
        QTest::newRow("one byte over the cap") << 1'000'001 << 3000 << qint64(1'000'000) << false;
        QTest::newRow("empty") << 0 << 100 << qint64(10) << true;
    }
    void chunkedBody()
    {
        QFETCH(int, size);
        QFETCH(int, chunkBytes);
        QFETCH(qint64, cap);
        QFETCH(bool, ok);
        LoopbackServer::Response chunked;
        chunked.body = countingBytes(size);
        chunked.chunkBytes = chunkBytes;
        m_server.setResponse(QStringLiteral("/chunked"), chunked);
        FetchRequest request;
        request.url = QUrl(url(QStringLiteral("/chunked")));
        request.maxBytes = cap;
        const FetchResult result = Fetch(request);
        QCOMPARE(result.ok, ok);
        // A successful body must equal the sent one byte for byte, which would catch a lost,
        // doubled or reordered chunk.
        if (ok)
            QVERIFY(result.body == chunked.body);
        else
            QVERIFY2(result.error.contains(QStringLiteral("数据过大")), qPrintable(result.error));
    }

    // The client asks for gzip and decodes it; the cap counts the decoded
    // bytes, so a small encoded body that inflates past it fails.
    void gzipBody_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("ok");
        QTest::newRow("page") << countingBytes(300'000) << qint64(1'000'000) << true;
        // Three million spaces compress to a small stream but inflate to three times the cap.
        QTest::newRow("inflates past the cap") << QByteArray(3'000'000, ' ') << qint64(1'000'000) << false;
    }
    void gzipBody()
    {
        QFETCH(QByteArray, plain);
        QFETCH(qint64, cap);
        QFETCH(bool, ok);
        LoopbackServer::Response packed;
        packed.body = gzip(plain);
        packed.headers = {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}};
        m_server.setResponse(QStringLiteral("/gzip"), packed);
        FetchRequest request;
        request.url = QUrl(url(QStringLiteral("/gzip")));
        request.maxBytes = cap;
        // The caller's header is replaced, and the test expects the request to still ask for gzip.
        request.headers = {{"Accept-Encoding", "identity"}}; // dropped: decoding stays on
        const FetchResult result = Fetch(request);
        // This is checked before `ok`, so both rows verify what was sent.
        QVERIFY(m_server.lastHeader("Accept-Encoding").contains("gzip"));
        QCOMPARE(result.ok, ok);
        if (ok) {
            QVERIFY(packed.body.size() < plain.size());
            QVERIFY(result.body == plain);
        }
    }

    // A conditional request sends the caller's headers; a 304 is its own
    // outcome, and the validators of a full answer are reported.
    void conditionalRequest()
    {
        // The handler answers from the If-None-Match value the server saw: a match gets 304 with
        // only the ETag, anything else gets the full body with both validators.
        m_server.setHandler(QStringLiteral("/feed"), [this](const QString &, const QString &) {
            LoopbackServer::Response r;
            if (m_server.lastHeader("If-None-Match") == "\"v7\"") {
                r.status = 304;
                r.headers = {{"ETag", "\"v7\""}};
                return r;
            }
            r.body = "{\"features\":[]}";
            r.headers = {{"ETag", "\"v7\""}, {"Last-Modified", "Tue, 15 Dec 2026 08:00:00 GMT"}};
            return r;
        });
        FetchRequest request;
        request.url = QUrl(url(QStringLiteral("/feed")));
        const FetchResult first = Fetch(request);
        QVERIFY(first.ok);
        QVERIFY(!first.notModified);
        QCOMPARE(first.etag, QByteArray("\"v7\""));
        QCOMPARE(first.lastModified, QByteArray("Tue, 15 Dec 2026 08:00:00 GMT"));

        // The second request sends back both validators the first result reported.
        request.headers = {{"If-None-Match", first.etag}, {"If-Modified-Since", first.lastModified}};
        const FetchResult second = Fetch(request);
        QCOMPARE(second.status, 304);
        QVERIFY(second.notModified);
        // A 304 is neither success nor error: `ok` is false, the error text is empty and
        // notModified is set.
        QVERIFY(!second.ok);
        QVERIFY2(second.error.isEmpty(), qPrintable(second.error));
        QVERIFY(second.body.isEmpty());
        QCOMPARE(m_server.lastHeader("If-Modified-Since"), first.lastModified);
    }

    void schemesAndRedirects_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("trust");
        QTest::addColumn<QByteArray>("body"); // empty: a failure
        // The route on the TLS server.
        const QString secure = m_tlsServer.baseUrl() + QStringLiteral("/secure");
        QTest::newRow("https, trusted certificate") << secure << false << true << QByteArray("over tls");
        QTest::newRow("https, unknown certificate") << secure << false << false << QByteArray();
        QTest::newRow("redirect not followed") << url(QStringLiteral("/moved")) << false << false << QByteArray();
        QTest::newRow("redirect followed when asked") << url(QStringLiteral("/moved")) << true << false << QByteArray("hello");
        QTest::newRow("ftp refused") << QStringLiteral("ftp://127.0.0.1/x") << false << false << QByteArray();
        // Whether or not the file exists, a file URL must be refused.
        QTest::newRow("file refused") << QUrl::fromLocalFile(file(QStringLiteral("slow.bin"))).toString() << false
                                      << false << QByteArray();
        // Three slashes leave the host empty.
        QTest::newRow("no host") << QStringLiteral("http:///ok") << false << false << QByteArray();
    }
    void schemesAndRedirects()
    {
        QFETCH(QString, address);
        QFETCH(bool, follow);
        QFETCH(bool, trust);
        QFETCH(QByteArray, body);
        FetchRequest request;
        request.url = QUrl(address);
        request.followRedirects = follow;
        request.timeoutMs = 20000;
        if (trust)
            request.trustedCertificates = QSslCertificate::fromData(testDataFile(QStringLiteral("tls/loopback.crt")));
        const FetchResult result = Fetch(request);
        // The body column drives all three checks: a non-empty body means ok with exactly that
        // body, and the error text is empty exactly when ok.
        QCOMPARE(result.ok, !body.isEmpty());
        QCOMPARE(result.body, body);
        QCOMPARE(result.error.isEmpty(), result.ok);
    }

    // One engine runs fetches side by side, reports each once under its own
    // number, and a cancelled one never.
    void engineRunsFetchesSideBySide()
    {
        FetchEngine engine;
        // Each finished signal carries the fetch number and its FetchResult.
        QSignalSpy spy(&engine, &FetchEngine::finished);
        FetchRequest request;
        request.url = QUrl(url(QStringLiteral("/slow")));
        const quint64 slow = engine.start(request);
        request.url = QUrl(url(QStringLiteral("/ok")));
        const quint64 quick = engine.start(request);
        request.url = QUrl(url(QStringLiteral("/slow")));
        const quint64 dropped = engine.start(request);
        request.url = QUrl(QStringLiteral("gopher://127.0.0.1/"));
        // A scheme the engine refuses still gets a number and a report through the signal.
        const quint64 invalid = engine.start(request);
        // Right after the starts no report has been made, not even for the refused scheme. Reports
        // come only once the event loop runs.
        QCOMPARE(spy.count(), 0); // never from inside start()
        engine.cancel(dropped);

        // Three reports are expected: slow, quick and invalid. The cancelled fetch is never
        // reported.
        QTRY_COMPARE(spy.count(), 3);
        QCOMPARE(engine.activeCount(), 0);
        QHash<quint64, FetchResult> results;
        for (const QList<QVariant> &report : std::as_const(spy))
            results.insert(report.at(0).value<quint64>(), report.at(1).value<FetchResult>());
        QVERIFY(!results.contains(dropped));
        QCOMPARE(results.value(quick).body, QByteArray("hello"));
        QCOMPARE(results.value(slow).body, QByteArray("slow"));
        QVERIFY(!results.value(invalid).ok);
        QVERIFY(!results.value(invalid).error.isEmpty());
        // The quick fetch did not wait for the slow one.
        QCOMPARE(spy.at(0).at(0).value<quint64>(), invalid);
        QCOMPARE(spy.at(1).at(0).value<quint64>(), quick);
    }

    void writeErrorReachesCaller_data()
    {
        QTest::addColumn<QString>("target");
        // Joined to the temporary folder by file(), so none of these folders exist.
        QTest::newRow("no such folder") << QStringLiteral("no/such/dir/x.gif");
        QTest::newRow("a folder in the way") << QStringLiteral("in-the-way");
    }
    void writeErrorReachesCaller()
    {
        QFETCH(QString, target);
        // Made in every row. In the first row it only adds a folder; in the second it is the
        // target itself, so the write meets a folder where the file should be.
        QDir(m_dir.path()).mkdir(QStringLiteral("in-the-way"));
        // A local write failure is thrown as AppError, unlike a network failure, which returns
        // false.
        QVERIFY_THROWS_EXCEPTION(AppError, DownloadToFile(url(QStringLiteral("/ok")), file(target)));
        // No half-made file is left behind.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*.part-*")}, QDir::Files), QStringList());
    }

    void fetchPageText()
    {
        // Non-ASCII UTF-8 bytes with a charset. FetchPageText must return them as raw bytes,
        // unconverted.
        m_server.setBody(QStringLiteral("/page"), QByteArray("\xE5\x9C\xB0<b>"), "text/html; charset=utf-8");
        QCOMPARE(FetchPageText(url(QStringLiteral("/page"))), QByteArray("\xE5\x9C\xB0<b>"));
        QCOMPARE(FetchPageText(url(QStringLiteral("/empty"))), QByteArray());
        try {
            FetchPageText(url(QStringLiteral("/missing")));
            // Reached only if nothing was thrown.
            QFAIL("no error for 404");
        } catch (const AppError &error) {
            // The message must carry the status number.
            QVERIFY2(error.message().contains(QLatin1String("404")), qPrintable(error.message()));
        }
        // A refused connection throws too.
        QVERIFY_THROWS_EXCEPTION(AppError, FetchPageText(QStringLiteral("http://127.0.0.1:1/")));
    }

    // --- pictures --------------------------------------------------------------

    // A GIF or JPEG is a picture only when it is whole: half a map decodes
    // into a picture with a blank or grey lower part, and must not pass.
    void loadPictureWantsWholeFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("loads");
        const QImage picture = MakeTestPicture(200, 100, 3);
        const QByteArray gif = EncodeGif(picture, 40);
        const QByteArray jpeg = jpegOf(picture, false);
        const QByteArray progressive = jpegOf(picture, true);
        // Checks that the encoders end in the GIF trailer and the JPEG end marker, so the chopped
        // rows really remove them.
        QVERIFY(gif.endsWith('\x3B') && jpeg.endsWith("\xFF\xD9") && progressive.endsWith("\xFF\xD9"));

        QTest::newRow("GIF whole") << gif << QByteArray("gif") << true;
        // Extra bytes after the end are accepted, as in the JPEG row below.
        QTest::newRow("GIF, bytes after the trailer") << gif + "\r\n" << QByteArray("gif") << true;
        QTest::newRow("GIF without its trailer") << gif.chopped(1) << QByteArray("gif") << false;
        QTest::newRow("GIF cut in half") << gif.left(gif.size() / 2) << QByteArray("gif") << false;
        QTest::newRow("GIF cut in its header") << gif.left(20) << QByteArray("gif") << false;
        QTest::newRow("JPEG whole") << jpeg << QByteArray("jpg") << true;
        QTest::newRow("progressive JPEG whole") << progressive << QByteArray("jpg") << true;
        QTest::newRow("JPEG, bytes after the end") << jpeg + "\0\0" << QByteArray("jpg") << true;
        QTest::newRow("JPEG without its end marker") << jpeg.chopped(2) << QByteArray("jpg") << false;
        // Leaves the marker's first byte alone at the end.
        QTest::newRow("JPEG without the marker's last byte") << jpeg.chopped(1) << QByteArray("jpg") << false;
        QTest::newRow("JPEG cut in half") << jpeg.left(jpeg.size() / 2) << QByteArray("jpg") << false;
        // Two thirds of a progressive file can already decode as a coarse full-size picture, which
        // must still be refused.
        QTest::newRow("progressive JPEG cut after its first scans")
            << progressive.left(progressive.size() * 2 / 3) << QByteArray("jpg") << false;
        QTest::newRow("error page as GIF") << QByteArray("<html>busy</html>") << QByteArray("gif") << false;
        QTest::newRow("GIF as JPEG") << gif << QByteArray("jpg") << false;
    }
    void loadPictureWantsWholeFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        QFETCH(bool, loads);
        // Named after the format, so the GIF and JPEG rows write different files.
        const QString path = file(QStringLiteral("picture.") + QString::fromLatin1(format));
        writeFile(path, bytes);
        try {
            const QImage image = LoadPicture(path, format.constData());
            // Reached only when LoadPicture returned, which is wrong for rows that should fail.
            QVERIFY2(loads, "a picture that is not whole was loaded");
            QCOMPARE(image.size(), QSize(200, 100));
        } catch (const AppError &error) {
            QVERIFY2(!loads, qPrintable(error.message()));
            // The error must name the file in native form.
            QVERIFY(error.message().contains(QDir::toNativeSeparators(path)));
        }
    }

    // Plain GIFs are decoded here, into exactly Qt's pixels; everything else
    // (transparency, a partial first image, a stream that is broken, short,
    // long or out of its table) is left to Qt's reader.
    void plainGifDecode_data()
    {
        QTest::addColumn<QByteArray>("gif");
        QTest::addColumn<bool>("plain");
        const struct {
            const char *file;
            bool plain;
        } files[] = {{"map-256.gif", true},      {"gradient-200.gif", true}, {"interlaced-16.gif", true},
                     {"interlaced-7x3.gif", false}, {"two-colours.gif", true}, {"one-pixel.gif", true},
                     {"two-frames.gif", true},   {"transparent.gif", false}};
        // Each test data file comes with whether the plain decoder should take it.
        for (const auto &f : files)
            QTest::newRow(f.file) << testData(QStringLiteral("gif/") + QLatin1String(f.file)) << f.plain;
        // Per its name, a generated GIF large enough for nine-bit codes and clear codes.
        QTest::newRow("nine-bit literals, clears") << EncodeGif(MakeTestPicture(300, 150, 4), 20) << true;

        // `g` is taken by value, so filling its stream from `codes` leaves the caller's struct
        // alone. A preset stream is used as it is.
        const auto row = [](const char *name, GifParts g, const QList<int> &codes, bool plain) {
            if (g.stream.isEmpty())
                g.stream = lzwStream(g.minCodeSize, codes);
            QTest::newRow(name) << gifFile(g) << plain;
        };
        // Two-bit indices: clear 4, end 5, new entries from 6.
        row("literals", {}, {4, 0, 1, 2, 3, 5}, true);
        // A stream may start with a literal instead of a clear code.
        row("no clear first", {}, {0, 1, 2, 3, 5}, true);
        // After 0 and 1, entry 6 is "0 1", so the pixels are 0, 1, 0, 1, filling the 4×1 image.
        row("string code", {}, {4, 0, 1, 6, 5}, true);
        GifParts three;
        three.width = three.screenWidth = 3;
        // Code 6 arrives before it is made. It stands for "0 0", so the pixels are 0, 0, 0 for a
        // 3×1 image.
        row("code of the entry being made", three, {4, 0, 6, 5}, true);
        GifParts tall;
        tall.width = tall.screenWidth = 2;
        tall.height = tall.screenHeight = 9;
        tall.interlaced = true;
        // 2×9 interlaced: 16 pixels from the four groups plus "1 2" make the 18 it needs.
        row("interlaced, nine rows", tall, {4, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 5}, true);
        // A copy of `tall`, with only the height changed.
        GifParts low = tall;
        low.height = low.screenHeight = 4;
        row("interlaced, four rows", low, {4, 0, 1, 2, 3, 0, 1, 2, 3, 5}, false);
        // The table and code width reset after the clear in the middle. The pixels are still 0, 1,
        // 2, 3.
        row("clear in the middle", {}, {4, 0, 1, 4, 2, 3, 5}, true);
        // Codes after the end code are ignored.
        row("bytes after the end code", {}, {4, 0, 1, 2, 3, 5, 0, 7, 3}, true);
        GifParts local;
        local.globalColours = 0;
        local.localColours = 4;
        // No global table, and the indices come from the image's own table.
        row("local colour table", local, {4, 3, 2, 1, 0, 5}, true);
        GifParts control;
        // Extension blocks before the image, which the plain decoder skips.
        control.beforeImage = QByteArray("\x21\xF9\x04\x00\x0A\x00\x02\x00\x21\xFE\x03" "abc\x00", 15);
        row("delay and comment before", control, {4, 0, 1, 2, 3, 5}, true);

        GifParts transparent;
        transparent.beforeImage = QByteArray("\x21\xF9\x04\x01\x00\x00\x02\x00", 8);
        row("transparent colour", transparent, {4, 0, 1, 2, 3, 5}, false);
        // Code 7 comes while only 6 could be the next entry, so it is outside the table.
        row("code past the table", {}, {4, 0, 7, 5}, false);
        // Nothing precedes code 6, so there is no string to make it from.
        row("string code first", {}, {4, 6, 1, 2, 5}, false);
        // Two pixels, then the end code, for an image of four.
        row("end code too early", {}, {4, 0, 1, 5}, false);
        row("no end code", {}, {4, 0, 1, 2, 3}, false);
        // A fifth pixel for a 4×1 image.
        row("more pixels than the image", {}, {4, 0, 1, 2, 3, 1, 5}, false);
        // 0, 1 and 2, then 6 = "0 1", give five pixels.
        row("string past the last pixel", {}, {4, 0, 1, 2, 6, 5}, false);
        GifParts two;
        two.globalColours = 2;
        // With minimum code size 2, code 3 is still a literal, but a two-entry table has no index
        // 3.
        row("index outside the colour table", two, {4, 0, 3, 1, 0, 5}, false);
        GifParts none;
        none.globalColours = 0;
        row("no colour table", none, {4, 0, 1, 2, 3, 5}, false);
        GifParts smaller;
        smaller.screenWidth = 5;
        row("image smaller than the screen", smaller, {4, 0, 1, 2, 3, 5}, false);
        GifParts shifted;
        shifted.screenWidth = 5;
        shifted.left = 1;
        row("image shifted", shifted, {4, 0, 1, 2, 3, 5}, false);
        GifParts empty;
        empty.width = empty.screenWidth = 0;
        row("no pixels", empty, {4, 5}, false);
        GifParts huge;
        huge.width = huge.screenWidth = huge.height = huge.screenHeight = 65535;
        // The largest size a GIF can state.
        row("65535 x 65535", huge, {4, 0, 5}, false);
        GifParts oneBit;
        oneBit.minCodeSize = 1;
        oneBit.globalColours = 2;
        // Clear code 2, end code 3.
        row("code size 1", oneBit, {2, 0, 1, 0, 1, 3}, false);
        GifParts nineBits;
        nineBits.minCodeSize = 9;
        // Clear code 512, end code 513, with codes starting 10 bits wide.
        row("code size 9", nineBits, {512, 0, 1, 2, 3, 513}, false);
        // 4,091 codes fill the table up to entry 4,095; one more without a
        // clear would need a 4,096th.
        QList<int> full{4};
        for (int i = 0; i < 4092; ++i)
            full << 0;
        full << 5;
        GifParts wide;
        wide.width = wide.screenWidth = 5000;
        row("full table not cleared", wide, full, false);
        GifParts cut;
        // A stream short enough to fit in one sub-block.
        cut.stream = lzwStream(2, {4, 0, 1, 2, 3, 5});
        QByteArray cutFile = gifFile(cut);
        // The file ends with the data block, a zero block and ';'. Going back over those two
        // bytes, the stream and one more byte reaches the sub-block's length byte. Setting it to
        // 200 claims more bytes than the file has left.
        cutFile[cutFile.size() - 2 - cut.stream.size() - 1] = char(200); // a sub-block past the end
        QTest::newRow("sub-block past the end") << cutFile << false;
        QTest::newRow("header alone") << QByteArray("GIF89a\x04\x00\x01\x00\x81\x00\x00", 13) << false;
        QTest::newRow("no GIF") << QByteArray("<html>not found</html>") << false;
    }
    void plainGifDecode()
    {
        QFETCH(QByteArray, gif);
        QFETCH(bool, plain);
        // A null image means the plain decoder declined the input.
        const QImage ours = DecodePlainGif(gif);
        QCOMPARE(!ours.isNull(), plain);
        if (!plain)
            return;
        // Plain rows must match Qt's reader in format, size and every pixel.
        const QImage qt = qtRead(gif, "gif");
        QCOMPARE(ours.format(), qt.format());
        QCOMPARE(ours.size(), qt.size());
        QCOMPARE(ours, qt);
    }

    // Every cut of a GIF is decoded safely, and gives either nothing or the
    // whole first image (a cut after its data).
    void plainGifDecodeCuts()
    {
        for (const QString &name : {QStringLiteral("interlaced-16.gif"), QStringLiteral("two-frames.gif")}) {
            const QByteArray gif = testData(QStringLiteral("gif/") + name);
            const QImage whole = DecodePlainGif(gif);
            QVERIFY(!whole.isNull());
            // Every prefix length from 0 up to one byte short of the whole file.
            for (qsizetype n = 0; n < gif.size(); ++n) {
                const QImage part = DecodePlainGif(gif.left(n));
                // A prefix may decode only to the complete first image, as when a cut falls after
                // its data.
                if (!part.isNull())
                    QVERIFY2(part == whole, qPrintable(name + QStringLiteral(" cut at %1").arg(n)));
            }
        }
    }

    // The loader shows the same pixels as Qt's reader for plain and other
    // GIFs alike.
    void loadPictureGifAsQt_data()
    {
        QTest::addColumn<QString>("name");
        // These include the transparent and two-frame files, which LoadPicture must also show
        // exactly as Qt does.
        for (const char *name : {"map-256.gif", "interlaced-16.gif", "transparent.gif", "two-frames.gif"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void loadPictureGifAsQt()
    {
        QFETCH(QString, name);
        const QByteArray gif = testData(QStringLiteral("gif/") + name);
        const QString path = file(name);
        writeFile(path, gif);
        const QImage loaded = LoadPicture(path, "gif");
        const QImage qt = qtRead(gif, "gif");
        QCOMPARE(loaded.format(), qt.format());
        QCOMPARE(loaded, qt);
    }

    // Plain JPEGs (three colour components, no orientation or colour
    // profile, nothing damaged) are decoded here into exactly the pixels and
    // format of Qt's reader; every other kind is left to Qt's reader, so the
    // loader shows Qt's picture for all of them.
    void loadPictureJpegAsQt_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<bool>("plain");
        // The baseline file is reused for the Exif and damaged rows.
        const QByteArray baseline = testData(QStringLiteral("jpeg/map-640.jpg"));
        QTest::newRow("baseline, 4:2:0") << baseline << true;
        QTest::newRow("4:4:4") << testData(QStringLiteral("jpeg/map-444.jpg")) << true;
        QTest::newRow("progressive, 4:2:2") << testData(QStringLiteral("jpeg/map-422-progressive.jpg")) << true;
        QTest::newRow("Qt's writer, progressive") << jpegOf(MakeTestPicture(300, 150, 5), true) << true;
        QTest::newRow("odd size") << jpegOf(MakeTestPicture(97, 61, 6), false) << true;
        QTest::newRow("grey") << testData(QStringLiteral("jpeg/map-grey.jpg")) << false;
        QTest::newRow("CMYK") << testData(QStringLiteral("jpeg/map-cmyk.jpg")) << false;
        QTest::newRow("turned by its Exif segment") << withSegment(baseline, 0xE1, exifTurned()) << false;
        QTest::newRow("damaged data") << damaged(baseline) << false;
    }
    void loadPictureJpegAsQt()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(bool, plain);
        // jpegOf returns an empty array if Qt's writer failed.
        QVERIFY(!jpeg.isEmpty());
        // The plain decoder must take exactly the rows marked plain. LoadPicture must then match
        // Qt for every row.
        QCOMPARE(DecodePlainJpeg(jpeg).isNull(), !plain);
        const QImage qt = qtRead(jpeg, "jpg");
        QVERIFY(!qt.isNull());
        const QString path = file(QStringLiteral("picture.jpg"));
        writeFile(path, jpeg);
        const QImage loaded = LoadPicture(path, "jpg");
        QCOMPARE(loaded.format(), qt.format());
        QCOMPARE(loaded, qt);
    }

    // Whatever the bytes, the plain decoder gives a picture or nothing, and
    // never more than the bytes hold.
    void plainJpegDecodeCuts()
    {
        const QByteArray jpeg = testData(QStringLiteral("jpeg/map-640.jpg"));
        const QImage whole = DecodePlainJpeg(jpeg);
        QCOMPARE(whole.size(), QSize(640, 320));
        // Every 97th prefix from zero, never the whole file. No prefix may decode.
        for (qsizetype n = 0; n < jpeg.size(); n += 97) {
            const QImage part = DecodePlainJpeg(jpeg.left(n));
            QVERIFY2(part.isNull(), qPrintable(QStringLiteral("cut at %1 gave a picture").arg(n)));
        }
    }

    // --- files --------------------------------------------------------------

    void fileSize()
    {
        writeFile(file(QStringLiteral("five.bin")), "12345");
        writeFile(file(QStringLiteral("zero.bin")), "");
        QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
        QCOMPARE(GetFileSizeByName(file(QStringLiteral("five.bin"))), 5);
        QCOMPARE(GetFileSizeByName(file(QStringLiteral("zero.bin"))), 0);
        // A folder reports 0.
        QCOMPARE(GetFileSizeByName(file(QStringLiteral("folder"))), 0);
        // A missing file reports -1.
        QCOMPARE(GetFileSizeByName(file(QStringLiteral("nothing.bin"))), -1);
        // The name is taken as a wildcard pattern and finds five.bin.
        QCOMPARE(GetFileSizeByName(file(QStringLiteral("fiv?.bin"))), 5);
    }

    void listFileStems_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("stems");
        // As the rows show, a lower-case ".gif" or ".jpg" is removed wherever it occurs in the
        // name, while upper-case endings stay. An upper-case name still matches the lower-case
        // mask.
        QTest::newRow("numbers") << QStringList{"1.gif", "2.gif", "3.jpg"} << "*.gif" << QStringList{"1", "2"};
        QTest::newRow("double ending") << QStringList{"a.gif.gif"} << "*.gif" << QStringList{"a"};
        QTest::newRow("jpg then gif") << QStringList{"x.jpg.gif"} << "*.gif" << QStringList{"x"};
        QTest::newRow("bare ending") << QStringList{".gif"} << "*.gif" << QStringList{""};
        QTest::newRow("upper case kept") << QStringList{"4.GIF"} << "*.gif" << QStringList{"4.GIF"};
        QTest::newRow("hidden listed") << QStringList{".5.jpg"} << "*.jpg" << QStringList{".5"};
        QTest::newRow("foreign name") << QStringList{"map.gif", "1.gif"} << "*.gif" << QStringList{"1", "map"};
        QTest::newRow("ending inside, then the other") << QStringList{"a.gifb.jpg"} << "*.jpg" << QStringList{"ab"};
        QTest::newRow("another dot") << QStringList{"v1.2.jpg", "7.jpg"} << "*.jpg" << QStringList{"7", "v1.2"};
        QTest::newRow("Chinese name") << QStringList{"地图.gif"} << "*.gif" << QStringList{"地图"};
        QTest::newRow("ending in the middle only") << QStringList{"b.gif.GIF"} << "*.gif" << QStringList{"b.GIF"};
    }
    void listFileStems()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, mask);
        QFETCH(QStringList, stems);
        QTemporaryDir dir;
        for (const QString &name : files)
            writeFile(dir.filePath(name), "x");
        // A folder whose name matches the mask must still never be listed.
        QDir(dir.path()).mkdir(QStringLiteral("3.gif")); // folders never count
        QStringList found;
        ListFileStems(dir.path(), found, mask);
        // Sorted, because the listing follows the folder's order.
        found.sort();
        QCOMPARE(found, stems);

        // An earlier listing to take texts from changes nothing, whether it
        // is the same, another order, or holds other names.
        QStringList inFolderOrder;
        ListFileStems(dir.path(), inFolderOrder, mask);
        QStringList reversed(inFolderOrder.crbegin(), inFolderOrder.crend());
        // An earlier listing that is the same, reversed, or holds extra names must not change the
        // result.
        for (const QStringList &earlier : {inFolderOrder, reversed, QStringList{"0", "gone"} + inFolderOrder}) {
            QStringList again;
            ListFileStems(dir.path(), again, mask, earlier);
            QCOMPARE(again, inFolderOrder);
        }

        // With a trailing separator, and a second call appends again.
        ListFileStems(dir.path() + QLatin1Char('/'), found, mask);
        QCOMPARE(found.size(), stems.size() * 2);
    }

    void compareListings_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("now");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("row");
        // The kinds as plain ints for the data table. The expected row is -1 unless exactly one
        // name was added.
        const int same = ListingChange::Same, added = ListingChange::OneAdded, other = ListingChange::Other;
        QTest::newRow("both empty") << QStringList{} << QStringList{} << same << -1;
        QTest::newRow("unchanged") << QStringList{"2", "1", "3"} << QStringList{"2", "1", "3"} << same << -1;
        QTest::newRow("first entry") << QStringList{} << QStringList{"1"} << added << 0;
        QTest::newRow("added in the middle") << QStringList{"2", "1", "3"} << QStringList{"2", "4", "1", "3"} << added << 1;
        QTest::newRow("added at the end") << QStringList{"2", "1"} << QStringList{"2", "1", "3"} << added << 2;
        QTest::newRow("added at the front") << QStringList{"2", "1"} << QStringList{"3", "2", "1"} << added << 0;
        // Two names become three of the same name. The addition is reported at row 2.
        QTest::newRow("same name twice") << QStringList{"1", "1"} << QStringList{"1", "1", "1"} << added << 2;
        QTest::newRow("one replaced") << QStringList{"2", "1"} << QStringList{"2", "5"} << other << -1;
        QTest::newRow("reordered") << QStringList{"2", "1"} << QStringList{"1", "2"} << other << -1;
        QTest::newRow("one added, one replaced") << QStringList{"2", "1"} << QStringList{"2", "3", "5"} << other << -1;
        // 1, 2 becoming 2, 1, 3 adds one name, but the others also moved.
        QTest::newRow("one added, others moved") << QStringList{"1", "2"} << QStringList{"2", "1", "3"} << other << -1;
        QTest::newRow("one removed") << QStringList{"2", "1"} << QStringList{"2"} << other << -1;
        QTest::newRow("two added") << QStringList{"1"} << QStringList{"1", "2", "3"} << other << -1;
        QTest::newRow("emptied") << QStringList{"1"} << QStringList{} << other << -1;
    }
    void compareListings()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, now);
        QFETCH(int, kind);
        QFETCH(int, row);
        const ListingChange change = CompareListings(before, now);
        QCOMPARE(int(change.kind), kind);
        QCOMPARE(change.row, row);
        if (change.kind == ListingChange::OneAdded) {
            // Putting the added name back at the reported row must rebuild `now`, so the row is a
            // true insertion point.
            before.insert(change.row, now.at(change.row));
            QCOMPARE(before, now);
        }
    }

    void listMissingFolderAddsNothing()
    {
        QStringList list{QStringLiteral("kept")};
        // A missing folder neither throws nor touches the list.
        ListFileStems(file(QStringLiteral("no-such-folder")), list, QStringLiteral("*.gif"));
        QCOMPARE(list, QStringList{QStringLiteral("kept")});
    }

    void utf8FileLayoutAndRoundTrip()
    {
        const QString path = file(QStringLiteral("page.htm"));
        // The text goes through Ansi::fromUnicode before it is written.
        const QByteArray text = Ansi::fromUnicode(QStringLiteral("<p>全球地震 €\r\n</p>"));
        WriteUtf8File(text, path);
        const QByteArray bytes = readAll(path);
        // The file starts with the UTF-8 byte-order mark and then holds the text as UTF-8.
        QCOMPARE(bytes.left(3), QByteArray("\xEF\xBB\xBF"));
        QCOMPARE(QString::fromUtf8(bytes.mid(3)), QStringLiteral("<p>全球地震 €\r\n</p>"));
        QByteArray back;
        ReadUtf8File(path, back);
        // Reading the file back gives the same bytes that were written.
        QCOMPARE(back, text);

        // An empty text still writes the mark.
        WriteUtf8File(QByteArray(), path);
        QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBF"));
    }

    void readUtf8File_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        // As the rows show, the first three bytes are dropped whether or not they are a mark. A
        // file of three bytes or fewer gives an empty result, and so does an incomplete UTF-8
        // sequence after the mark.
        QTest::newRow("no mark loses three bytes") << QByteArray("abcdef") << QByteArray("def");
        QTest::newRow("three bytes") << QByteArray("\xEF\xBB\xBF") << QByteArray();
        QTest::newRow("two bytes") << QByteArray("ab") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("lone C3 at end") << QByteArray("\xEF\xBB\xBF" "ab\xC3") << QByteArray();
        QTest::newRow("E4 then letter") << QByteArray("\xEF\xBB\xBF\xE4" "a") << QByteArray();
    }
    void readUtf8File()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        const QString path = file(QStringLiteral("read.txt"));
        writeFile(path, bytes);
        // Pre-filled, so the rows show that the result replaces the earlier text rather than
        // adding to it.
        QByteArray text = "previous";
        ReadUtf8File(path, text);
        QCOMPARE(text, expected);
    }

    void utf8FileErrors()
    {
        QByteArray text = "unchanged";
        QVERIFY_THROWS_EXCEPTION(AppError, ReadUtf8File(file(QStringLiteral("absent.htm")), text));
        // A failed read leaves the text unchanged.
        QCOMPARE(text, QByteArray("unchanged"));
        QVERIFY_THROWS_EXCEPTION(AppError, WriteUtf8File("x", file(QStringLiteral("absent/dir/x.htm"))));
    }

    // --- waiting ------------------------------------------------------------

    void delayWaitsAndServesEvents()
    {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start();
        QElapsedTimer clock;
        clock.start();
        Delay(200);
        QVERIFY(clock.elapsed() >= 200);
        // A 10 ms timer ticking at least five times during the wait shows that events were served.
        QVERIFY(ticks >= 5);
    }

    void delayZeroServesPendingEventsOnce()
    {
        bool served = false;
        // A queued call runs only when events are processed. Delay(0) and a negative delay must
        // still process them once.
        QMetaObject::invokeMethod(this, [&served] { served = true; }, Qt::QueuedConnection);
        Delay(0);
        QVERIFY(served);
        served = false;
        QMetaObject::invokeMethod(this, [&served] { served = true; }, Qt::QueuedConnection);
        Delay(-5);
        QVERIFY(served);
    }

    // --- clock and names ----------------------------------------------------

    void clockTexts()
    {
        SetLocaleFormats(QStringLiteral("yyyy-M-d"), QStringLiteral("H:mm:ss"));
        const QDateTime when(QDate(2010, 8, 20), QTime(14, 3, 5));
        // The date and time are joined with one space.
        QCOMPARE(ClockText(when), QStringLiteral("2010-8-20 14:03:05"));
        // The short date format without its separators: "2010-8-20" becomes "2010820".
        QCOMPARE(DateFolderName(when.date()), QStringLiteral("2010820"));
        // Without zero padding, both dates give "2010112".
        QCOMPARE(DateFolderName(QDate(2010, 1, 12)), DateFolderName(QDate(2010, 11, 2)));
        // The feature code always uses fourteen digits, year to seconds, whatever the set formats.
        QCOMPARE(FeatureCode(when), QStringLiteral("20100820140305"));

        SetLocaleFormats(QStringLiteral("dd/MM/yyyy"), QStringLiteral("HH:mm:ss"));
        // "20/08/2010" without separators.
        QCOMPARE(DateFolderName(when.date()), QStringLiteral("20082010"));
        // Empty formats fall back to defaults. The long time format must not contain 't', Qt's
        // time-zone letter.
        SetLocaleFormats(QString(), QString());
        QVERIFY(!LongTimeFormat().contains(QLatin1Char('t')));
        QCOMPARE(FeatureCode().size(), 14);
    }

    void onlineOverride()
    {
        SetOnlineOverride(false);
        QVERIFY(!IsOnline());
        SetOnlineOverride(true);
        QVERIFY(IsOnline());
        // Clears the override, so later tests use the normal check.
        SetOnlineOverride(std::nullopt);
    }

    // Runs the application's own loop, so it comes last.
    void delayEndsWhenTheProgramQuits()
    {
        // Quitting while a delay waits must not leave it spinning until its
        // time is up.
        QTimer::singleShot(0, this, &TestSupport::waitLong);
        // Quits 100 ms in, while waitLong's five-second Delay is still running inside exec.
        QTimer::singleShot(100, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        // Still -1 would mean waitLong never finished before exec returned.
        QVERIFY(m_waitedMs >= 0);
        // Well under five seconds shows the delay ended when the program quit.
        QVERIFY2(m_waitedMs < 4000, qPrintable(QString::number(m_waitedMs)));
    }

private:
    // A plain member function, not a slot, so QTest does not run it as a test. It is started only
    // through the single-shot timer.
    void waitLong()
    {
        QElapsedTimer clock;
        clock.start();
        Delay(5000);
        m_waitedMs = clock.elapsed();
    }

    // -1 until waitLong finishes.
    qint64 m_waitedMs = -1;
};

// Creates the application object and runs every private slot of TestSupport in order.
QTEST_MAIN(TestSupport)
#include "tst_support.moc"
