// The two settings sheets: remembered pages, OK / Cancel / Apply with the committing pages'
// save (1310), values in force at once for the running monitor, the general sheet's rebuild
// rule, and a refused value keeping the user on its page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "collector.h"
#include "decoder_page.h"
#include "dialog_fixture.h"
#include "encoder_page.h"
#include "filter_page.h"
#include "list_manager_page.h"
#include "options_page.h"
#include "resource_texts.h"
#include "settings_sheets.h"
#include "spin_edit.h"

namespace varlo {
namespace {

using test::DialogTest;

// Uses DialogTest's context, doc, commands, prompter, Stored and AddShown unchanged.
class SheetTest : public DialogTest {};

TEST_F(SheetTest, EachSheetReopensOnThePageItWasClosedOn) {
    CSetGeneral general(context);
    // Show runs the callback with the open sheet; reject closes it as Cancel would, and the page
    // it was on becomes LastPage.
    general.Show(nullptr, [](CPropertySheet& sheet) {
        EXPECT_EQ(sheet.ActiveIndex(), CSetGeneral::kListManager);
        EXPECT_EQ(sheet.windowTitle(), "General Settings");
        sheet.SetActivePage(CSetGeneral::kOptions);
        sheet.reject();
    });
    EXPECT_EQ(general.LastPage(), CSetGeneral::kOptions);
    general.Show(nullptr, [](CPropertySheet& sheet) {
        EXPECT_EQ(sheet.ActiveIndex(), CSetGeneral::kOptions);
        // Checks that the remembered index really opens the Options page object, not merely some
        // page at that index.
        EXPECT_NE(dynamic_cast<COptions*>(sheet.Page(sheet.ActiveIndex())), nullptr);
        sheet.PressOk();
    });

    CSet pocsag(context);
    // Each sheet object keeps its own LastPage: a new pocsag sheet starts on the decoder page
    // whatever the general sheet remembered.
    EXPECT_EQ(pocsag.LastPage(), CSet::kDecoder);
    pocsag.Show(nullptr, [](CPropertySheet& sheet) {
        EXPECT_TRUE(sheet.windowTitle().isEmpty());
        sheet.SetActivePage(CSet::kStatistic);
        sheet.reject();
    });
    EXPECT_EQ(pocsag.LastPage(), CSet::kStatistic);
}

TEST_F(SheetTest, ApplyOnTheDecoderPageWritesEverySettingAtOnce) {
    CSet pocsag(context);
    std::unique_ptr<CPropertySheet> sheet(pocsag.Create(nullptr));
    auto* decoder = dynamic_cast<CDecoder*>(sheet->Page(CSet::kDecoder));
    ASSERT_NE(decoder, nullptr);
    // Apply starts disabled and is enabled by the first change on any page.
    EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
    decoder->FunctionList(0)->setCurrentIndex(4);
    EXPECT_TRUE(sheet->ApplyButton()->isEnabled());
    // A value changed on a page the user left earlier is written by the same save.
    sheet->SetActivePage(CSet::kEncoder);
    auto* encoder = dynamic_cast<CEncoder*>(sheet->Page(CSet::kEncoder));
    encoder->TxDelay()->SetText("77");
    sheet->SetActivePage(CSet::kDecoder);
    // Nothing reaches the stored settings before Apply.
    EXPECT_FALSE(Stored("Settings/fct0").isValid());

    ASSERT_TRUE(sheet->PressApply());
    // One Apply issues exactly one kIdApplySettings, even with changes on two pages.
    EXPECT_EQ(commands, std::vector<int>{kIdApplySettings});
    EXPECT_EQ(doc->Holders().decoder.fct0, 4);
    EXPECT_EQ(Stored("Settings/fct0").toInt(), 4);
    EXPECT_EQ(Stored("Settings/txdelay").toInt(), 77);
    // tcpipport is stored as 8000 though no page touched it: the save writes every setting, not
    // only the edited ones.
    EXPECT_EQ(Stored("Settings/tcpipport").toInt(), 8000);
    // After a successful Apply the button is disabled again until the next change.
    EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
}

// Leaving a tab takes its values into the document, and reject does not undo that; the encoder
// page was current at reject, so its 99 is dropped, and no command is issued.
TEST_F(SheetTest, CancelKeepsValuesTakenBackFromPagesLeftBefore) {
    CSet pocsag(context);
    pocsag.Show(nullptr, [](CPropertySheet& sheet) {
        dynamic_cast<CDecoder*>(sheet.Page(CSet::kDecoder))->SkyperBox()->setChecked(true);
        sheet.SetActivePage(CSet::kEncoder);
        dynamic_cast<CEncoder*>(sheet.Page(CSet::kEncoder))->TxDelay()->SetText("99");
        sheet.reject();
    });
    EXPECT_EQ(doc->Holders().decoder.skyper, 1);    // taken back when the tab was left
    EXPECT_EQ(doc->Holders().encoder.txdelay, 20);  // never taken back
    EXPECT_TRUE(commands.empty());
}

TEST_F(SheetTest, ARefusedValueKeepsTheUserOnItsPageAndOkOpen) {
    CSet pocsag(context);
    std::unique_ptr<CPropertySheet> sheet(pocsag.Create(nullptr));
    sheet->SetActivePage(CSet::kEncoder);
    auto* encoder = dynamic_cast<CEncoder*>(sheet->Page(CSet::kEncoder));
    // 501 lies one above the allowed 5..500; TxInvert is a valid change on the same page that must
    // not be taken either.
    encoder->TxDelay()->SetText("501");
    encoder->TxInvert()->setChecked(true);
    // The message speaks over the page with the bad field, never over the new one, and the
    // field has the focus afterwards.
    sheet->show();
    auto* tabs = sheet->findChild<QTabWidget*>();
    int shownDuringMessage = -1;
    // Records which tab is current at the moment the refusal message appears.
    prompter.onMessage = [&] { shownDuringMessage = tabs->currentIndex(); };
    // Switching the tab widget directly triggers the check on leaving the encoder page; the page
    // is put back before the message is shown.
    tabs->setCurrentIndex(CSet::kHardware);  // as a click on the tab does
    EXPECT_EQ(shownDuringMessage, CSet::kEncoder);
    EXPECT_TRUE(sheet->focusWidget() == encoder->TxDelay() ||
                sheet->focusWidget() == encoder->TxDelay()->Edit());
    prompter.onMessage = nullptr;
    prompter.messages.clear();
    // SetActivePage is refused in the same way: the sheet and its tab widget stay on the encoder
    // page and one message is recorded.
    sheet->SetActivePage(CSet::kHardware);
    EXPECT_EQ(sheet->ActiveIndex(), CSet::kEncoder);
    EXPECT_EQ(tabs->currentIndex(), CSet::kEncoder);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0], "Please enter an integer between 5 and 500.");
    // OK is refused too: the dialog is not accepted, a second message appears and nothing from the
    // encoder page reaches the document.
    sheet->PressOk();
    EXPECT_NE(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(doc->Holders().encoder.txdelay, 20);
    EXPECT_EQ(doc->Holders().encoder.txinv, 0);
    EXPECT_TRUE(commands.empty());
    // 500 is the upper bound and is accepted; OK then takes both the delay and the invert setting.
    encoder->TxDelay()->SetText("500");
    sheet->PressOk();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(doc->Holders().encoder.txdelay, 500);
    EXPECT_EQ(doc->Holders().encoder.txinv, 1);
    // The Decoder page was seen (it is the start page), so OK saved through it.
    EXPECT_EQ(commands, std::vector<int>{kIdApplySettings});
}

TEST_F(SheetTest, StandardButtonsSpeakTheInterfaceLanguage) {
    struct Case {
        res::Language language;
        const char *ok, *cancel, *apply;
    } cases[] = {{res::Language::kEnglish, "OK", "Cancel", "&Apply"},
                 {res::Language::kGerman, "OK", "Abbrechen", "Ü&bernehmen"}};
    for (const Case& c : cases) {
        res::SetLanguage(c.language);
        CSetGeneral general(context);
        std::unique_ptr<CPropertySheet> sheet(general.Create(nullptr));
        auto* box = sheet->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->button(QDialogButtonBox::Ok)->text(), c.ok);
        EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), c.cancel);
        EXPECT_EQ(box->button(QDialogButtonBox::Apply)->text(), QString::fromUtf8(c.apply));

        // The program's own message boxes (the real prompter) likewise; Cancel answers.
        SetPrompter(nullptr);
        QStringList texts;
        QTimer::singleShot(0, [&texts] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // If no modal box is active when the timer fires, texts stays empty and the comparison
            // below fails.
            if (question == nullptr)
                return;
            for (QAbstractButton* b : question->buttons())
                texts << b->text();
            question->button(QMessageBox::Cancel)->click();
        });
        EXPECT_FALSE(CurrentPrompter().AskOkCancel(nullptr, QStringLiteral("Copy all?")));
        SetPrompter(&prompter);
        // Sorted because button order depends on the platform style; "Abbrechen" and "Cancel" both
        // sort before "OK", matching {cancel, ok}.
        texts.sort();
        EXPECT_EQ(texts, QStringList({c.cancel, c.ok}));
    }
    // Restores English so later tests see the English texts.
    res::SetLanguage(res::Language::kEnglish);
}

// Renders one 1200 bit/s alpha call followed by noise that ends the synchronisation.
std::vector<int16_t> CallAudio() {
    // Layout: 2000 silent samples, the rendered call, 20000 more silent samples, then 20000 noise
    // samples.
    std::vector<float> audio(2000, 0.0f);
    BasebandOptions o;
    o.bitRate = 1200;
    o.level = 0.4;
    RenderBaseband(test::CallBits({1200, 1234567, 3, 2, "Fire at the mill"}), o, audio);
    audio.insert(audio.end(), 20000, 0.0f);
    std::vector<int16_t> pcm = test::ToPcm16(audio);
    // Linear congruential noise seeded with 1: bits 16..29 of each state give 0..16383, and
    // subtracting 0x2000 centres this on -8192..8191; the fixed seed makes the audio identical on
    // every run.
    uint32_t x = 1;
    for (int i = 0; i < 20000; ++i)
        pcm.push_back(static_cast<int16_t>(((x = x * 1103515245 + 12345) >> 16) & 0x3FFF) - 0x2000);
    return pcm;
}

TEST_F(SheetTest, AnAppliedBitRateChangesWhatTheRunningMonitorDecodes) {
    doc->Holders().decoder.rxbitrate = 0;  // 2400 only
    doc->Holders().document.TransTbl.clear();
    doc->ApplySettings();
    const std::vector<int16_t> pcm = CallAudio();
    // With only 2400 bit/s accepted, the 1200 bit/s call yields no monitor entry.
    doc->Engine().DemodulateSamples(pcm.data(), pcm.size());
    EXPECT_EQ(doc->Monitor().Entries().Count(), 0u);

    CSet pocsag(context);
    std::unique_ptr<CPropertySheet> sheet(pocsag.Create(nullptr));
    dynamic_cast<CDecoder*>(sheet->Page(CSet::kDecoder))->BitRateList()->setCurrentIndex(1);
    // Apply takes effect on the running engine: the same samples fed again now produce exactly one
    // entry, with rateIndex 1.
    ASSERT_TRUE(sheet->PressApply());
    doc->Engine().DemodulateSamples(pcm.data(), pcm.size());
    ASSERT_EQ(doc->Monitor().Entries().Count(), 1u);
    EXPECT_EQ(doc->Monitor().Entries().Record(0)->address, 1234567u);
    EXPECT_EQ(doc->Monitor().Entries().Record(0)->rateIndex, 1u);
}

TEST_F(SheetTest, OkWithAChangedFilterRebuildsTheVisibleListCancelDoesNot) {
    AddShown(100, "Fire at the mill");
    AddShown(200, "Routine test");
    AddShown(300, "Fire drill");
    ASSERT_EQ(doc->Monitor().Entries().Count(), 3u);
    CSetGeneral general(context);
    general.Show(nullptr, [](CPropertySheet& sheet) {
        sheet.SetActivePage(CSetGeneral::kFilter);
        auto* filter = dynamic_cast<CFilter*>(sheet.Page(CSetGeneral::kFilter));
        filter->FilterText()->setPlainText("Fire");
        filter->FilterFunction()->setCurrentIndex(1);  // Accept
        sheet.PressOk();
    });
    // OK with a changed filter ends with kIdUpdate, and the rebuild keeps only the two "Fire"
    // entries, 100 and 300, in that order.
    EXPECT_EQ(commands.back(), kIdUpdate);
    ASSERT_EQ(doc->Monitor().Entries().Count(), 2u);
    EXPECT_EQ(doc->Monitor().Entries().Record(1)->address, 300u);

    // Cancel after leaving the changed page: the value is in force, the list is not rebuilt.
    commands.clear();
    general.Show(nullptr, [](CPropertySheet& sheet) {
        sheet.SetActivePage(CSetGeneral::kOptions);
        dynamic_cast<COptions*>(sheet.Page(CSetGeneral::kOptions))->Eliminate()->setCurrentIndex(2);
        sheet.SetActivePage(CSetGeneral::kFilter);
        sheet.reject();
    });
    EXPECT_EQ(doc->Holders().options.eliminatecalls, 2);
    EXPECT_TRUE(std::find(commands.begin(), commands.end(), kIdUpdate) == commands.end());

    // OK without a change of the four values: no rebuild; with one: rebuild.
    commands.clear();
    // OK with none of the four values changed issues no kIdUpdate.
    general.Show(nullptr, [](CPropertySheet& sheet) { sheet.PressOk(); });
    EXPECT_TRUE(std::find(commands.begin(), commands.end(), kIdUpdate) == commands.end());
    general.Show(nullptr, [](CPropertySheet& sheet) {
        sheet.SetActivePage(CSetGeneral::kOptions);
        // Changing the timespan alone is enough to trigger the rebuild.
        dynamic_cast<COptions*>(sheet.Page(CSetGeneral::kOptions))->Timespan()->SetText("5");
        sheet.PressOk();
    });
    EXPECT_EQ(doc->Holders().options.eliminatecalls_timespan, 5);
    EXPECT_EQ(commands.back(), kIdUpdate);
}

TEST_F(SheetTest, ListManagementCommitsOnOkAndItsCutActsOnTheList) {
    CSetGeneral general(context);
    general.Show(nullptr, [](CPropertySheet& sheet) {
        sheet.SetActivePage(CSetGeneral::kListManager);
        auto* page = dynamic_cast<CListManager*>(sheet.Page(CSetGeneral::kListManager));
        page->CutInternal()->setChecked(true);
        page->CutInternalNum()->SetText("2");
        sheet.PressOk();
    });
    // OK on the list management page commits through kIdApplySettings, and the limit of 2 is
    // stored.
    EXPECT_EQ(commands.front(), kIdApplySettings);
    EXPECT_EQ(Stored("Settings/cutinternalistnum").toInt(), 2);
    // Five more calls after OK leave two messages: the new cut limit works on the message list at
    // once.
    for (int i = 0; i < 5; ++i)
        AddShown(10 + i, "x");
    EXPECT_EQ(doc->MessageList().Count(), 2u);
}

}  // namespace
}  // namespace varlo
