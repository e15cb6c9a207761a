/*
 * Lays out a container's children from their design rectangles. place and placeFitted record
 * items, arrange works out every rectangle for a given size from the rules, and apply sets the
 * geometries. The layout is a QObject child of the container, which of and find use to find it
 * again. It filters the container's resize and show events and the aligned children's showing and
 * hiding. A fitted item keeps its function until fitted, then goes where the container's last size
 * puts it.
 */
#include "platform/controls/DesignLayout.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QWidget>

#include <cmath>

DesignLayout::DesignLayout(QWidget *container, const QSize &designSize)
    : QObject(container)
    , m_container(container)
    , m_designSize(designSize)
{
    // A resize of the container lays the children out again, and its first Show fits the waiting
    // children.
    container->installEventFilter(this);
}

DesignLayout *DesignLayout::of(QWidget *container, const QSize &designSize)
{
    if (DesignLayout *existing = find(container))
        return existing;
    return new DesignLayout(container, designSize);
}

DesignLayout *DesignLayout::find(const QWidget *container)
{
    // Only direct children are searched, so a nested container's layout is not taken for this
    // one's.
    return container ? container->findChild<DesignLayout *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QRect DesignLayout::place(QWidget *child, const QRect &rect, Rule rule)
{
    Q_ASSERT(child && child->parentWidget() == m_container);
    m_items.push_back(Item{child, rect, rule, {}, m_designSize});
    if (rule >= AlignTop)
        child->installEventFilter(this); // to follow its showing and hiding
    // Everything is arranged at the design size because an aligned child's rectangle depends on
    // the siblings placed before it; the new item is last, so its rectangle is rects.back().
    const std::vector<QRect> rects = arrange(m_designSize);
    child->setGeometry(rects.back());
    return rects.back();
}

void DesignLayout::placeFitted(QWidget *child, std::function<QRect()> fit, Rule rule)
{
    Q_ASSERT(child && child->parentWidget() == m_container);
    Q_ASSERT(rule < AlignTop); // an aligned child's size moves its siblings
    m_items.push_back(Item{child, QRect(), rule, std::move(fit), m_designSize});
    // A container already on screen has no first showing ahead of it.
    if (m_container->isVisible())
        this->fit(m_items.size() - 1);
}

QRect DesignLayout::designRect(const QWidget *child)
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].widget == child) {
            // A waiting fitted child is fitted first, so the answer is its measured rectangle
            // rather than an empty one.
            fit(i);
            return arrange(m_designSize)[i];
        }
    }
    return QRect();
}

void DesignLayout::fit(size_t index)
{
    Item &item = m_items[index];
    if (!item.fit)
        return;
    // The function is moved out and cleared before it runs, so the item counts as fitted even when
    // its widget is gone, and a call that comes back here finds nothing left to run.
    const std::function<QRect()> fit = std::move(item.fit);
    item.fit = nullptr;
    if (!item.widget)
        return;
    item.rect = fit();
    // Laid out at laidOutAt, the size of the container's last apply, so it goes where it would be
    // now; apply skipped it while it waited.
    item.widget->setGeometry(arrange(item.laidOutAt)[index]);
}

void DesignLayout::fitWaiting()
{
    for (size_t i = 0; i < m_items.size(); ++i)
        fit(i);
}

std::vector<QRect> DesignLayout::arrange(const QSize &size) const
{
    std::vector<QRect> rects(m_items.size());
    // How far the container has grown past its design size; negative when it is smaller.
    const int dx = size.width() - m_designSize.width();
    const int dy = size.height() - m_designSize.height();

    for (size_t i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items[i];
        const QRect &r = item.rect;
        switch (item.rule) {
        case AnchorLeftTop:
            rects[i] = r;
            break;
        case AnchorRight:
            rects[i] = r.translated(dx, 0);
            break;
        case AnchorBottomRight:
            rects[i] = r.translated(dx, dy);
            break;
        case Floating: {
            // Example: design width 400, child at x 100 and width 50, centre 125; at width 800 the
            // centre becomes 250 and x becomes 225.
            const auto scaled = [](int pos, int extent, int now, int design) {
                // A zero or negative design extent leaves the position as placed instead of
                // dividing by it.
                if (design <= 0)
                    return pos;
                const double centre = (pos + extent / 2.0) * now / design;
                return int(std::lround(centre - extent / 2.0));
            };
            rects[i] = QRect(scaled(r.x(), r.width(), size.width(), m_designSize.width()),
                             scaled(r.y(), r.height(), size.height(), m_designSize.height()), r.width(), r.height());
            break;
        }
        // Aligned rules are filled by the loop below.
        default:
            break;
        }
    }

    // Aligned children share the contents rectangle, side by side.
    QRect free = QRect(QPoint(0, 0), size).marginsRemoved(m_container->contentsMargins());
    // The outer loop goes by kind and the inner one by placement order, which gives the order top,
    // bottom, left, right, client.
    for (Rule kind : {AlignTop, AlignBottom, AlignLeft, AlignRight, AlignClient}) {
        for (size_t i = 0; i < m_items.size(); ++i) {
            const Item &item = m_items[i];
            if (item.rule != kind)
                continue;
            QRect taken;
            switch (kind) {
            case AlignTop:
                taken = QRect(free.left(), free.top(), free.width(), item.rect.height());
                break;
            case AlignBottom:
                // QRect::bottom() is top + height - 1, hence the + 1: free from top 0 with height
                // 100 ends at 99, and a 20-high strip starts at 80.
                taken = QRect(free.left(), free.bottom() + 1 - item.rect.height(), free.width(), item.rect.height());
                break;
            case AlignLeft:
                taken = QRect(free.left(), free.top(), item.rect.width(), free.height());
                break;
            case AlignRight:
                taken = QRect(free.right() + 1 - item.rect.width(), free.top(), item.rect.width(), free.height());
                break;
            default:
                taken = free;
                break;
            }
            rects[i] = taken;
            if (item.widget && item.widget->isHidden())
                continue; // keeps its place but leaves the space to the others
            switch (kind) {
            case AlignTop:
                free.setTop(taken.bottom() + 1);
                break;
            case AlignBottom:
                free.setBottom(taken.top() - 1);
                break;
            case AlignLeft:
                free.setLeft(taken.right() + 1);
                break;
            case AlignRight:
                free.setRight(taken.left() - 1);
                break;
            default:
                break;
            }
        }
    }
    return rects;
}

void DesignLayout::apply()
{
    // A call that arrives while the loop below sets geometries returns at once.
    if (m_applying)
        return;
    m_applying = true;
    const std::vector<QRect> rects = arrange(m_container->size());
    for (size_t i = 0; i < m_items.size(); ++i) {
        Item &item = m_items[i];
        // Every item records the size, waiting ones too, so a later fit places it at the current
        // size.
        item.laidOutAt = m_container->size();
        if (item.fit)
            continue; // placed when fitted
        if (QWidget *w = item.widget)
            w->setGeometry(rects[i]);
    }
    m_applying = false;
}

bool DesignLayout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_container) {
        if (event->type() == QEvent::Resize)
            apply();
        else if (event->type() == QEvent::Show)
            fitWaiting(); // before the first paint, after its pending resize
    } else if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        // Showing or hiding an aligned child changes what its siblings get, so everything is laid
        // out again; only aligned children carry this filter besides the container.
        apply();
    }
    return QObject::eventFilter(watched, event);
}

QSize PageControl::pageSizeFor(const QSize &size) const
{
    // The same question the tab widget asks its style when it lays itself
    // out, asked for the given size.
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(0, 0), size);
    // Before the window is first shown the tab bar counts as hidden and
    // would be left out.
    tabBar()->ensurePolished();
    option.tabBarSize = tabBar()->sizeHint();
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).size();
}
