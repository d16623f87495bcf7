// Each page's exchange with the settings and its checks: what the controls show, what they
// take back, which values are refused with which message (and then nothing is saved), the
// machine-dependent controls of the Hardware page, the Statistic figures, the Filter page's
// files and program, and the remote-access password field.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "decoder_page.h"
#include "dialog_fixture.h"
#include "encoder_page.h"
#include "file_starter.h"
#include "filter_page.h"
#include "hardware_page.h"
#include "list_manager_page.h"
#include "options_page.h"
#include "password_hash.h"
#include "remote_fixture.h"
#include "resource_texts.h"
#include "sdr_group.h"
#include "settings_sheets.h"
#include "spin_edit.h"
#include "statistic_page.h"

namespace varlo {
namespace {

using test::DialogTest;

// Fixture that builds a real settings sheet for each test and keeps the sheet and its settings
// object alive until the test ends, so the page pointers returned by Open stay usable.
class PageTest : public DialogTest {
  protected:
    // A sheet opened on `page` of the POCSAG (general = false) or the general sheet.
    template <class Page>
    Page* Open(bool general, int page) {
        // The general sheet is built from CSetGeneral and the POCSAG sheet from CSet. Each call
        // replaces the previous sheet of the same fixture, so a page pointer from an earlier Open
        // should not be used after a later one.
        if (general) {
            generalSet = std::make_unique<CSetGeneral>(context);
            sheet.reset(generalSet->Create(nullptr));
        } else {
            pocsagSet = std::make_unique<CSet>(context);
            sheet.reset(pocsagSet->Create(nullptr));
        }
        // The page is made active before it is fetched, so it has been shown once. The
        // dynamic_cast gives null when the page at `page` is not a Page, so callers must pass an
        // index that matches the requested type.
        sheet->SetActivePage(page);
        return dynamic_cast<Page*>(sheet->Page(page));
    }

    // Owns the POCSAG settings object that created the sheet; it is replaced only when Open is
    // called with general = false.
    std::unique_ptr<CSet> pocsagSet;
    std::unique_ptr<CSetGeneral> generalSet;
    // Owns the sheet created by whichever settings object was used last; reset() destroys the
    // previous sheet.
    std::unique_ptr<CPropertySheet> sheet;
};

// The settings are set before Open, so the controls are filled from these values when the page is
// first shown.
TEST_F(PageTest, DecoderShowsAndTakesBackItsSettings) {
    DecoderValues& d = doc->Holders().decoder;
    d.fct0 = 0, d.fct1 = 1, d.fct2 = 2, d.fct3 = 4, d.rxbitrate = 2, d.skyper = 1, d.demod = 1;
    doc->Holders().document.TransTbl = "/some/where/german.tbl";
    auto* page = Open<CDecoder>(false, CSet::kDecoder);
    EXPECT_EQ(page->FunctionList(3)->currentText(), "Ignore");
    EXPECT_EQ(page->FunctionList(1)->currentIndex(), 1);
    // The trailing space is part of the list item's text, and the comparison is exact.
    EXPECT_EQ(page->BitRateList()->currentText(), "512 Bit/s ");
    EXPECT_TRUE(page->SkyperBox()->isChecked());
    EXPECT_EQ(page->DemodList()->currentText(), "Enhanced");
    // The button shows only the table file's stem, without its directory or the ".tbl" suffix.
    EXPECT_EQ(page->TableButton()->text(), "german");
    for (int i = 0; i < 4; ++i)
        page->FunctionList(i)->setCurrentIndex(2);
    page->BitRateList()->setCurrentIndex(3);
    page->SkyperBox()->setChecked(false);
    page->DemodList()->setCurrentIndex(0);
    // DoDataExchange(true) copies the controls into the settings and returns whether the page
    // accepted them.
    ASSERT_TRUE(page->DoDataExchange(true));
    EXPECT_EQ(d.demod, 0);
    // All four lists were set to index 2, so a sum of 4 × 2 = 8 shows that each function stores
    // its list index.
    EXPECT_EQ(d.fct0 + d.fct1 + d.fct2 + d.fct3, 8);
    EXPECT_EQ(d.rxbitrate, 3);
    EXPECT_EQ(d.skyper, 0);
    // The default table's button reads "default".
    doc->Holders().document.TransTbl = data.File("default.tbl");
    // With false the exchange runs the other way, from the settings to the controls, so the button
    // is relabelled from TransTbl.
    page->DoDataExchange(false);
    EXPECT_EQ(page->TableButton()->text(), "default");
}

TEST_F(PageTest, TheTableButtonLoadsAChosenTableAtOnceAndKeepsTheOldOneOnFailure) {
    auto* page = Open<CDecoder>(false, CSet::kDecoder);
    const std::string before = doc->Holders().document.TransTbl;
    // No file is queued on the prompter, so the file dialog reports a cancel and the stored path
    // must stay the same.
    page->ChooseTable();  // cancelled
    EXPECT_EQ(doc->Holders().document.TransTbl, before);
    // The dialog's filter and default suffix are recorded even when it is cancelled.
    ASSERT_EQ(prompter.specs.size(), 1u);
    EXPECT_EQ(prompter.specs[0].filter, "Character translation table (*.tbl)");
    EXPECT_EQ(prompter.specs[0].defaultSuffix, "tbl");

    // Each queued file answers one file dialog in order; this one names a file that does not
    // exist.
    prompter.files.push_back(QString::fromStdString(data.File("missing.tbl")));
    page->ChooseTable();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0],
              QString::fromStdString("The character translation table " + data.File("missing.tbl") +
                                     " cannot be opened."));
    EXPECT_EQ(doc->Holders().document.TransTbl, before);

    // One entry that maps character 0x41 to "X", with a CR LF line end. If Entry(0x41) returns "X"
    // right after ChooseTable, the table was loaded into the engine at once and not on Apply.
    test::WriteAll(data.File("mine.tbl"), "0x41\tX\r\n");
    prompter.files.push_back(QString::fromStdString(data.File("mine.tbl")));
    page->ChooseTable();
    EXPECT_EQ(doc->Holders().document.TransTbl, data.File("mine.tbl"));
    EXPECT_EQ(page->TableButton()->text(), "mine");
    EXPECT_EQ(doc->Engine().characterTable.Entry(0x41), "X");
}

TEST_F(PageTest, EncoderRefusesDelaysOutside5To500) {
    auto* page = Open<CEncoder>(false, CSet::kEncoder);
    // The field shows the encoder's stored delay of 20 before anything is edited.
    EXPECT_EQ(page->TxDelay()->Text(), "20");
    struct Case {
        const char* text;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"4", "Please enter an integer between 5 and 500."},
        {"501", "Please enter an integer between 5 and 500."},
        {"", "Please enter an integer."},
        {"5", nullptr},
        {"500", nullptr},
    };
    for (const Case& c : cases) {
        // The stored delay is reset to 20 before each case, so an unchanged 20 after a refusal
        // shows the refusal and not a leftover from an earlier case.
        doc->Holders().encoder.txdelay = 20;
        prompter.messages.clear();
        page->TxDelay()->SetText(c.text);
        // PttInvert is cleared in every case, so pttinv staying at 1 after a refusal shows that no
        // field was taken, not only the delay.
        page->PttInvert()->setChecked(false);
        const bool ok = page->DoDataExchange(true);
        EXPECT_EQ(ok, c.message == nullptr) << c.text;
        if (c.message) {
            ASSERT_EQ(prompter.messages.size(), 1u) << c.text;
            EXPECT_EQ(prompter.messages[0], c.message);
            EXPECT_EQ(doc->Holders().encoder.txdelay, 20);
            EXPECT_EQ(doc->Holders().encoder.pttinv, 1) << "nothing taken after a refusal";
        } else {
            // An accepted text is stored as its integer value, including both ends, 5 and 500.
            EXPECT_EQ(doc->Holders().encoder.txdelay, std::stoi(c.text));
        }
    }
    // The arrows stop at the range's ends.
    page->TxDelay()->SetText("499");
    // 499 + 5 would be 504, but stepping is clamped to the maximum, so the field shows 500.
    page->TxDelay()->stepBy(5);
    EXPECT_EQ(page->TxDelay()->Text(), "500");
}

TEST_F(PageTest, HardwareGreysWhatTheMachineLacksAndListsItsDevices) {
    // The first sheet is opened before driverOpen, devices and ports are set, so the port and
    // sound card options are disabled and the capture list is empty.
    auto* bare = Open<CHardware>(false, CSet::kHardware);
    EXPECT_FALSE(bare->UseCom()->isEnabled());
    EXPECT_FALSE(bare->UseSoundcard()->isEnabled());
    EXPECT_EQ(bare->CaptureList()->count(), 0);
    EXPECT_FALSE(bare->UseCom()->isChecked());

    driverOpen = true;
    // Only three entries are expected in the capture list, so listing stops at the empty fourth
    // string and "never shown" after it is left out.
    devices = {"hw:0 Intel", "hw:1 USB Audio", "Loopback", "", "never shown"};
    // The test data directory holds no serial devices yet, so only the one port pushed next is
    // listed.
    ports = ListSerialPorts(data.Path());  // none here
    ports.push_back("/dev/ttyUSB0");
    // cardnum 2 selects the third capture entry ("Loopback"), which index 2 below confirms.
    doc->Holders().hardware.cardnum = 2;
    // The stored COM device is not among the found ports, yet it is shown as the combo's edit text
    // while item 0 lists the port that was found.
    doc->Holders().hardware.comdevice = "/dev/ttyACM3";
    auto* page = Open<CHardware>(false, CSet::kHardware);
    EXPECT_TRUE(page->UseCom()->isEnabled());
    EXPECT_TRUE(page->UseSoundcard()->isEnabled());
    ASSERT_EQ(page->CaptureList()->count(), 3);
    EXPECT_EQ(page->CaptureList()->itemText(1), "hw:1 USB Audio");
    EXPECT_EQ(page->CaptureList()->currentIndex(), 2);
    EXPECT_EQ(page->DeviceList()->itemText(0), "/dev/ttyUSB0");
    EXPECT_EQ(page->DeviceList()->currentText(), "/dev/ttyACM3");
    EXPECT_EQ(page->PortList()->currentText(), "0x2F8 (COM2)");
    EXPECT_EQ(page->IrqList()->count(), 8);
    // The sync word is shown in hex with a 0x prefix and eight digits.
    EXPECT_EQ(page->SyncWord()->text(), "0x7CD215D8");

    // The device list is editable, so the typed text is what comes back, even when it matches a
    // listed item.
    page->DeviceList()->setEditText("/dev/ttyUSB0");
    page->CaptureList()->setCurrentIndex(0);
    page->Channels()->setCurrentIndex(1);
    page->RxLine()->setCurrentIndex(1);
    page->ErrorCorrection()->setChecked(true);
    // Taking back the page stores the capture index, channel count, receive line and error
    // correction as integers.
    ASSERT_TRUE(page->DoDataExchange(true));
    const HardwareValues& h = doc->Holders().hardware;
    EXPECT_EQ(h.comdevice, "/dev/ttyUSB0");
    EXPECT_EQ(h.cardnum, 0);
    EXPECT_EQ(h.channels, 1);
    EXPECT_EQ(h.rxline, 1);
    EXPECT_EQ(h.errcor, 1);
}

// The SDR group: what the settings hold is shown, edits go back, the device picked from
// the enumeration stands for its argument string, the measured tuner error is taken over by
// one click, and values the receiver could not use are refused with the field selected.
TEST_F(PageTest, HardwareSdrGroupShowsTakesBackAndChecksItsSettings) {
    // Only channels 0 and 1 are preset; channel 1 is switched off and labelled, so the table must
    // show both states.
    SdrValues& v = doc->Holders().sdr;
    v.ch[0].freq = "439.9875M";
    v.ch[1].freq = "440.0625M";
    v.ch[1].label = "Fire dept";
    v.ch[1].on = 0;
    bool measured = false;
    // The enumeration yields pairs of an argument string and a description. It is only called when
    // the device list is refreshed.
    context.sdrDevices = [] {
        return std::vector<std::pair<std::string, std::string>>{
            {"driver=rtlsdr,serial=00000001", "Generic RTL2832U"}};
    };
    // The callback fills both error figures, but its return value, read through the captured flag,
    // decides whether a measurement exists. The test flips `measured` later to make the figures
    // available.
    context.sdrMeasuredError = [&measured](double& ppm, double& hz) {
        ppm = 23.44;
        hz = 10314;
        return measured;
    };
    auto* page = Open<CHardware>(false, CSet::kHardware);
    SdrGroup* sdr = page->Sdr();
    EXPECT_FALSE(sdr->UseSdr()->isChecked());
    // Before any enumeration, the device combo and the rate field show the settings as text.
    EXPECT_EQ(sdr->Device()->currentText(), "driver=rtlsdr");
    EXPECT_EQ(sdr->Rate()->text(), "2.4M");
    QTableWidget* channels = sdr->Channels();
    EXPECT_EQ(channels->item(0, 1)->text(), "439.9875M");
    EXPECT_EQ(channels->item(1, 2)->text(), "Fire dept");
    // Column 0 carries the channel's on/off state as a check state, column 1 the frequency and
    // column 2 the label.
    EXPECT_EQ(channels->item(1, 0)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(sdr->TakeMeasured()->isEnabled());  // nothing measured yet

    // A device from the list, a third channel, the receiver switched on.
    sdr->RefreshDevices();
    ASSERT_EQ(sdr->Device()->count(), 1);
    sdr->Device()->setCurrentIndex(0);
    channels->item(2, 1)->setText("440.0125M");
    channels->item(2, 2)->setText("Ambulance");
    sdr->UseSdr()->setChecked(true);
    ASSERT_TRUE(page->DoDataExchange(true));
    EXPECT_EQ(v.usesdr, 1);
    // The stored device is the full argument string of the chosen item, not the text shown in the
    // combo.
    EXPECT_EQ(v.device, "driver=rtlsdr,serial=00000001");
    EXPECT_EQ(v.ch[2].freq, "440.0125M");
    EXPECT_EQ(v.ch[2].label, "Ambulance");
    EXPECT_EQ(v.ch[1].on, 0);

    // The measured error, once there, is one click away.
    measured = true;
    // Exchanging towards the controls asks the measurement callback again, which is what enables
    // the button once `measured` is true.
    ASSERT_TRUE(page->DoDataExchange(false));
    ASSERT_TRUE(sdr->TakeMeasured()->isEnabled());
    sdr->TakeMeasured()->click();
    // The ppm figure 23.44 is shown with one decimal as "23.4"; the Hz figure does not appear in
    // this field.
    EXPECT_EQ(sdr->Ppm()->text(), "23.4");

    // A row of -1 selects the rate field instead of a table cell. The messages are compared by
    // prefix because some of them continue with details after the colon or the given wording.
    const struct {
        int row, column;
        const char* text;
        const char* message;
    } refused[] = {
        {2, 1, "440.0125 MHz", "Please enter a frequency in Hz, or with k or M (439.9875M)."},
        {2, 2, "Tab\there", "Please enter a label of 1 to 16 characters"},
        {2, 2, "a label far too long", "Please enter a label of 1 to 16 characters"},
        {2, 1, "445M", "The SDR receiver cannot be used like this:"},
        {-1, 0, "fast", "Please enter a sample rate in Hz"},
    };
    for (const auto& c : refused) {
        prompter.messages.clear();
        // Refilling from the settings before each case undoes the previous bad edit, so each
        // refusal is caused by its own text alone.
        ASSERT_TRUE(page->DoDataExchange(false));
        if (c.row < 0)
            sdr->Rate()->setText(c.text);
        else
            channels->item(c.row, c.column)->setText(QString::fromUtf8(c.text));
        EXPECT_FALSE(page->DoDataExchange(true)) << c.text;
        ASSERT_EQ(prompter.messages.size(), 1u) << c.text;
        EXPECT_TRUE(prompter.messages[0].startsWith(QString::fromUtf8(c.message)))
            << prompter.messages[0].toStdString();
        // After each refusal the stored third channel and the rate are still the values saved
        // earlier, so nothing was taken.
        EXPECT_EQ(v.ch[2].freq, "440.0125M") << c.text;  // nothing saved
        EXPECT_EQ(v.rate, "2.4M") << c.text;
    }
}

TEST_F(PageTest, SerialPortsOfTheMachineAreListedByKindAndNumber) {
    // The names mix real serial kinds with names that do not qualify ("tty1", "ttySx", "console"),
    // all written as empty files in the test data directory.
    for (const char* name :
         {"ttyUSB1", "ttyS10", "ttyS2", "ttyACM0", "ttyUSB0", "tty1", "ttySx", "console"})
        test::WriteAll(data.File(name), "");
    const std::vector<std::string> ports = ListSerialPorts(data.Path());
    std::vector<std::string> names;
    for (const std::string& p : ports)
        names.push_back(p.substr(p.rfind('/') + 1));
    // Ports are grouped by kind (ttyS, then ttyUSB, then ttyACM) and ordered by number within a
    // kind, so ttyS2 comes before ttyS10. Names without a number after a known prefix are left
    // out.
    EXPECT_EQ(names,
              (std::vector<std::string>{"ttyS2", "ttyS10", "ttyUSB0", "ttyUSB1", "ttyACM0"}));
    // A directory that does not exist gives an empty list, not an error.
    EXPECT_TRUE(ListSerialPorts(data.File("nothing-here")).empty());
}

TEST_F(PageTest, TheSyncWordTextIsCheckedByTheSaveOfApply) {
    auto* page = Open<CHardware>(false, CSet::kHardware);
    // Longer than ten characters: refused by the page itself.
    page->SyncWord()->setText("0x7CD215D800");
    EXPECT_FALSE(page->DoDataExchange(true));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0], "Please enter no more than 10 characters.");
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"0x7CD215D8", true},
                 {"7CD215D8", false},
                 {"0x7CD215D9", false},
                 {"12", false},
                 {"2094142936", true}};
    for (const Case& c : cases) {
        docMessages.clear();
        page->SyncWord()->setText(c.text);
        // Apply succeeds even for an invalid word. The check happens when the value is saved and
        // shows up only as a document message.
        ASSERT_TRUE(sheet->PressApply()) << c.text;
        EXPECT_EQ(docMessages.empty(), c.valid) << c.text;
        if (!c.valid) {
            EXPECT_EQ(docMessages, std::vector<int>{kStrInvalidSyncWord});
        }
        // Either way the field shows the value in force.
        EXPECT_EQ(page->SyncWord()->text(), "0x7CD215D8") << c.text;
    }
    // Every case ends with the same word in force, so the stored value is unchanged at the end.
    EXPECT_EQ(doc->Holders().hardware.syncword, 0x7CD215D8);
}

TEST_F(PageTest, StatisticShowsTheCountersWheneverItIsShown) {
    struct Case {
        uint32_t received, incorrect;
        const char* rate;
    } cases[] = {{200, 7, "97%"}, {3, 1, "67%"}, {5, 5, "0%"}, {0, 0, "0%"}};
    auto* page = Open<CStatistic>(false, CSet::kStatistic);
    EXPECT_TRUE(page->Rate()->text().isEmpty());  // nothing received yet: stays empty
    for (const Case& c : cases) {
        doc->Engine().receivedCount = c.received;
        doc->Engine().incorrectCount = c.incorrect;
        // The overrun count is set to received + 1 so that it differs in every case and can be
        // told apart from the received figure.
        overruns = c.received + 1;
        // Not recomputed while the page stays open...
        EXPECT_NE(page->Received()->text(), QString::number(c.received));
        // Leaving the page and coming back to it is what triggers the refresh of every counter.
        sheet->SetActivePage(CSet::kDecoder);
        sheet->SetActivePage(CSet::kStatistic);
        // ...but whenever it is shown again; with nothing received the rate stays as it was.
        EXPECT_EQ(page->Received()->text(), QString::number(c.received));
        EXPECT_EQ(page->Incorrect()->text(), QString::number(c.incorrect));
        EXPECT_EQ(page->Rate()->text(), c.rate);
        EXPECT_EQ(page->Overruns()->text(), QString::number(c.received + 1));
    }
}

TEST_F(PageTest, StatisticShowsTheOutputsCountersWheneverItIsShown) {
    // Programs that run until the test lets them go (at most 30 s), then say so.
    const std::string script = data.File("alarm.sh");
    const std::string release = data.File("release");
    const std::string exited = data.File("exited");
    {
        std::ofstream out(script);
        // The script polls for the release file every 0.1 s, for at most 300 rounds, and then
        // appends one line to `exited`. Counting those lines later tells how many programs
        // actually ran.
        out << "#!/bin/sh\ni=0\nwhile [ ! -e '" << release << "' ] && [ $i -lt 300 ]; do\n"
            << "  sleep 0.1; i=$((i+1))\ndone\necho x >> '" << exited << "'\n";
    }
    // owner_all makes the script executable for the test user, so the starter can run it directly.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    MqttStatistic mqtt;
    // The lambda returns a copy of `mqtt` at each call, so the later assignment shows up only at
    // the page's next refresh.
    context.mqttStatistic = [&mqtt] { return mqtt; };

    auto* page = Open<CStatistic>(false, CSet::kStatistic);
    for (QLabel* label : {page->DroppedStarts(), page->MqttPublished(), page->MqttWaiting(),
                          page->MqttDropped(), page->MqttLost()}) {
        EXPECT_EQ(label->text(), "0");
    }
    EXPECT_EQ(page->MqttReport()->text(), "none");

    const int limit = SystemFileStarter::kMaxRunningPrograms;
    // Two more starts than the limit allows while the earlier programs are still running, so
    // exactly two starts are dropped, which the page shows as "2".
    for (int i = 0; i < limit + 2; ++i)
        doc->Starter()->Start(script, {"0001234", "3", "Fire"});
    // The report is shown as it came, never as markup.
    mqtt = {1000, 3, 17, 2, "MQTT: lost the broker at <b>x</b>:1883: The connection was lost."};
    EXPECT_EQ(page->DroppedStarts()->text(), "0");  // not while the page stays open
    sheet->SetActivePage(CSet::kDecoder);
    sheet->SetActivePage(CSet::kStatistic);
    EXPECT_EQ(page->DroppedStarts()->text(), "2");
    EXPECT_EQ(page->MqttPublished()->text(), "1000");
    EXPECT_EQ(page->MqttWaiting()->text(), "3");
    EXPECT_EQ(page->MqttDropped()->text(), "17");
    EXPECT_EQ(page->MqttLost()->text(), "2");
    EXPECT_EQ(page->MqttReport()->text().toStdString(), mqtt.report);
    EXPECT_EQ(page->MqttReport()->textFormat(), Qt::PlainText);

    // Creating the release file lets every waiting script finish. Exactly `limit` lines in
    // `exited` proves that the two dropped starts never ran.
    std::ofstream(release).put('\n');
    EXPECT_TRUE(test::WaitUntil([&] {
        const std::string lines = test::ReadAll(exited);
        return std::count(lines.begin(), lines.end(), '\n') == limit;
    }));
}

TEST_F(PageTest, ListManagementTakesNumbersAsTypedWhileTheArrowsStopAtTheirRange) {
    auto* page = Open<CListManager>(true, CSetGeneral::kListManager);
    // The maxima bound only the arrows. A larger typed number is still taken, as the 2500000 below
    // shows.
    EXPECT_EQ(page->CutVisibleNum()->Maximum(), 1000000);
    EXPECT_EQ(page->CutInternalNum()->Maximum(), 1000000);
    EXPECT_EQ(page->AutoSaveNum()->Maximum(), 1000);
    page->AutoSaveNum()->SetText("999");
    // 999 + 10 is clamped to the maximum of 1000.
    page->AutoSaveNum()->stepBy(10);
    EXPECT_EQ(page->AutoSaveNum()->Text(), "1000");
    page->CutVisibleNum()->SetText("2500000");
    page->CutVisible()->setChecked(true);
    page->AutoLoad()->setChecked(true);
    ASSERT_TRUE(page->DoDataExchange(true));
    const ListManagerValues& l = doc->Holders().listManager;
    // 2500000 is stored as typed, above the field's maximum of 1000000.
    EXPECT_EQ(l.cutvislistnum, 2500000);
    EXPECT_EQ(l.cutvislist, 1);
    EXPECT_EQ(l.autosavenum, 1000);
    EXPECT_EQ(l.autoload, 1);
    // Only digits can be typed.
    page->CutInternalNum()->Edit()->clear();
    // Each piece is inserted as if typed. The letter and the minus sign are rejected, so only the
    // digits remain.
    for (const char* typed : {"1", "2", "a", "-", "3"})
        page->CutInternalNum()->Edit()->insert(typed);
    EXPECT_EQ(page->CutInternalNum()->Text(), "123");
    page->CutInternalNum()->SetText("");
    // An empty number field is refused with a message, unlike a number above the maximum.
    EXPECT_FALSE(page->DoDataExchange(true));
    EXPECT_EQ(prompter.messages.back(), "Please enter an integer.");
}

TEST_F(PageTest, FilterFilesRoundTripAndCancelledDialogsChangeNothing) {
    auto* page = Open<CFilter>(true, CSetGeneral::kFilter);
    // The field holds LF line breaks, while the stored filter keeps CR LF, as the checks below
    // show.
    page->FilterText()->setPlainText("^fire\nroutine,test");
    const std::string path = data.File("two.txt");
    prompter.files.push_back(QString::fromStdString(path));
    // Saving writes the file to the queued path and also stores the field's text in the settings.
    page->SaveFilterFile();
    EXPECT_TRUE(prompter.specs.back().confirmOverwrite);
    EXPECT_EQ(prompter.specs.back().filter, "Filter (*.txt)");
    // The field's CR LF line break is written in text mode: CR CR LF.
    EXPECT_EQ(test::ReadAll(path), "^fire\r\r\nroutine,test");
    EXPECT_EQ(doc->Holders().filter.filter, "^fire\r\nroutine,test");

    page->FilterText()->setPlainText("other");
    prompter.files.push_back(QString::fromStdString(path));
    // Loading the CR CR LF file gives back a single line break in the field, and taking the page
    // back stores CR LF again.
    page->LoadFilterFile();
    EXPECT_EQ(page->FilterText()->toPlainText(), "^fire\nroutine,test");
    ASSERT_TRUE(page->DoDataExchange(true));
    EXPECT_EQ(doc->Holders().filter.filter, "^fire\r\nroutine,test");

    test::WriteAll(data.File("empty.txt"), "");
    prompter.files.push_back(QString::fromStdString(data.File("empty.txt")));
    // An empty file empties the field without a message.
    page->LoadFilterFile();
    EXPECT_TRUE(page->FilterText()->toPlainText().isEmpty());

    page->FilterText()->setPlainText("kept");
    // No files are queued, so both dialogs report a cancel and the field keeps "kept".
    page->LoadFilterFile();  // cancelled
    page->SaveFilterFile();  // cancelled
    prompter.files.push_back(QString::fromStdString(data.File("missing/none.txt")));
    page->LoadFilterFile();  // cannot be opened: ignored without a message
    EXPECT_EQ(page->FilterText()->toPlainText(), "kept");
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(PageTest, FilterProgramIsChosenNotTypedAndTheFunctionListFollowsTheLanguage) {
    // filterfct 2 is shown as "Reject", and totop 1 as a checked box.
    doc->Holders().filter.filterfct = 2;
    doc->Holders().filter.totop = 1;
    auto* page = Open<CFilter>(true, CSetGeneral::kFilter);
    // The program path can only be set through ChooseProgram; a cancelled choice leaves the stored
    // name empty.
    EXPECT_TRUE(page->ProgramName()->isReadOnly());
    EXPECT_EQ(page->FilterFunction()->currentText(), "Reject");
    EXPECT_EQ(page->FilterFunction()->count(), 3);
    EXPECT_TRUE(page->ToTop()->isChecked());
    page->ChooseProgram();  // cancelled
    EXPECT_TRUE(doc->Holders().filter.programname.empty());
    prompter.files.push_back("/usr/local/bin/alarm");
    page->ChooseProgram();
    EXPECT_EQ(doc->Holders().filter.programname, "/usr/local/bin/alarm");
    EXPECT_EQ(page->ProgramName()->text(), "/usr/local/bin/alarm");

    // The language is switched back right after Open, so later tests see English while the German
    // page keeps the list it was built with.
    res::SetLanguage(res::Language::kGerman);
    doc->Holders().filter.filterfct = 3;
    auto* german = Open<CFilter>(true, CSetGeneral::kFilter);
    res::SetLanguage(res::Language::kEnglish);
    // The German function list has four items, one more than the English one, and filterfct 3
    // selects the last item and is stored unchanged.
    EXPECT_EQ(german->FilterFunction()->count(), 4);
    EXPECT_EQ(german->FilterFunction()->currentIndex(), 3);
    EXPECT_EQ(german->FilterFunction()->itemText(2), QString::fromUtf8("Zurückweisen"));
    ASSERT_TRUE(german->DoDataExchange(true));
    EXPECT_EQ(doc->Holders().filter.filterfct, 3);
}

// Number fields are as wide as their numbers, not stretched across the page; fields that
// only show a value look it and are left out of the Tab order.
TEST_F(PageTest, NumberFieldsFitTheirNumbersAndReadOnlyFieldsLookIt) {
    // The width that `digits` zeros need in the field's own font, used as the lower bound for each
    // number field.
    auto width = [](QWidget* field, int digits) {
        return field->fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('0')));
    };
    struct Case {
        QWidget* field;
        int digits;
    };
    // The sheet is resized, shown and given one event pass so the layout has been applied. Each
    // field must be at least as wide as its digits, at most 80 pixels wider, and narrower than a
    // third of its page.
    auto check = [&](QWidget* page, std::vector<Case> cases) {
        sheet->resize(900, 600);
        sheet->show();
        QApplication::processEvents();
        for (const Case& c : cases) {
            EXPECT_GE(c.field->width(), width(c.field, c.digits)) << c.digits;
            EXPECT_LE(c.field->width(), width(c.field, c.digits) + 80) << c.digits;
            EXPECT_LT(c.field->width(), page->width() / 3) << c.digits;
        }
    };
    auto* encoder = Open<CEncoder>(false, CSet::kEncoder);
    // Three digits, for the delay maximum of 500.
    check(encoder, {{encoder->TxDelay(), 3}});
    auto* lists = Open<CListManager>(true, CSetGeneral::kListManager);
    check(lists,
          {{lists->CutVisibleNum(), 7}, {lists->CutInternalNum(), 7}, {lists->AutoSaveNum(), 4}});
    auto* options = Open<COptions>(true, CSetGeneral::kOptions);
    // Five digits fit port 65535; Timespan gets seven.
    check(options, {{options->Timespan(), 7}, {options->Port(), 5}});

    auto* filter = Open<CFilter>(true, CSetGeneral::kFilter);
    QLineEdit* program = filter->ProgramName();
    // The program field's base colour equals the window colour, so it looks like part of the page
    // rather than an input.
    EXPECT_EQ(program->palette().color(QPalette::Base), program->palette().color(QPalette::Window));
    EXPECT_FALSE(program->focusPolicy() & Qt::TabFocus);
}

TEST_F(PageTest, OptionsRefusesPortsOutsideTheRangeAndKeepsTheSheetOpen) {
    auto* page = Open<COptions>(true, CSetGeneral::kOptions);
    EXPECT_EQ(page->Port()->text(), "8000");
    EXPECT_EQ(page->Timespan()->Text(), "60");
    EXPECT_TRUE(page->JumpToEnd()->isChecked());
    page->Port()->setText("65536");
    page->Eliminate()->setCurrentIndex(1);
    // PressOk with a port above 65535 leaves the sheet open, and the changed Eliminate choice is
    // not stored either.
    sheet->PressOk();
    EXPECT_NE(sheet->result(), QDialog::Accepted);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0], "Please enter an integer between 0 and 65535.");
    EXPECT_EQ(doc->Holders().options.tcpipport, 8000);
    EXPECT_EQ(doc->Holders().options.eliminatecalls, 0);
    page->Port()->setText("65535");
    page->EnableTcpIp()->setChecked(true);
    // Remote access without a password is refused, with the reason.
    EXPECT_TRUE(page->OpenServerWarning()->isVisibleTo(page));
    sheet->PressOk();
    EXPECT_NE(sheet->result(), QDialog::Accepted);
    ASSERT_EQ(prompter.messages.size(), 2u);
    // The refusal message is the warning's own text, so both always say the same.
    EXPECT_EQ(prompter.messages[1], page->OpenServerWarning()->text());
    EXPECT_EQ(doc->Holders().options.enabletcpip, 0);
    page->Password()->setText("secret");
    // setText does not emit textEdited, so the signal is sent by hand to let the page hide the
    // warning the way typing would.
    emit page->Password()->textEdited(page->Password()->text());
    EXPECT_FALSE(page->OpenServerWarning()->isVisibleTo(page));
    sheet->PressOk();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(doc->Holders().options.tcpipport, 65535);
    EXPECT_EQ(doc->Holders().options.enabletcpip, 1);
    EXPECT_EQ(doc->Holders().options.eliminatecalls, 1);
}

TEST_F(PageTest, PasswordFieldKeepsReplacesOrClearsTheStoredHash) {
    // HashPassword returns a value that is dereferenced; the result is stored as if it had been
    // saved earlier.
    const std::string oldHash = *HashPassword("old secret");
    doc->Holders().options.password = oldHash;
    doc->Holders().options.enabletcpip = 1;
    auto* page = Open<COptions>(true, CSetGeneral::kOptions);
    // The stored hash is never shown.
    EXPECT_TRUE(page->Password()->text().isEmpty());
    EXPECT_EQ(page->Password()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(page->OpenServerWarning()->isVisibleTo(page));

    // An untouched empty field keeps the stored hash rather than clearing it.
    ASSERT_TRUE(page->DoDataExchange(true));  // untouched
    EXPECT_EQ(doc->Holders().options.password, oldHash);

    page->Password()->setFocus();
    page->Password()->insert("new secret");
    // insert() does not emit textEdited; the user's typing does.
    emit page->Password()->textEdited(page->Password()->text());
    ASSERT_TRUE(page->DoDataExchange(true));
    const std::string stored = doc->Holders().options.password;
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_TRUE(VerifyPassword(stored, "new secret"));
    EXPECT_FALSE(VerifyPassword(stored, "old secret"));
    // After the new password is taken, the field is emptied again, so the hash is never shown.
    EXPECT_TRUE(page->Password()->text().isEmpty());
    ASSERT_TRUE(page->DoDataExchange(true));  // untouched again: the new one stays
    EXPECT_EQ(doc->Holders().options.password, stored);

    // Clearing it while remote access is on is refused; switched off, it may be cleared.
    page->ClearPassword()->click();
    EXPECT_TRUE(page->OpenServerWarning()->isVisibleTo(page));
    EXPECT_FALSE(page->DoDataExchange(true));
    EXPECT_EQ(doc->Holders().options.password, stored);
    page->EnableTcpIp()->setChecked(false);
    EXPECT_FALSE(page->OpenServerWarning()->isVisibleTo(page));
    ASSERT_TRUE(page->DoDataExchange(true));
    // Once remote access is off, clearing stores an empty string, which VerifyPassword accepts for
    // the empty password.
    EXPECT_EQ(doc->Holders().options.password, "");
    EXPECT_TRUE(VerifyPassword(doc->Holders().options.password, ""));
    // A stored hash of the empty password counts as none.
    doc->Holders().options.password = *HashPassword("");
    doc->Holders().options.enabletcpip = 1;
    auto* again = Open<COptions>(true, CSetGeneral::kOptions);
    EXPECT_TRUE(again->OpenServerWarning()->isVisibleTo(again));
    EXPECT_FALSE(again->DoDataExchange(true));
}

}  // namespace
}  // namespace varlo
