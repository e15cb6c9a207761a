#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

// A status bar of sunken text panels side by side. Each panel has a width;
// the last one reaches to the right edge of the bar whatever its width.
class StatusPanels : public QWidget
{
    Q_OBJECT

public:
    explicit StatusPanels(QWidget *parent = nullptr);

    // Replaces the panels; every panel starts empty.
    void setPanelWidths(const QList<int> &widths);
    int panelCount() const { return int(m_widths.size()); }

    QString panelText(int index) const;
    void setPanelText(int index, const QString &text);

    // The panel's width as drawn now (the last one takes the rest of the bar).
    int panelWidth(int index) const;
    QRect panelRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<int> m_widths;
    QStringList m_texts;
};
