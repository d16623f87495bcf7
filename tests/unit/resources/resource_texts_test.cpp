// Resource texts: language choice and fallback, prompt splitting, dialog lists, and the
// consistency of menus, prompts and the accelerator table.
#include "resource_texts.h"

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QString>
#include <map>
#include <set>

namespace varlo::res {
namespace {

// Each test starts in English because TearDown sets the language back to English. The chosen
// language is global, so without this reset a test that switches to German would leave later tests
// reading German texts.
class ResourceTexts : public ::testing::Test {
  protected:
    void TearDown() override { SetLanguage(Language::kEnglish); }
};

// Only the language code before the underscore or dot counts, in any letter case. "DE_ch" is
// German, "nl_DE" is Dutch despite the German territory, and "dek" is not German. Empty, "C" and
// any other code give English.
TEST_F(ResourceTexts, LanguageFollowsTheLocaleName) {
    const struct {
        const char* name;
        Language expected;
    } cases[] = {
        {"de_DE", Language::kGerman},       {"de", Language::kGerman},
        {"de_AT.UTF-8", Language::kGerman}, {"DE_ch", Language::kGerman},
        {"en_US", Language::kEnglish},      {"C", Language::kEnglish},
        {"", Language::kEnglish},           {"dek", Language::kEnglish},
        {"fr_FR", Language::kEnglish},      {"nl_DE", Language::kEnglish},
    };
    // The locale name is streamed into each failure message so that a failing row can be
    // identified.
    for (const auto& c : cases)
        EXPECT_EQ(LanguageFromLocaleName(c.name), c.expected) << c.name;
}

// Text and DialogText look up the current language first and then the other one, so one table can
// cover for entries the other lacks.
TEST_F(ResourceTexts, TextsComeInTheChosenLanguageAndFallBackToTheOther) {
    EXPECT_STREQ(Text(kStrReallyDelete), "Really delete list entries?");
    SetLanguage(Language::kGerman);
    EXPECT_STREQ(Text(kStrReallyDelete), "Listeneinträge wirklich löschen?");
    EXPECT_STREQ(Text(kStrMessagesPrefix), "Nachrichten: ");
    // An entry present in English only shows its English text on a German interface.
    EXPECT_STREQ(DialogText(0, "toolbar"), "Toolbar");
    EXPECT_STREQ(DialogText(136, "1053"), "Charactertable");
    // Unknown ids and keys give an empty text.
    EXPECT_STREQ(Text(4242), "");
    // Has agrees with the empty text: an unknown id is reported as absent, not as present with no
    // text.
    EXPECT_FALSE(Has(4242));
    EXPECT_STREQ(DialogText(186, "nokey"), "");
}

// Has is true although the English prompt is empty, so Has reports whether an entry exists, not
// whether its text is non-empty.
TEST_F(ResourceTexts, EntryPropertiesPromptIsEmptyInEnglishOnly) {
    EXPECT_TRUE(Has(kCmdEntryProperties));
    EXPECT_EQ(StatusPrompt(kCmdEntryProperties), "");
    SetLanguage(Language::kGerman);
    EXPECT_EQ(StatusPrompt(kCmdEntryProperties), "Eigenschaften dieses Eintrags ändern.");
}

// A prompt holds a status line part and an optional tool tip part. When the tool tip part is
// absent, as for kCmdFind, ToolTip gives an empty string.
TEST_F(ResourceTexts, PromptsSplitIntoStatusLineAndToolTip) {
    EXPECT_EQ(StatusPrompt(kCmdLevelLeft), "Audio level of left channel.");
    EXPECT_EQ(ToolTip(kCmdLevelLeft), "Level left");
    EXPECT_EQ(StatusPrompt(kCmdFind), "Find text in monitor window.");
    EXPECT_EQ(ToolTip(kCmdFind), "");
    SetLanguage(Language::kGerman);
    EXPECT_EQ(ToolTip(kCmdRateAuto), "Automatische Bitratenerkennung");
    // The German general-properties prompt has no tool tip part.
    EXPECT_EQ(StatusPrompt(kCmdGeneralProperties), "Allgemeine Einstellungen der Software.");
    EXPECT_EQ(ToolTip(kCmdGeneralProperties), "");
}

// DialogList takes a dialog id and a control id and returns the control's entries in order. The
// English and German lists may differ in length.
TEST_F(ResourceTexts, DialogListsKeepTheirEntries) {
    EXPECT_EQ(DialogList(140, 1001).size(), 8u);
    EXPECT_EQ(DialogList(140, 1001)[0], "03 (COM 2 | 4)");
    EXPECT_EQ(DialogList(178, 1016).size(), 3u);
    SetLanguage(Language::kGerman);
    // The German filter function list has a fourth, empty entry.
    const std::vector<std::string> filter = DialogList(178, 1016);
    ASSERT_EQ(filter.size(), 4u);
    EXPECT_EQ(filter[2], "Zurückweisen");
    EXPECT_EQ(filter[3], "");
    EXPECT_EQ(DialogList(106, 1062).back(), "Mit gleichem Text & Adresse");
    // A control id the dialog lacks gives an empty list rather than failing.
    EXPECT_TRUE(DialogList(133, 4711).empty());
}

// A single '&' marks an access key and is removed, "&&" becomes a literal '&', and a tab plus the
// shortcut after it are cut off.
TEST_F(ResourceTexts, PlainMenuTextDropsAccessKeysAndShortcut) {
    EXPECT_EQ(PlainMenuText("Ö&ffnen...\tStrg+O"), "Öffnen...");
    EXPECT_EQ(PlainMenuText("Hardware && Co."), "Hardware & Co.");
    EXPECT_EQ(PlainMenuText("E&xit"), "Exit");
    EXPECT_EQ(PlainMenuText("Recent File"), "Recent File");
}

// An index without text, such as 1, and an index past the last field, such as 9, both give "".
TEST_F(ResourceTexts, DocumentTemplateFields) {
    EXPECT_EQ(DocTemplateField(0), "POCSAG Protocol Monitor");
    EXPECT_EQ(DocTemplateField(1), "");
    EXPECT_EQ(DocTemplateField(4), ".kvx");
    EXPECT_EQ(DocTemplateField(9), "");
    SetLanguage(Language::kGerman);
    EXPECT_EQ(DocTemplateField(0), "POCSAG Protokoll Monitor");
    EXPECT_EQ(DocTemplateField(3), "Dateityp Varlo (*.kvx)");
}

TEST_F(ResourceTexts, ContextMenuExitClosesTheDocumentInGerman) {
    // The exit row is the second to last entry of the context menu. A MenuRow can name a different
    // command in each language.
    const MenuRow& exit = ContextMenu()[ContextMenu().size() - 2];
    EXPECT_EQ(exit.IdIn(Language::kEnglish), kCmdExit);
    EXPECT_EQ(exit.IdIn(Language::kGerman), kCmdFileClose);
}

// Every menu item has a prompt in both languages, pop-ups are balanced, and the shortcut a
// menu text shows is the accelerator of that command (the POCSAG Properties item shows the
// general properties' Ctrl+E, as the menu always did).
TEST_F(ResourceTexts, MenusPromptsAndAcceleratorsAgree) {
    // Each accelerator is parsed and printed again in portable text, so that spellings of the same
    // chord map to one key. Menu shortcuts are then looked up in this form.
    std::map<QString, int> commandOfKey;
    for (const Accelerator& a : Accelerators()) {
        const QKeySequence seq(QString::fromLatin1(a.keys), QKeySequence::PortableText);
        // Each accelerator must be exactly one chord; a multi-chord sequence would not match a
        // menu's single shortcut.
        ASSERT_EQ(seq.count(), 1) << a.keys;
        const QString key = seq.toString(QKeySequence::PortableText);
        // emplace fails when the key is already present, which catches two commands bound to one
        // chord.
        EXPECT_TRUE(commandOfKey.emplace(key, a.command).second) << "bound twice: " << a.keys;
    }
    for (const auto* menu : {&MainMenu(), &ContextMenu()}) {
        int depth = 0;
        for (const MenuRow& row : *menu) {
            // Depth rises on each pop-up and falls on each pop-up end. It never going below zero
            // means no end comes before its pop-up, and returning to zero at the end means none is
            // left open.
            depth += row.kind == MenuRow::kPopup ? 1 : row.kind == MenuRow::kEndPopup ? -1 : 0;
            ASSERT_GE(depth, 0);
            if (row.kind != MenuRow::kItem)
                continue;
            // Items are checked in both languages because the command id and the text can differ
            // per language, as with the context menu's exit row.
            for (Language l : {Language::kEnglish, Language::kGerman}) {
                EXPECT_TRUE(Has(row.IdIn(l))) << row.IdIn(l);
                std::string text = row.TextIn(l);
                const size_t tab = text.find('\t');
                if (tab == std::string::npos)
                    continue;
                QString shortcut = QString::fromStdString(text.substr(tab + 1));
                // German menus write "Strg". It is renamed to "Ctrl" because the map keys are in
                // portable text. The menu text is not parsed otherwise, so the rest must already
                // match the portable spelling exactly.
                shortcut.replace(QStringLiteral("Strg"), QStringLiteral("Ctrl"));
                const auto it = commandOfKey.find(shortcut);
                ASSERT_NE(it, commandOfKey.end()) << text;
                // The key's command must be the row's own id. The one exception is the POCSAG
                // Properties item, whose shown shortcut belongs to the general properties.
                const int expected =
                    row.id == kCmdPocsagProperties ? kCmdGeneralProperties : row.id;
                EXPECT_EQ(it->second, expected) << text;
            }
        }
        EXPECT_EQ(depth, 0);
    }
}

}  // namespace
}  // namespace varlo::res
