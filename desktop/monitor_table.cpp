// The monitor list's table view with uniform rows.
#include "monitor_table.h"

#include <QHeaderView>
#include <QHoverEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

namespace varlo {

// Every row has the same height, rowHeight_, which starts as the vertical header's default section
// size. Row positions are therefore products of row and height, not header sections.
MonitorTable::MonitorTable(QWidget* parent)
    : QTableView(parent), rowHeight_(verticalHeader()->defaultSectionSize()) {
    // Pixel offsets: the scroll range is the rows' height, computed here, not the header's.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
}

void MonitorTable::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    // The hidden vertical header follows no model: it would hold a section per row.
    verticalHeader()->setModel(nullptr);
    if (model == nullptr)
        return;
    // The header told the table of new and removed rows; now the rows tell it directly, and
    // rows that arrive within one pass of the event loop share one layout.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this] { scheduleDelayedItemsLayout(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this] { scheduleDelayedItemsLayout(); });
}

void MonitorTable::SetRowHeight(int pixels) {
    // The height is kept at one pixel or more because RowAtY and RowsPerPage divide by it.
    // updateGeometries then recomputes the scroll range for the new height.
    rowHeight_ = std::max(1, pixels);
    updateGeometries();
    viewport()->update();
}

int MonitorTable::RowCount() const {
    return model() != nullptr ? model()->rowCount(rootIndex()) : 0;
}

qint64 MonitorTable::RowY(int row) const {
    // qint64 is used because 100 million rows at 20 pixels already exceed int. Example: row 3,
    // height 20, offset 50 gives y = 10.
    return qint64{row} * rowHeight_ - verticalOffset();
}

int MonitorTable::RowAtY(int y) const {
    // Example: y 45, offset 50, height 20 gives content 95, which is row 4. The result is -1 above
    // the first row and past the last row.
    const qint64 content = qint64{y} + verticalOffset();
    if (content < 0)
        return -1;
    const qint64 row = content / rowHeight_;
    return row < RowCount() ? static_cast<int>(row) : -1;
}

int MonitorTable::RowsPerPage() const {
    // A page is at least one row, so page up and down still move in a tiny viewport. Example: 95
    // pixels at 20-pixel rows gives 4 rows.
    return std::max(1, viewport()->height() / rowHeight_);
}

int MonitorTable::verticalOffset() const {
    // The offset is read directly from the scroll bar, whose range updateGeometries sets in
    // pixels.
    return verticalScrollBar()->value();
}

QRect MonitorTable::visualRect(const QModelIndex& index) const {
    // An index of another model, another parent or a hidden column has no rectangle.
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        isIndexHidden(index))
        return {};
    const qint64 y = RowY(index.row());
    // Far away rows keep their direction from the viewport without overflowing int.
    const int top = static_cast<int>(std::clamp<qint64>(y, -(1 << 30), 1 << 30));
    return QRect(columnViewportPosition(index.column()), top, columnWidth(index.column()),
                 rowHeight_);
}

QModelIndex MonitorTable::indexAt(const QPoint& point) const {
    const int row = RowAtY(point.y());
    const int column = columnAt(point.x());
    if (row < 0 || column < 0)
        return {};
    // Only points over both a row and a column map to an index, so a click below the last row hits
    // nothing.
    return model()->index(row, column, rootIndex());
}

void MonitorTable::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return;
    // The pending layout runs first, so the bar's range already covers rows just inserted.
    // Otherwise the clamp below would cut the target to the old maximum.
    executeDelayedItemsLayout();
    QScrollBar* bar = verticalScrollBar();
    const qint64 top = qint64{index.row()} * rowHeight_;
    const qint64 height = viewport()->height();
    qint64 target = bar->value();
    switch (hint) {
        case EnsureVisible:
            // Example: row 10 at 20 pixels has top 200. With a 100-pixel viewport at value 50, 220
            // exceeds 150, so the target becomes 120 and the row's bottom meets the viewport's
            // bottom.
            if (top < target)
                target = top;
            else if (top + rowHeight_ > target + height)
                target = top + rowHeight_ - height;
            break;
        case PositionAtTop:
            target = top;
            break;
        case PositionAtBottom:
            target = top + rowHeight_ - height;
            break;
        case PositionAtCenter:
            // Example: top 200, height 20, viewport 100 gives target 160, which places the row's
            // middle at the viewport's middle.
            target = top + rowHeight_ / 2 - height / 2;
            break;
    }
    // The target is clamped to the bar's range, so rows near either end scroll as far as they can
    // and no further.
    bar->setValue(static_cast<int>(std::clamp<qint64>(target, bar->minimum(), bar->maximum())));
    update(index);
}

void MonitorTable::updateGeometries() {
    // inGeometries_ stops a call made while the geometries are being set from starting over.
    if (inGeometries_)
        return;
    inGeometries_ = true;
    QScrollBar* bar = verticalScrollBar();
    // The value is saved before the base class resets the bar for a list it sees as empty.
    const int value = bar->value();
    const qint64 content = qint64{RowCount()} * rowHeight_;
    {
        // The table lays out the headers and the horizontal bar; to it the list has no rows,
        // so the vertical bar it sets is put back before anyone hears of it.
        const QSignalBlocker block(bar);
        QTableView::updateGeometries();
        const qint64 maximum = std::max<qint64>(0, content - viewport()->height());
        // The range is kept at least as large as the old value, so setValue does not clamp it
        // while signals are blocked. Example: value 500 after the content shrinks to a maximum of
        // 300 stays 500 here; the unblocked setRange below then clamps it to 300 and signals the
        // change.
        bar->setRange(0, static_cast<int>(std::max<qint64>(value, maximum)));
        bar->setValue(value);
        bar->setPageStep(viewport()->height());
        bar->setSingleStep(rowHeight_);
    }
    // Twice, so that the scroll area hears of the range (it shows or hides the bar) even when
    // it is the one it had; the value is clamped with the signals on.
    const qint64 maximum = std::max<qint64>(0, content - viewport()->height());
    bar->setRange(0, static_cast<int>(maximum) + 1);
    bar->setRange(0, static_cast<int>(maximum));
    // The table took the whole area for the columns whenever they fit in it, rows or not.
    const QSize area = maximumViewportSize();
    const int columns = horizontalHeader()->length();
    // Example: an area 800 pixels wide with 790 pixels of columns and a 15-pixel vertical bar
    // leaves a viewport 785 pixels wide, so the horizontal range becomes 0..5.
    if (area.width() >= columns && area.height() < content) {
        horizontalScrollBar()->setRange(0, std::max(0, columns - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
    }
    inGeometries_ = false;
}

QSize MonitorTable::viewportSizeHint() const {
    // The height is capped at 2^30 so the conversion to int cannot overflow for very long lists.
    const qint64 content = qint64{RowCount()} * rowHeight_;
    return QSize(horizontalHeader()->length(),
                 (horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height()) +
                     static_cast<int>(std::min<qint64>(content, 1 << 30)));
}

// The walk moves through visual positions by step (+1 or -1) and returns the first one whose
// section is not hidden. It returns -1 once it leaves either end.
int MonitorTable::VisibleColumnFrom(int visual, int step) const {
    const QHeaderView* header = horizontalHeader();
    for (; visual >= 0 && visual < header->count(); visual += step) {
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            return visual;
    }
    return -1;
}

QModelIndex MonitorTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = RowCount();
    const QHeaderView* header = horizontalHeader();
    const int firstColumn = VisibleColumnFrom(0, 1);
    const int lastColumn = VisibleColumnFrom(header->count() - 1, -1);
    if (rows == 0 || firstColumn < 0)
        return {};
    const QModelIndex current = currentIndex();
    // With no current index, the cursor starts on the first visible column of row 0, whatever the
    // action.
    if (!current.isValid())
        return model()->index(0, header->logicalIndex(firstColumn), rootIndex());
    int row = current.row();
    // Columns are handled as visual positions, so moves follow the header's order after sections
    // are dragged. The position is converted back to a logical column at the end.
    int visual = header->visualIndex(current.column());
    switch (action) {
        case MoveUp:
            row = std::max(0, row - 1);
            break;
        case MoveDown:
            row = std::min(rows - 1, row + 1);
            break;
        case MovePageUp:
            row = std::max(0, row - RowsPerPage());
            break;
        case MovePageDown:
            row = std::min(rows - 1, row + RowsPerPage());
            break;
        case MoveLeft:
        case MoveRight: {
            // The left and right keys follow the screen, which a right-to-left layout turns.
            const int step = (action == MoveRight) != isRightToLeft() ? 1 : -1;
            const int next = VisibleColumnFrom(visual + step, step);
            if (next >= 0)
                visual = next;
            break;
        }
        case MoveHome:
            visual = firstColumn;
            // Home without Ctrl stays on the row; Ctrl+Home also goes to the first row.
            if (modifiers & Qt::ControlModifier)
                row = 0;
            break;
        case MoveEnd:
            visual = lastColumn;
            if (modifiers & Qt::ControlModifier)
                row = rows - 1;
            break;
        // Next wraps to the first visible column of the following row. On the last cell it stays
        // where it is.
        case MoveNext: {
            const int next = VisibleColumnFrom(visual + 1, 1);
            if (next >= 0) {
                visual = next;
            } else if (row + 1 < rows) {
                ++row;
                visual = firstColumn;
            }
            break;
        }
        case MovePrevious: {
            const int previous = VisibleColumnFrom(visual - 1, -1);
            if (previous >= 0) {
                visual = previous;
            } else if (row > 0) {
                --row;
                visual = lastColumn;
            }
            break;
        }
    }
    // The row is already kept within 0..rows-1 by every case, so this index is valid.
    return model()->index(row, header->logicalIndex(visual), rootIndex());
}

void MonitorTable::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (selectionModel() == nullptr)
        return;
    const QRect r = rect.normalized();
    const bool rtl = isRightToLeft();
    // The rectangle's corners are mapped to cells, taking the left edge as the start except in
    // right-to-left layouts. If either corner lies outside the rows, such as when dragging below
    // the last row, nothing is selected.
    const QModelIndex first = indexAt(QPoint(rtl ? r.right() : r.left(), r.top()));
    const QModelIndex last = indexAt(QPoint(rtl ? r.left() : r.right(), r.bottom()));
    if (!first.isValid() || !last.isValid())
        return;
    // The minimum and maximum are taken because a right-to-left layout or moved sections can put
    // the corners' columns in either order.
    const QModelIndex topLeft =
        model()->index(first.row(), std::min(first.column(), last.column()), rootIndex());
    const QModelIndex bottomRight =
        model()->index(last.row(), std::max(first.column(), last.column()), rootIndex());
    selectionModel()->select(QItemSelection(topLeft, bottomRight), command);
}

QRegion MonitorTable::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const int height = viewport()->height();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        // Clipped to the viewport: a range of a million rows is one rectangle either way.
        const qint64 top = std::max<qint64>(RowY(range.top()), -1);
        const qint64 bottom = std::min<qint64>(RowY(range.bottom()) + rowHeight_, height + 1);
        if (bottom <= top)
            continue;
        // A range spans logical columns, which moved sections can place in either on-screen order;
        // the region covers from the leftmost edge to the rightmost end.
        const int a = columnViewportPosition(range.left());
        const int b = columnViewportPosition(range.right());
        const int left = std::min(a, b);
        const int right = std::max(a + columnWidth(range.left()), b + columnWidth(range.right()));
        region += QRect(left, static_cast<int>(top), right - left, static_cast<int>(bottom - top));
    }
    return region;
}

int MonitorTable::sizeHintForColumn(int column) const {
    if (model() == nullptr)
        return -1;
    ensurePolished();
    // As the table does: the rows on screen first, then alternately above and below them,
    // up to the header's precision.
    const int rows = RowCount();
    const int limit = horizontalHeader()->resizeContentsPrecision();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int hint = 0;
    // The first row at the viewport's top is taken, or row 0. When the viewport reaches past the
    // last row, the last row ends the visible span.
    int top = std::max(0, RowAtY(0));
    int bottom = RowAtY(viewport()->height());
    if (bottom < 0)
        bottom = rows - 1;
    auto measure = [&](int row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
    };
    int done = 0;
    // The count is compared with the precision for equality, so a limit of -1 is never reached and
    // every row is measured.
    for (int row = top; row <= bottom && done != limit; ++row, ++done)
        measure(row);
    for (int below = bottom + 1; done != limit && (top > 0 || below < rows); ++done) {
        // Rows are measured alternately above and below the visible span, and the other side
        // continues once one runs out. Example: visible rows 10..14 with limit 8 measures 10–14,
        // then 9, 15 and 8.
        if ((done % 2 != 0 && top > 0) || below >= rows)
            measure(--top);
        else
            measure(below++);
    }
    return hint;
}

bool MonitorTable::viewportEvent(QEvent* event) {
    // The item under the mouse, as the table marks it for the style.
    switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            // hover_ is a persistent index, so it follows its entry when rows are inserted,
            // removed or reordered.
            hover_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            hover_ = QPersistentModelIndex();
            break;
        default:
            break;
    }
    return QTableView::viewportEvent(event);
}

// The cell's style state is built here: selection, hover, enabled colour group and focus. The row
// panel is drawn first, then the delegate paints over it.
void MonitorTable::DrawCell(QPainter& painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    if (selectionModel() != nullptr && selectionModel()->isSelected(index))
        opt.state |= QStyle::State_Selected;
    if (index == hover_)
        opt.state |= QStyle::State_MouseOver;
    // The colour group is only adjusted while the view is enabled; a disabled view keeps the
    // option's own state.
    if (option.state & QStyle::State_Enabled) {
        if (model()->flags(index) & Qt::ItemIsEnabled) {
            opt.palette.setCurrentColorGroup(QPalette::Normal);
        } else {
            opt.state &= ~QStyle::State_Enabled;
            opt.palette.setCurrentColorGroup(QPalette::Disabled);
        }
    }
    if (index == currentIndex() && (hasFocus() || viewport()->hasFocus()))
        opt.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, &painter, this);
    itemDelegateForIndex(index)->paint(&painter, opt, index);
}

// Only the rows and columns that meet each dirty rectangle are painted, so the cost depends on the
// area repainted, not on the number of rows.
void MonitorTable::paintEvent(QPaintEvent* event) {
    const QHeaderView* header = horizontalHeader();
    const int rows = RowCount();
    if (rows == 0 || header->count() == 0)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    for (const QRect& dirty : event->region()) {
        const int top = RowAtY(std::max(dirty.top(), 0));
        if (top < 0)  // below the last row
            continue;
        // A bottom edge past the last row ends at the last row.
        int bottom = RowAtY(dirty.bottom());
        if (bottom < 0)
            bottom = rows - 1;
        int left = header->visualIndexAt(dirty.left());
        int right = header->visualIndexAt(dirty.right());
        // In a right-to-left layout the left pixel edge lies over the later visual column, so the
        // ends are swapped.
        if (isRightToLeft())
            std::swap(left, right);
        // An edge beyond the sections yields -1, which here means the first or the last visual
        // column.
        if (left < 0)
            left = 0;
        if (right < 0)
            right = header->count() - 1;
        for (int row = top; row <= bottom; ++row) {
            // Only rows within the dirty area are reached, so their y fits an int.
            const int y = static_cast<int>(RowY(row));
            for (int visual = left; visual <= right; ++visual) {
                const int column = header->logicalIndex(visual);
                if (header->isSectionHidden(column))
                    continue;
                const QModelIndex index = model()->index(row, column, rootIndex());
                if (!index.isValid())
                    continue;
                option.rect =
                    QRect(columnViewportPosition(column), y, columnWidth(column), rowHeight_);
                DrawCell(painter, option, index);
            }
        }
    }
}

}  // namespace varlo
