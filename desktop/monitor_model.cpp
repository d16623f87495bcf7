// Qt item model adapter of the monitor list.
#include "monitor_model.h"

#include "record_format.h"
#include "text_codec.h"

namespace varlo {

// Every change to the monitor's entries reaches this model through the private MonitorObserver
// overrides below, because the constructor registers it. Until SetHeaders is called, the columns
// carry these English texts.
MonitorModel::MonitorModel(CMonitor& monitor, QObject* parent)
    : QAbstractTableModel(parent),
      monitor_(monitor),
      headers_({QStringLiteral("Time"), QStringLiteral("Source"), QStringLiteral("Type"),
                QStringLiteral("Bit/s"), QStringLiteral("Address"), QStringLiteral("Alias"),
                QStringLiteral("Function"), QStringLiteral("Message")}) {
    monitor_.Entries().SetObserver(this);
}

MonitorModel::~MonitorModel() {
    // Unregistering keeps the entry list from calling into a model that is being destroyed.
    monitor_.Entries().SetObserver(nullptr);
}

void MonitorModel::SetHeaders(const QStringList& headers) {
    // A list of any other size is ignored, so headers_ always holds exactly kColumnCount texts,
    // and headerData indexes it by section without a size check.
    if (headers.size() != kColumnCount)
        return;
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

void MonitorModel::SetSortMark(int column, bool ascending) {
    sortColumn_ = column;
    sortAscending_ = ascending;
    // Every section is announced as changed, because the arrow may leave one column and appear on
    // another.
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

void MonitorModel::SetModeDecorations(const QVariantList& decorations) {
    decorations_ = decorations;
    // Only the Time column (column 0) carries icons. With no rows nothing is emitted, since
    // index(-1, 0) would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

int MonitorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(monitor_.Entries().Count());
}

int MonitorModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const {
    const CMonitorList& entries = monitor_.Entries();
    // A row at or past the entry count gets an empty variant for every role.
    if (!index.isValid() || static_cast<size_t>(index.row()) >= entries.Count())
        return {};
    const size_t row = static_cast<size_t>(index.row());
    switch (role) {
        case Qt::DisplayRole: {
            std::string text;
            bool cut = false;
            // Only the Message column is measured against kMaxCellText; every other column comes
            // from ColumnText. A 10,000-character message shows its first 4096 characters followed
            // by "…".
            const CMsg* m = index.column() == kColMessage ? entries.Record(row) : nullptr;
            if (m != nullptr && m->text.size() > kMaxCellText) {
                // Laying out megabytes would hold the window for seconds at every paint.
                text.assign(m->text, 0, kMaxCellText);
                cut = true;
            } else {
                text = entries.ColumnText(row, index.column());
            }
            // Control characters by name, not as boxes (or line breaks) in the list.
            QString shown = QString::fromStdString(Cp1252ToUtf8(ShowControls(text)));
            // The ellipsis is added after the conversion, so it is neither renamed by ShowControls
            // nor passed through the Windows-1252 conversion.
            if (cut)
                shown += QChar(0x2026);
            return shown;
        }
        case Qt::TextAlignmentRole:
            return (index.column() == kColRate || index.column() == kColAddress)
                       ? int(Qt::AlignRight | Qt::AlignVCenter)
                       : int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::DecorationRole: {
            if (index.column() != kColTime || decorations_.isEmpty())
                return {};
            const CMsg* m = entries.Record(row);
            // The mode indexes decorations_. A missing record counts as mode 0, and a mode at or
            // beyond the list's size gets no icon.
            const int mode = m != nullptr ? static_cast<int>(m->Mode()) : 0;
            return mode < decorations_.size() ? decorations_[mode] : QVariant();
        }
        case kModeRole: {
            const CMsg* m = entries.Record(row);
            return m != nullptr ? static_cast<int>(m->Mode()) : 0;
        }
        case kPositionRole:
            return QVariant::fromValue<qulonglong>(entries.Entry(row).position);
        default:
            return {};
    }
}

QVariant MonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    if (role == Qt::DisplayRole) {
        // The sorted column's text gains a trailing arrow. For example, Time sorted ascending
        // reads "Time ▲".
        if (section != sortColumn_)
            return headers_[section];
        return headers_[section] +
               (sortAscending_ ? QStringLiteral(" \u25B2") : QStringLiteral(" \u25BC"));
    }
    if (role == Qt::TextAlignmentRole) {
        return (section == kColRate || section == kColAddress) ? int(Qt::AlignRight)
                                                               : int(Qt::AlignLeft);
    }
    return {};
}

void MonitorModel::BeginAppend(size_t index) {
    // Each append is announced as the single row at `index`.
    beginInsertRows(QModelIndex(), static_cast<int>(index), static_cast<int>(index));
}
void MonitorModel::EndAppend() {
    endInsertRows();
}
void MonitorModel::BeginRemove(size_t first, size_t last) {
    beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
}
void MonitorModel::EndRemove() {
    endRemoveRows();
}
void MonitorModel::BeginReset() {
    beginResetModel();
}
void MonitorModel::EndReset() {
    endResetModel();
}
void MonitorModel::BeginReorder() {
    emit layoutAboutToBeChanged();
}

// order[i] is the old row that now sits at new row i, so inverting it gives newRow[old] = new. For
// example, order {2,0,1} gives newRow {1,2,0}, and a selection on old row 0 moves to row 1. This
// relies on order holding every row exactly once.
void MonitorModel::EndReorder(const std::vector<size_t>& order) {
    // Selections and current items follow their entries to the new rows.
    std::vector<int> newRow(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        newRow[order[i]] = static_cast<int>(i);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) {
        after.push_back(index(newRow[static_cast<size_t>(i.row())], i.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void MonitorModel::EntryChanged(size_t row) {
    const int r = static_cast<int>(row);
    // All columns of the row are announced, because any of its texts may have changed.
    emit dataChanged(index(r, 0), index(r, kColumnCount - 1));
}

}  // namespace varlo
