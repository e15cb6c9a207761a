/*
 * Builds the record list: a top row with a title, a note label and the show-again and drill
 * buttons above a seven-column tree. setRows rebuilds all rows at once, keeps each warning id in a
 * data role on column 0, and restores the selection by that id. A double-click or the show button
 * emits showRequested with the current row's id, and the drill button is passed on as
 * drillRequested. rowTexts formats one row's cells, using dashes for a missing intensity or
 * missing seconds.
 */
#include "eew/EewRecordPanel.h"

#include "base/eew/EewParsers.h"
#include "eew/EewTexts.h"
#include "platform/controls/HeaderOnShow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {
// The warning id is kept under a user role, apart from the display text, so rows can be matched
// across rebuilds.
constexpr int kWarningIdRole = Qt::UserRole + 1;
} // namespace

EewRecordPanel::EewRecordPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Eew_Records"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);

    auto *top = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("预警记录"), this);
    title->setObjectName(QStringLiteral("Eew_RecordsTitle"));
    m_show = new QPushButton(QStringLiteral("再次显示"), this);
    m_show->setObjectName(QStringLiteral("Eew_ShowAgain"));
    // Enabled only while a row is current (see the currentItemChanged handler below).
    m_show->setEnabled(false);
    m_drill = new QPushButton(QStringLiteral("预警演练"), this);
    m_drill->setObjectName(QStringLiteral("Eew_Drill"));
    m_drill->setToolTip(QStringLiteral("在住地附近播放一次演练地震 (M6.0, 80 公里外, 深 10 公里, 三报), 检查窗口、声音和语音"));
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("Eew_RecordsNote"));
    // The note is plain text, so no markup in it is interpreted.
    m_note->setTextFormat(Qt::PlainText);
    top->addWidget(title);
    top->addStretch(1);
    top->addWidget(m_note);
    top->addWidget(m_show);
    top->addWidget(m_drill);
    outer->addLayout(top);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("Eew_RecordList"));
    m_list->setAccessibleName(QStringLiteral("预警记录"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    // The column titles are measured when the records are first shown.
    ShowHeaderWithView(m_list, m_list->header());
    m_list->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("机构"), QStringLiteral("地点"), QStringLiteral("震级"),
                             QStringLiteral("报数"), QStringLiteral("预计烈度"), QStringLiteral("预警秒数")});
    // Widths in Column order. Place gets 0 and is skipped, because its width comes from the
    // stretch mode set below.
    const int widths[] = {140, 100, 0, 50, 44, 70, 70};
    for (int c = 0; c < ColumnCount; ++c) {
        if (widths[c])
            m_list->header()->resizeSection(c, widths[c]);
    }
    m_list->header()->setSectionResizeMode(PlaceColumn, QHeaderView::Stretch);
    // With the last section not stretching, only the place column absorbs spare width.
    m_list->header()->setStretchLastSection(false);
    outer->addWidget(m_list, 1);

    connect(m_drill, &QPushButton::clicked, this, &EewRecordPanel::drillRequested);
    connect(m_show, &QPushButton::clicked, this, &EewRecordPanel::showCurrent);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &EewRecordPanel::showCurrent);
    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { m_show->setEnabled(current != nullptr); });
}

QStringList EewRecordPanel::rowTexts(const EewRecordRow &row)
{
    QString place = row.place;
    // Drill and training records carry the same prefix.
    if (row.isDrill || row.isTraining)
        place = QStringLiteral("[演练] ") + place;
    if (row.cancelled)
        place += QStringLiteral(" (已取消)");
    return {
        EewText::beijingTime(row.originMs),
        EewAgencyName(row.agency),
        place,
        std::isfinite(row.magnitude) ? QString::number(row.magnitude, 'f', 1) : QString(),
        QString::number(row.reports),
        std::isfinite(row.intensity) ? QStringLiteral("%1 (%2)").arg(row.degree).arg(row.intensity, 0, 'f', 1)
                                     : QStringLiteral("-"),
        std::isfinite(row.warningSeconds) ? QString::number(qRound(row.warningSeconds)) : QStringLiteral("-"),
    };
}

void EewRecordPanel::setRows(const QList<EewRecordRow> &rows)
{
    // clear() deletes the items, so the current row is remembered by its id.
    const QTreeWidgetItem *current = m_list->currentItem();
    const QString selected = current ? current->data(0, kWarningIdRole).toString() : QString();
    m_list->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const EewRecordRow &row : rows) {
        auto *item = new QTreeWidgetItem(rowTexts(row));
        item->setData(0, kWarningIdRole, row.warningId);
        item->setToolTip(PlaceColumn, QString());   // place texts come from feeds: no rich tooltips
        items << item;
    }
    // All rows are added in one call rather than one by one.
    m_list->addTopLevelItems(items);
    for (QTreeWidgetItem *item : std::as_const(items)) {
        // No restore when nothing was selected. If the id appears more than once, the last
        // matching row ends up current; if it is gone, no row is current and the show button is
        // disabled.
        if (!selected.isEmpty() && item->data(0, kWarningIdRole).toString() == selected)
            m_list->setCurrentItem(item);
    }
}

void EewRecordPanel::setNote(const QString &text)
{
    m_note->setText(text);
}

void EewRecordPanel::showCurrent()
{
    const QTreeWidgetItem *item = m_list->currentItem();
    // With no current row nothing is emitted.
    if (item)
        Q_EMIT showRequested(item->data(0, kWarningIdRole).toString());
}
