/*
 * Hides a header and puts a one-shot filter on its view. On the view's first Show event, the
 * filter shows the header, recomputes the view's geometry and deletes itself.
 */
#include "platform/controls/HeaderOnShow.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QPointer>

namespace {

class HeaderShower : public QObject
{
public:
    HeaderShower(QAbstractItemView *view, QHeaderView *header)
        : QObject(view)
        , m_header(header)
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            if (m_header)
                m_header->show();
            // A protected slot of every item view: the header's height and
            // the viewport's margins.
            QMetaObject::invokeMethod(watched, "updateGeometries", Qt::DirectConnection);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QHeaderView> m_header;
};

} // namespace

void ShowHeaderWithView(QAbstractItemView *view, QHeaderView *header)
{
    // A view already shown has no first showing left to wait for, and a header hidden on purpose
    // must not be shown later.
    if (view->isVisible() || header->isHidden())
        return;
    header->hide();
    new HeaderShower(view, header);
}
