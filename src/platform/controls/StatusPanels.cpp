/*
 * Draws a row of sunken, left-aligned text panels from a list of widths and a parallel list of
 * texts. setPanelWidths resets both lists to the same length, so an index check on one list covers
 * the other. panelRect turns an index into its rectangle, which both painting and the single-panel
 * repaint in setPanelText use.
 */
#include "platform/controls/StatusPanels.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace {
constexpr int kGap = 2; // between panels
constexpr int kTextMargin = 3;
} // namespace

StatusPanels::StatusPanels(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
}

void StatusPanels::setPanelWidths(const QList<int> &widths)
{
    m_widths = widths;
    // Texts are rebuilt empty at the new count, so old texts never carry over into a new layout.
    m_texts = QStringList();
    for (qsizetype i = 0; i < widths.size(); ++i)
        m_texts.append(QString());
    update();
}

QString StatusPanels::panelText(int index) const
{
    return index >= 0 && index < m_texts.size() ? m_texts.at(index) : QString();
}

void StatusPanels::setPanelText(int index, const QString &text)
{
    if (index < 0 || index >= m_texts.size() || m_texts.at(index) == text)
        return;
    m_texts[index] = text;
    update(panelRect(index));
}

QRect StatusPanels::panelRect(int index) const
{
    if (index < 0 || index >= m_widths.size())
        return QRect();
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += m_widths.at(i);
    const bool last = index == m_widths.size() - 1;
    // With widths {100, 50, 80} on a 300-pixel bar, panel 2 starts at 150 and ends at 300 rather
    // than 230; less the 2-pixel gap, its width is 148. qMax keeps sizes at 0 when the bar is
    // narrower than the widths.
    const int right = last ? width() : left + m_widths.at(index);
    return QRect(left, kGap, qMax(0, right - left - kGap), qMax(0, height() - kGap));
}

int StatusPanels::panelWidth(int index) const
{
    if (index < 0 || index >= m_widths.size())
        return 0;
    if (index < m_widths.size() - 1)
        return m_widths.at(index);
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += m_widths.at(i);
    return qMax(0, width() - left);
}

QSize StatusPanels::sizeHint() const
{
    return QSize(200, 22);
}

void StatusPanels::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int i = 0; i < panelCount(); ++i) {
        const QRect r = panelRect(i);
        if (r.isEmpty())
            continue;
        qDrawShadePanel(&painter, r, palette(), true, 1);
        const QRect textRect = r.adjusted(kTextMargin, 1, -kTextMargin, -1);
        const QString text = fontMetrics().elidedText(m_texts.at(i), Qt::ElideRight, textRect.width());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}
