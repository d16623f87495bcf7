// The Qt item model over the monitor list: rows follow appends, cuts and deletes with the
// matching signals, texts are converted from Windows-1252, and a sort moves persistent
// indexes (selections) with their entries.
#include "monitor_model.h"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>

#include "doc_fixture.h"

namespace varlo {
namespace {

using test::DocTest;

TEST_F(DocTest, TheModelFollowsTheMonitor) {
    MonitorModel model(doc->Monitor());
    int inserted = 0;
    int removed = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    doc->Holders().listManager.cutvislist = 1;
    doc->Holders().listManager.cutvislistnum = 3;
    for (uint32_t a : {30u, 10u, 20u, 40u}) {
        CMsg m;
        m.address = a;
        m.kind = 4;
        m.rateIndex = 2;
        m.text = a == 10 ? "Gr\xfc\xdf"
                           "e"
                         : "x\x1b"
                           "c\r\n";
        doc->AddMessage(m);
    }
    doc->UpdateAllViews();
    EXPECT_EQ(inserted, 4);
    EXPECT_EQ(removed, 1);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 8);
    EXPECT_EQ(model.data(model.index(0, kColMessage)).toString(), QString::fromUtf8("Grüße"));
    // Control characters are shown by name, not drawn as boxes.
    EXPECT_EQ(model.data(model.index(1, kColMessage)).toString(), "x<ESC>c<CR><LF>");
    EXPECT_EQ(model.data(model.index(0, kColAddress)).toString(), "0000010");
    EXPECT_EQ(model.data(model.index(0, kColRate)).toString(), "512");
    EXPECT_EQ(model.data(model.index(0, 0), MonitorModel::kModeRole).toInt(), 4);
    EXPECT_EQ(model.data(model.index(0, 0), MonitorModel::kPositionRole).toULongLong(), 1u);
    EXPECT_EQ(
        model.data(model.index(0, kColAddress), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
        Qt::AlignRight);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Bit/s");

    const QPersistentModelIndex selected(model.index(0, kColAddress));  // address 10
    doc->Monitor().SortByColumn(kColAddress);                           // ascending
    doc->Monitor().SortByColumn(kColAddress);                           // descending
    EXPECT_EQ(model.data(model.index(0, kColAddress)).toString(), "0000040");
    ASSERT_TRUE(selected.isValid());
    EXPECT_EQ(selected.row(), 2);
    EXPECT_EQ(selected.data().toString(), "0000010");

    doc->Monitor().Delete({0});
    EXPECT_EQ(model.rowCount(), 2);
    doc->NewDocument();
    EXPECT_EQ(model.rowCount(), 0);
}

// A 10 MB text shows its start in its cell, not megabytes to lay out at every paint.
TEST_F(DocTest, AHugeTextShowsItsStartInTheCell) {
    MonitorModel model(doc->Monitor());
    CMsg huge;
    huge.address = 50;
    huge.text = std::string(10 * 1000 * 1000, 'x');
    doc->AddMessage(huge);
    huge.text = std::string(MonitorModel::kMaxCellText, 'y');
    doc->AddMessage(huge);
    doc->UpdateAllViews();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, kColMessage)).toString(),
              QString(int(MonitorModel::kMaxCellText), 'x') + QChar(0x2026));
    EXPECT_EQ(model.data(model.index(1, kColMessage)).toString(),
              QString(int(MonitorModel::kMaxCellText), 'y'));
}

}  // namespace
}  // namespace varlo
