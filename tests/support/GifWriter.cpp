#include "GifWriter.h"

#include <QColor>
#include <QPainter>

namespace {

class BitWriter
{
public:
    void write(int code, int bits)
    {
        m_buffer |= quint32(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_bytes.append(char(m_buffer & 0xFF));
            m_buffer >>= 8;
            m_count -= 8;
        }
    }
    QByteArray finish()
    {
        if (m_count > 0)
            m_bytes.append(char(m_buffer & 0xFF));
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_buffer = 0;
    int m_count = 0;
};

void appendWord(QByteArray &out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

} // namespace

QByteArray EncodeGif(const QImage &source, int commentBytes)
{
    const QImage image = source.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    QList<QRgb> table = image.colorTable();
    while (table.size() < 256)
        table.append(qRgb(0, 0, 0));

    QByteArray out("GIF89a");
    appendWord(out, image.width());
    appendWord(out, image.height());
    out.append(char(0xF7)); // global colour table of 256 entries
    out.append(char(0));
    out.append(char(0));
    for (QRgb c : table) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    if (commentBytes > 0) {
        out.append(char(0x21));
        out.append(char(0xFE));
        for (int left = commentBytes; left > 0; left -= 255) {
            const int n = qMin(left, 255);
            out.append(char(n));
            out.append(QByteArray(n, 'q'));
        }
        out.append(char(0));
    }
    out.append(',');
    appendWord(out, 0);
    appendWord(out, 0);
    appendWord(out, image.width());
    appendWord(out, image.height());
    out.append(char(0));

    // Minimum code size 8: clear = 256, end = 257, codes 9 bits wide. A clear
    // code before the table would grow keeps every code at 9 bits.
    constexpr int kClear = 256;
    constexpr int kEnd = 257;
    out.append(char(8));
    BitWriter bits;
    bits.write(kClear, 9);
    int sinceClear = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (sinceClear == 254) {
                bits.write(kClear, 9);
                sinceClear = 0;
            }
            bits.write(row[x], 9);
            ++sinceClear;
        }
    }
    bits.write(kEnd, 9);
    const QByteArray data = bits.finish();
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append(char(0));
    out.append(';');
    return out;
}

QImage MakeTestPicture(int width, int height, int variant)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((variant * 37) % 360, 120, 200));
    QPainter painter(&image);
    painter.fillRect(0, (variant * 7) % qMax(1, height), width, 1 + variant % 5, Qt::red);
    painter.fillRect((variant * 13) % qMax(1, width), 0, 1 + variant % 3, height, Qt::blue);
    return image;
}
