// The Transmit command with CTxDialog (pre-fill, checks, the packet sent, the TXMSG record)
// and the list entry Properties command with CEntryAlias (OK, Remove, Cancel).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "dialog_fixture.h"
#include "entry_alias_dialog.h"
#include "list_commands.h"
#include "packet_encoder.h"
#include "tx_dialog.h"

namespace varlo {
namespace {

using test::DialogTest;

// Answers ready at once, as the driver does; while `busy` (a transmission runs) it refuses
// the packet, as the driver's start request does.
struct RecordingTransmitter : PacketTransmitter {
    bool busy = false;
    std::vector<TransmitPacket> packets;
    int refused = 0;
    bool IsReadyForPacket() override { return true; }
    void StartTransmit(const TransmitPacket& packet) override {
        if (busy) {
            ++refused;
            return;
        }
        packets.push_back(packet);
    }
};

class TransmitTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        doc->Holders().hardware.usecom = 1;
        list.doc = doc.get();
        list.selectedRows = [this] { return selection; };
    }
    // Runs the command; `edit` changes the dialog, then OK (true) or Cancel.
    bool Transmit(const std::function<void(CTxDialog&)>& edit = {}, bool ok = true) {
        dialogs = 0;
        return TransmitCommand(list, tx, [&](QWidget& w) {
            ++dialogs;
            auto& dialog = dynamic_cast<CTxDialog&>(w);
            shown = {dialog.Address()->text(), dialog.Function()->currentText(),
                     dialog.Message()->text(), dialog.Encode()->currentText(),
                     dialog.BitRate()->currentText()};
            if (edit)
                edit(dialog);
            if (!ok)
                return false;
            dialog.accept();
            return dialog.result() == QDialog::Accepted;
        });
    }

    ListCommandContext list;
    std::vector<size_t> selection;
    RecordingTransmitter tx;
    int dialogs = 0;
    std::vector<QString> shown;
};

TEST_F(TransmitTest, OneSelectedEntryPrefillsAllFiveFieldsTwoPrefillNothing) {
    AddShown(4711, "0815", 2, 1, 1);      // 512 bit/s, function 1, numeric
    AddShown(1234567, "Hello", 0, 3, 2);  // 2400 bit/s, function 3, alpha
    selection = {0, 1};
    Transmit({}, false);
    EXPECT_EQ(shown, (std::vector<QString>{"1234567", "0", "0123456789", "Beep", "1200 Bit/s"}));
    selection = {1};
    Transmit({}, false);
    EXPECT_EQ(shown, (std::vector<QString>{"1234567", "3", "Hello", "Alphanumeric", "2400 Bit/s"}));
    selection = {0};
    Transmit({}, false);
    EXPECT_EQ(shown, (std::vector<QString>{"4711", "1", "0815", "Numeric", "512 Bit/s"}));
    // Cancel after a pre-fill: nothing sent, nothing listed, the values stay for next time.
    EXPECT_TRUE(tx.packets.empty());
    EXPECT_EQ(doc->MessageList().Count(), 2u);
    EXPECT_EQ(doc->Holders().tx.adr, 4711);
    EXPECT_EQ(doc->Holders().tx.msg, "0815");
    selection.clear();
    Transmit({}, false);
    EXPECT_EQ(shown[0], "4711");
}

TEST_F(TransmitTest, OkSendsTheCallAndEntersItAsATransmittedRecord) {
    doc->Holders().document.TransTbl.clear();
    ASSERT_TRUE(Transmit([](CTxDialog& d) {
        d.Address()->setText("2097151");
        d.Function()->setCurrentIndex(2);
        d.Message()->setText("Test call");
        d.Encode()->setCurrentIndex(2);
        d.BitRate()->setCurrentIndex(2);
    }));
    ASSERT_EQ(tx.packets.size(), 1u);
    TransmitPacket expected;
    BuildPacket(expected, doc->Engine().characterTable, 512, 2097151, 2, 2, "Test call");
    EXPECT_EQ(tx.packets[0].bitRate, 512u);
    EXPECT_TRUE(std::equal(std::begin(expected.codewords), std::end(expected.codewords),
                           std::begin(tx.packets[0].codewords)));
    ASSERT_EQ(doc->MessageList().Count(), 1u);
    const CMsg& m = doc->MessageList()[0];
    EXPECT_EQ(m.Mode(), kModeTx);
    EXPECT_EQ(m.Source(), kSourceCom);
    EXPECT_EQ(m.rateIndex, 2u);
    EXPECT_EQ(m.address, 2097151u);
    EXPECT_EQ(m.function, 2u);
    EXPECT_EQ(m.msgType, 2u);
    EXPECT_EQ(m.text, "Test call");
    EXPECT_EQ(m.time, now);
    // Dispatched at once: shown in the monitor list like a received call.
    ASSERT_EQ(doc->Monitor().Entries().Count(), 1u);
    EXPECT_EQ(doc->Monitor().Entries().ColumnText(0, kColType), "TXMSG");

    // Repeating it by selecting the TXMSG entry; the transmitter is still busy, so the call
    // is listed but not sent.
    tx.busy = true;
    selection = {0};
    ASSERT_TRUE(Transmit());
    EXPECT_EQ(shown[0], "2097151");
    EXPECT_EQ(tx.packets.size(), 1u);
    EXPECT_EQ(tx.refused, 1);
    EXPECT_EQ(doc->MessageList().Count(), 2u);
}

TEST_F(TransmitTest, TheDialogRefusesAnAddressOrATextTooLargeAndStaysOpen) {
    struct Case {
        QString address, message;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"2097152", "x", "Please enter an integer between 0 and 2097151."},
        {"-1", "x", "Please enter a positive integer."},
        {"12ab", "x", "Please enter a positive integer."},
        {"7", QString(257, QLatin1Char('a')), "Please enter no more than 256 characters."},
        {"0", QString(256, QLatin1Char('a')), nullptr},
    };
    for (const Case& c : cases) {
        prompter.messages.clear();
        CTxDialog dialog(doc->Holders().tx);
        dialog.Address()->setText(c.address);
        dialog.Message()->setText(c.message);
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.refusal == nullptr)
            << c.address.toStdString();
        if (c.refusal) {
            ASSERT_EQ(prompter.messages.size(), 1u);
            EXPECT_EQ(prompter.messages[0], c.refusal);
        } else {
            EXPECT_EQ(doc->Holders().tx.adr, 0);
        }
    }
}

// Values the drop lists do not have (a hand-edited settings file, a list entry with odd
// fields) show the defaults; OK sends and lists a call with them, never "-1 ()".
TEST_F(TransmitTest, OutOfRangeValuesShowAndSendTheDefaults) {
    struct Case {
        int encode, fct, txbitrate;
    } cases[] = {{-1, -1, -1}, {3, 4, 3}, {99, 1000, 7}, {2, -5, 0}};
    for (const Case& c : cases) {
        doc->Holders().tx.encode = c.encode;
        doc->Holders().tx.fct = c.fct;
        doc->Holders().tx.txbitrate = c.txbitrate;
        ASSERT_TRUE(Transmit());
        const bool encodeOk = c.encode >= 0 && c.encode <= 2;
        EXPECT_EQ(shown[3], encodeOk ? "Alphanumeric" : "Beep") << c.encode;
        EXPECT_EQ(shown[1], "0") << c.fct;
        EXPECT_EQ(shown[4], c.txbitrate == 0 ? "2400 Bit/s" : "1200 Bit/s") << c.txbitrate;
        const CMsg& m = doc->MessageList()[doc->MessageList().Count() - 1];
        EXPECT_EQ(m.msgType, encodeOk ? 2u : 0u);
        EXPECT_EQ(m.function, 0u);
        EXPECT_EQ(m.rateIndex, c.txbitrate == 0 ? 0u : 1u);
        EXPECT_EQ(doc->Holders().tx.fct, 0);
        EXPECT_EQ(doc->Holders().tx.txbitrate, c.txbitrate == 0 ? 0 : 1);
        EXPECT_EQ(tx.packets.back().bitRate, c.txbitrate == 0 ? 2400u : 1200u);
    }
    // A pre-fill from an entry whose fields lie outside the lists.
    AddShown(4711, "odd", 3, 7, 5);
    selection = {doc->Monitor().Entries().Count() - 1};
    ASSERT_TRUE(Transmit());
    EXPECT_EQ(shown, (std::vector<QString>{"4711", "0", "odd", "Beep", "1200 Bit/s"}));
    EXPECT_EQ(
        doc->Monitor().Entries().ColumnText(doc->Monitor().Entries().Count() - 1, kColFunction),
        "0 (Beep)");
}

TEST_F(TransmitTest, NothingHappensWithTheSerialPathOff) {
    doc->Holders().hardware.usecom = 0;
    EXPECT_FALSE(Transmit());
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(tx.packets.empty());
    EXPECT_EQ(doc->MessageList().Count(), 0u);
}

class AliasTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        list.doc = doc.get();
        list.selectedRows = [this] { return selection; };
    }
    // Runs the command; each dialog gets the next step: it edits and returns a result.
    void Run(std::vector<std::function<int(CEntryAlias&)>> steps) {
        seen.clear();
        size_t next = 0;
        AliasCommand(list, [&](QWidget& w) {
            auto& dialog = dynamic_cast<CEntryAlias&>(w);
            seen.push_back(dialog.Address()->text() + "|" + dialog.Alias()->text() + "|" +
                           dialog.File()->text());
            return next < steps.size() ? steps[next++](dialog) : int(CEntryAlias::kCancel);
        });
    }
    std::string Column(size_t row) { return doc->Monitor().Entries().ColumnText(row, kColAlias); }

    ListCommandContext list;
    std::vector<size_t> selection;
    std::vector<QString> seen;
};

// The dialog opens on the alias, the first field that can be edited; the address only
// shows the entry's address and looks it.
TEST_F(AliasTest, OpensOnTheAliasWithTheAddressShownReadOnly) {
    CEntryAlias dialog(CAlias{4711, 0, "Station", ""});
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.focusWidget(), dialog.Alias());
    QLineEdit* address = dialog.Address();
    EXPECT_TRUE(address->isReadOnly());
    EXPECT_FALSE(address->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(address->palette().color(QPalette::Base), address->palette().color(QPalette::Window));
    EXPECT_NE(dialog.Alias()->palette().color(QPalette::Base),
              dialog.Alias()->palette().color(QPalette::Window));
}

TEST_F(AliasTest, OkReplacesEveryEntryOfTheAddressAndUpdatesOnlyThisRow) {
    doc->Aliases().Add({4711, 9, "First", "/a.wav"});
    doc->Aliases().Add({4711, 0, "Second", ""});
    AddShown(4711, "one");
    AddShown(4711, "two");
    selection = {1};
    Run({[](CEntryAlias& d) {
        EXPECT_TRUE(d.Address()->isReadOnly());
        EXPECT_EQ(d.Alias()->maxLength(), 32);
        d.Alias()->setText("Station");
        return int(CEntryAlias::kOk);
    }});
    EXPECT_EQ(seen, std::vector<QString>{"4711|First|/a.wav"});
    ASSERT_EQ(doc->Aliases().Entries().size(), 1u);
    EXPECT_EQ(doc->Aliases().Entries()[0].alias, "Station");
    EXPECT_EQ(doc->Aliases().Entries()[0].file, "/a.wav");
    EXPECT_EQ(Column(1), "Station");
    EXPECT_EQ(Column(0), "First");  // until the next rebuild
    doc->OnCommand(kIdUpdate);
    EXPECT_EQ(Column(0), "Station");
}

// A header click's sort still going on in the background when the dialog opens takes effect
// first: the alias shows on the entry whose address the dialog edited, not on whatever the
// sort moves into its row while the dialog is open.
TEST_F(AliasTest, ASortGoingOnDoesNotMoveTheEditToAnotherEntry) {
    AddShown(300, "c");
    AddShown(100, "a");
    AddShown(200, "b");
    CMonitor& monitor = doc->Monitor();
    monitor.SetBackgroundSortFrom(0);
    monitor.StartSortByColumn(kColAddress);
    ASSERT_TRUE(monitor.SortPending());
    selection = {0};
    Run({[&](CEntryAlias& d) {
        // The sort would end while the dialog is open.
        while (monitor.SortPending())
            monitor.ContinueSort();
        d.Alias()->setText("Station");
        return int(CEntryAlias::kOk);
    }});
    ASSERT_EQ(seen.size(), 1u);
    const uint32_t edited = seen[0].section('|', 0, 0).toUInt();
    ASSERT_EQ(doc->Aliases().Entries().size(), 1u);
    EXPECT_EQ(doc->Aliases().Entries()[0].address, edited);
    for (size_t row = 0; row < 3; ++row) {
        const bool shown = monitor.Entries().Record(row)->address == edited;
        EXPECT_EQ(Column(row), shown ? "Station" : "") << row;
    }
}

// Calls that arrive while a dialog is open make the list's cut take its first entries: the
// next dialog still opens on the next entry selected, and each alias shows on its own entry.
TEST_F(AliasTest, TheCutWhileADialogIsOpenKeepsTheEditsOnTheirEntries) {
    doc->Holders().listManager.cutvislist = 1;
    doc->Holders().listManager.cutvislistnum = 3;
    AddShown(100, "a");
    AddShown(200, "b");
    AddShown(300, "c");
    selection = {1, 2};  // the entries of 200 and 300
    Run({[&](CEntryAlias& d) {
             AddShown(400, "d");  // a fourth entry: the cut takes "a"
             d.Alias()->setText("Two hundred");
             return int(CEntryAlias::kOk);
         },
         [](CEntryAlias& d) {
             d.Alias()->setText("Three hundred");
             return int(CEntryAlias::kOk);
         }});
    EXPECT_EQ(seen, (std::vector<QString>{"200||", "300||"}));
    CMonitorList& entries = doc->Monitor().Entries();
    ASSERT_EQ(entries.Count(), 3u);
    EXPECT_EQ(entries.Record(0)->address, 200u);
    EXPECT_EQ(Column(0), "Two hundred");
    EXPECT_EQ(Column(1), "Three hundred");
    EXPECT_EQ(Column(2), "");
}

TEST_F(AliasTest, AnEmptyAliasOrRemoveDropsTheAddress) {
    doc->Aliases().Add({100, 0, "A", ""});
    doc->Aliases().Add({200, 0, "B", ""});
    AddShown(100, "x");
    AddShown(200, "y");
    selection = {0, 1};
    Run({[](CEntryAlias& d) {
             d.Alias()->clear();
             return int(CEntryAlias::kOk);
         },
         [](CEntryAlias&) { return int(CEntryAlias::kRemove); }});
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(doc->Aliases().Entries().empty());
    EXPECT_EQ(Column(0), "");
    EXPECT_EQ(Column(1), "");
}

TEST_F(AliasTest, CancelOnTheSecondOfThreeLeavesTheThirdUntouched) {
    AddShown(1, "a");
    AddShown(2, "b");
    AddShown(3, "c");
    selection = {0, 1, 2};
    prompter.files.push_back("/sounds/bell.wav");
    Run({[](CEntryAlias& d) {
             d.Alias()->setText("One");
             d.ChooseButton()->click();
             return int(CEntryAlias::kOk);
         },
         [](CEntryAlias& d) {
             d.Alias()->setText("Two");
             return int(CEntryAlias::kCancel);
         },
         [](CEntryAlias& d) {
             d.Alias()->setText("Three");
             return int(CEntryAlias::kOk);
         }});
    EXPECT_EQ(seen.size(), 2u);
    ASSERT_EQ(doc->Aliases().Entries().size(), 1u);
    EXPECT_EQ(doc->Aliases().Entries()[0].address, 1u);
    EXPECT_EQ(doc->Aliases().Entries()[0].file, "/sounds/bell.wav");
    EXPECT_EQ(Column(0), "One");
    EXPECT_EQ(Column(1), "");
    EXPECT_EQ(Column(2), "");
}

}  // namespace
}  // namespace varlo
