// MonitorTable: the monitor list's QTableView, made for lists of a million rows. Every row has
// the same height, so a row's place is its number times that height and the view keeps no
// state per row. Qt's table view keeps one section per row in its vertical header and walks
// all of them after every inserted row to find their positions; this view gives that (hidden)
// header no rows at all and computes the geometry itself: painting, hit tests, scrolling,
// keyboard moves, selection rectangles and the scroll range. Rows are selected whole and the
// list scrolls up and down only, never sideways to a cell. No grid is drawn. Main thread only.
#pragma once

#include <QPersistentModelIndex>
#include <QTableView>

namespace varlo {

class MonitorTable : public QTableView {
  public:
    explicit MonitorTable(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // The height of every row, in pixels.
    void SetRowHeight(int pixels);
    int RowHeight() const { return rowHeight_; }
    // The row under the viewport's y coordinate, or -1.
    int RowAtY(int y) const;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    int sizeHintForColumn(int column) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    QSize viewportSizeHint() const override;
    bool viewportEvent(QEvent* event) override;

  private:
    int RowCount() const;
    // The viewport y of the row's top edge (64 bits: far rows lie far outside the viewport).
    qint64 RowY(int row) const;
    int RowsPerPage() const;
    // The nearest column from `visual` on in direction `step` that is not hidden, or -1.
    int VisibleColumnFrom(int visual, int step) const;
    void DrawCell(QPainter& painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index) const;

    int rowHeight_;
    bool inGeometries_ = false;
    QPersistentModelIndex hover_;
};

}  // namespace varlo
