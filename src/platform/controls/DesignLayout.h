#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTabWidget>

#include <functional>
#include <vector>

class QWidget;

// Keeps the children of one container where the window's design puts them
// when the container is resized. Each child has a rectangle at the
// container's design size and one rule:
//
//   Floating           keeps its own size; its centre stays at the same
//                      fraction of the container's width and height.
//   AnchorLeftTop      keeps its distance to the top-left corner.
//   AnchorRight        keeps its distance to the top and the right edge.
//   AnchorBottomRight  keeps its distance to the bottom and the right edge.
//   AlignTop, AlignBottom, AlignLeft, AlignRight
//                      fills that side of what the earlier aligned children
//                      left free, with its design height (top, bottom) or
//                      width (left, right).
//   AlignClient        fills what is left.
//
// Aligned children take their space in the order top, bottom, left, right,
// client, and in the order they were placed within each kind; they share the
// container's contents rectangle (a group box's title and frame stay free).
// A hidden aligned child takes no space; showing or hiding one lays out its
// siblings anew.
//
// A child whose rectangle follows from its text (a label or check box sized
// to its caption) can be placed with a function that works the rectangle out:
// measuring Chinese text loads every glyph's outline, and most pages are not
// open when the window first shows. The function runs when the container is
// first shown, or earlier when the child's design rectangle is asked for;
// until then the child keeps Qt's first geometry.
class DesignLayout : public QObject
{
    Q_OBJECT

public:
    enum Rule {
        Floating,
        AnchorLeftTop,
        AnchorRight,
        AnchorBottomRight,
        AlignTop,
        AlignBottom,
        AlignLeft,
        AlignRight,
        AlignClient,
    };

    // The layout of `container`, created on the first call with the
    // container's design size (later calls ignore `designSize`).
    static DesignLayout *of(QWidget *container, const QSize &designSize);
    // The layout of `container`, or nullptr if it has none.
    static DesignLayout *find(const QWidget *container);

    QWidget *container() const { return m_container; }
    QSize designSize() const { return m_designSize; }

    // Places `child` (a child of the container) by `rule` and moves it to
    // its design rectangle, which is returned. For the aligned rules only
    // the height (top, bottom) or the width (left, right) of `rect` counts.
    QRect place(QWidget *child, const QRect &rect, Rule rule);
    // Places `child` by `rule` (not an aligned one) at the design rectangle
    // `fit` gives, asked for when the container is first shown.
    void placeFitted(QWidget *child, std::function<QRect()> fit, Rule rule);

    // The child's rectangle at the design size (empty for a stranger); a
    // fitted child that still waits is fitted first.
    QRect designRect(const QWidget *child);

    // Fits every child that still waits for its rectangle, now.
    void fitWaiting();

    // Lays the children out at the container's current size.
    void apply();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Item {
        QPointer<QWidget> widget;
        QRect rect; // as placed
        Rule rule;
        std::function<QRect()> fit; // set while the rectangle waits
        // The container's size the item was last laid out for (the design
        // size when placed): a waiting item goes where it would be now.
        QSize laidOutAt;
    };

    DesignLayout(QWidget *container, const QSize &designSize);
    // Where every item goes when the container has `size`.
    std::vector<QRect> arrange(const QSize &size) const;
    void fit(size_t index);

    QWidget *m_container;
    QSize m_designSize;
    std::vector<Item> m_items;
    bool m_applying = false;
};

// A page control whose pages' size can be known before it is first shown
// (Qt lays out a tab widget's pages only once it is visible).
class PageControl : public QTabWidget
{
    Q_OBJECT

public:
    using QTabWidget::QTabWidget;

    // The size of a page when the page control has `size`.
    QSize pageSizeFor(const QSize &size) const;
};
