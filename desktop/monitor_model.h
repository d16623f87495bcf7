// MonitorModel: the Qt item model over the monitor's entries, for the desktop view's
// QTreeView. Eight columns of display texts (converted from Windows-1252), right-aligned
// Bit/s and Address, and roles for the mode (icon) and the record position. Follows every
// change of the entries through MonitorObserver. Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariantList>

#include "dispatch.h"

namespace varlo {

class MonitorModel : public QAbstractTableModel, private MonitorObserver {
    Q_OBJECT

  public:
    enum Role {
        kModeRole = Qt::UserRole + 1,  // int: the record's mode, the index of its icon
        kPositionRole,                 // qulonglong: the record's position in the list
    };

    // A message cell shows at most this many characters of its text, then "…": far more
    // than the widest column holds. Find, copy, print and the list files see the whole text.
    static constexpr size_t kMaxCellText = 4096;

    // `monitor` must outlive the model; the model registers itself as its observer.
    explicit MonitorModel(CMonitor& monitor, QObject* parent = nullptr);
    ~MonitorModel() override;

    // Header texts of the eight columns (the string table's, in the user's language).
    void SetHeaders(const QStringList& headers);
    // Marks the header text of the sorted column with an arrow (-1: none). The header's own
    // indicator is drawn by some styles in the middle of the section, which in the
    // 1000-pixel Message column lies beyond the window.
    void SetSortMark(int column, bool ascending);
    // The Time column's decoration per mode (0..4): icons from the desktop program, kept as
    // variants so the model needs no GUI module.
    void SetModeDecorations(const QVariantList& decorations);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    void BeginAppend(size_t index) override;
    void EndAppend() override;
    void BeginRemove(size_t first, size_t last) override;
    void EndRemove() override;
    void BeginReset() override;
    void EndReset() override;
    void BeginReorder() override;
    void EndReorder(const std::vector<size_t>& order) override;
    void EntryChanged(size_t index) override;

    CMonitor& monitor_;
    QStringList headers_;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    QVariantList decorations_;
};

}  // namespace varlo
