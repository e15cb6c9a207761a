#pragma once

class QAbstractItemView;
class QHeaderView;

// Keeps `header` of `view` hidden until the view is first shown. A shown
// header measures every column title as soon as its view works out its
// geometry (setting a model, resizing a section), and Chinese titles load
// their glyphs' outlines for that: a view on a page that is not open when the
// window first shows need not do it while the window starts. On the view's
// first showing the header shows and the view makes room for it, before
// anything is painted.
void ShowHeaderWithView(QAbstractItemView *view, QHeaderView *header);
