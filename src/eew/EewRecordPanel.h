#pragma once

#include "base/eew/EewTypes.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The list "预警记录" on the catalogue sheet (time, agency, place, magnitude,
// reports, expected intensity, seconds of warning), from which a warning can
// be shown again, and the button "预警演练".
class EewRecordPanel : public QWidget
{
    Q_OBJECT

public:
    enum Column { TimeColumn, AgencyColumn, PlaceColumn, MagnitudeColumn, ReportsColumn, IntensityColumn,
                  SecondsColumn, ColumnCount };

    explicit EewRecordPanel(QWidget *parent = nullptr);

    void setRows(const QList<EewRecordRow> &rows);
    QTreeWidget *list() const { return m_list; }
    QPushButton *drillButton() const { return m_drill; }
    QPushButton *showButton() const { return m_show; }
    // Says what happened ("演练将在住地附近播放" ...).
    void setNote(const QString &text);

    // The texts of one row, as the list shows them.
    static QStringList rowTexts(const EewRecordRow &row);

Q_SIGNALS:
    void drillRequested();
    void showRequested(const QString &warningId);

private:
    void showCurrent();

    QTreeWidget *m_list = nullptr;
    QPushButton *m_show = nullptr;
    QPushButton *m_drill = nullptr;
    QLabel *m_note = nullptr;
};
