// Every user-visible text of the program in English and German, keyed as the program keys
// them: string ids (messages, labels, command prompts), the menus with their items, the
// accelerator table, and the dialogs' texts by dialog id and key. Plain C++ (UTF-8 texts);
// the desktop program and its dialogs read it on the main thread, tools may too.
//
// How to use it:
//   varlo::res::SetLanguage(varlo::res::LanguageFromLocaleName(QLocale::system().name()...));
//   varlo::res::Text(33490)                    -> "Really delete list entries?" / German
//   varlo::res::StatusPrompt(32771)            -> "Start Transmission."   (before "\n")
//   varlo::res::ToolTip(32771)                 -> "Transmit"              (after "\n")
//   varlo::res::DialogText(133, "caption")     -> "Transmit POCSAG Packet "
//   varlo::res::DialogText(106, "1063")        -> the text of control 1063 of dialog 106
//   varlo::res::DialogList(133, 1006)          -> {"Beep", "Numeric", "Alphanumeric"}
//   varlo::res::MainMenu() / ContextMenu()     -> the menu rows in order (pop-ups, items,
//                                                 separators), texts in both languages
//   varlo::res::Accelerators()                 -> key sequences ("Ctrl+C") and command ids
// Qt code converts with QString::fromUtf8 (see qt_texts.h: Tr(), TrDialog(), TrList()).
//
// Dialog keys: "caption"; a control with an id is keyed by the id in decimal ("1063");
// a static text or group box without id by a short name ("label.timespan", "group.options");
// drop-list entries by "list.<id>" (items separated by "\n", read them with DialogList).
// Dialog 0 holds the framework's own texts (untitled document, find dialog, save question...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varlo::res {

enum class Language { kEnglish, kGerman };

// German when the locale name's language is German ("de", "de_DE", "de_AT.UTF-8", ...),
// English otherwise.
Language LanguageFromLocaleName(std::string_view localeName);

// The user-interface language; English until set. Set once at start-up.
void SetLanguage(Language language);
Language CurrentLanguage();

// The text of a string id in the current language; the other language's text when only that
// one has the entry; "" for an unknown id. `Has` says whether the id exists at all.
const char* Text(int id);
const char* TextIn(int id, Language language);
bool Has(int id);

// A command prompt split at its "\n": the status bar help line and the tool tip (empty when
// the prompt has none).
std::string StatusPrompt(int id);
std::string ToolTip(int id);

// Dialog texts (see the key rules above); "" when the dialog has no such key.
const char* DialogText(int dialog, std::string_view key);
const char* DialogTextIn(int dialog, std::string_view key, Language language);
std::vector<std::string> DialogList(int dialog, int control);

// A row of a menu resource.
struct MenuRow {
    enum Kind { kPopup, kItem, kSeparator, kEndPopup };
    Kind kind;
    int id;    // command id (kItem); 0 otherwise
    int idDe;  // command id in the German menu when it differs, else 0
    const char* en;
    const char* de;

    int IdIn(Language language) const {
        return language == Language::kGerman && idDe != 0 ? idDe : id;
    }
    const char* TextIn(Language language) const { return language == Language::kGerman ? de : en; }
};

// Main menu (resource 128) and the context menu (resource 170, its first pop-up "Context").
// Pop-ups nest: every kPopup row is closed by a kEndPopup row.
const std::vector<MenuRow>& MainMenu();
const std::vector<MenuRow>& ContextMenu();

// A menu text without its access-key ampersands and without the shortcut after the tab.
std::string PlainMenuText(std::string_view text);

// The accelerator table: one row per key sequence, in Qt's portable key text.
struct Accelerator {
    const char* keys;  // "Ctrl+C", "Shift+Insert", "F5", ...
    int command;
};
const std::vector<Accelerator>& Accelerators();

// Numbers the program shows next to its texts.
inline constexpr const char* kVersionText = "V2.16";

// Command ids of the menus, toolbars and messages.
enum CommandId {
    kCmdTipOfTheDay = 104,
    kCmdShowInstance = 1308,
    kCmdDispatch = 1309,
    kCmdApplySettings = 1310,
    kCmdTransmit = 32771,
    kCmdModeTmobil = 32773,
    kCmdModeTelmi = 32776,
    kCmdModeQuix = 32777,
    kCmdPocsagProperties = 32780,
    kCmdDcd = 32782,
    kCmdRate1200 = 32783,
    kCmdRate2400 = 32784,
    kCmdRate512 = 32785,
    kCmdFind = 32786,
    kCmdRateAuto = 32787,
    kCmdModeAuto = 32790,
    kCmdStop = 32793,
    kCmdLevelBar = 32803,
    kCmdSignalView = 32830,
    kCmdInputSettings = 32831,
    kCmdSpectrumView = 32832,
    kCmdAlwaysOnTop = 32805,
    kCmdHideWindow = 32807,
    kCmdFont = 32809,
    kCmdUpdateWeb = 32811,
    kCmdFeedback = 32812,
    kCmdGeneralProperties = 32814,
    kCmdEntryProperties = 32817,
    kCmdDelete = 32820,
    kCmdUpdate = 32821,
    kCmdLevelLeft = 33475,
    kCmdLevelRight = 33476,
    kCmdFileNew = 57600,
    kCmdFileOpen = 57601,
    kCmdFileClose = 57602,
    kCmdFileSave = 57603,
    kCmdFileSaveAs = 57604,
    kCmdPrintSetup = 57606,
    kCmdPrint = 57607,
    kCmdPrintPreview = 57609,
    kCmdFileMru1 = 57616,
    kCmdCopy = 57634,
    kCmdCut = 57635,
    kCmdPaste = 57637,
    kCmdUndo = 57643,
    kCmdAbout = 57664,
    kCmdExit = 57665,
    kCmdNextPane = 57680,
    kCmdPrevPane = 57681,
    kCmdToolbar = 59392,
    kCmdStatusBar = 59393,
};

// String ids (messages, labels, status texts).
enum StringId {
    kStrDidYouKnow = 106,
    kStrTipsMissing = 107,
    kStrTipsUnreadable = 108,
    kStrDocTemplate = 128,
    kStrAppendToList = 130,
    kStrColTime = 33447,
    kStrColType = 33448,
    kStrColRate = 33449,
    kStrColAddress = 33450,
    kStrColFunction = 33451,
    kStrColMessage = 33452,
    kStrNoFurtherMatches = 33453,
    kStrClipboardOpen = 33454,
    kStrClipboardCopy = 33455,
    kStrPrintTitle = 33456,
    kStrPrintFile = 33457,
    kStrPrintPage = 33458,
    kStrPortAssignment = 33459,
    kStrDriverMissing = 33460,
    kStrDriverOld = 33461,
    kStrStoring = 33462,
    kStrLoading = 33463,
    kStrCreatingList = 33464,
    kStrFilterReminder = 33465,
    kStrCopyAll = 33466,
    kStrNothingToCopy = 33467,
    kStrFormatError = 33468,
    kStrInvalidSyncWord = 33469,
    kStrColSource = 33470,
    kStrSoundcard = 33471,
    kStrTrayTip = 33479,
    kStrTableOpen = 33480,
    kStrTableFilter = 33481,
    kStrNoAssociation = 33482,
    kStrGeneralSettings = 33483,
    kStrColAlias = 33484,
    kStrMessagesInitial = 33485,
    kStrUptimeInitial = 33486,
    kStrUptimeShort = 33487,
    kStrUptimeLong = 33488,
    kStrMessagesPrefix = 33489,
    kStrReallyDelete = 33490,
    kStrPortInUse = 33491,
    kStrPortNotOpened = 33492,
    kStrSocketsNotReady = 33493,
    // Decoder health: diagnosis lines (diagnosis_text.h picks them), states, labels.
    kStrDiagnosisFirst = 34200,
    kStrDiagnosisLast = 34223,
    kStrStateOff = 34230,
    kStrStateSearching = 34231,
    kStrStatePreamble = 34232,
    kStrStateSynchronised = 34233,
    kStrStateReceiving = 34234,
    kStrPolarityAsSent = 34235,
    kStrPolarityInverted = 34236,
    kStrDiagnosis = 34237,
    // MQTT output reports, one per MqttReport kind in its order, the two login hints, and
    // the status pane's short states.
    kStrMqttConnected = 34300,
    kStrMqttUnreachable = 34301,
    kStrMqttLost = 34302,
    kStrMqttRefused = 34303,
    kStrMqttWantsLogin = 34304,
    kStrMqttCheckLogin = 34305,
    kStrMqttQueueFull = 34306,
    kStrMqttDroppedWhileFull = 34307,
    kStrMqttNotQueued = 34308,
    kStrMqttNotPublished = 34309,
    kStrMqttOff = 34310,
    kStrMqttPaneConnected = 34311,
    kStrMqttPaneNoBroker = 34312,
    kStrMqttPaneRefused = 34313,
    kStrMqttPaneQueueFull = 34314,
    kStrMqttPaneOff = 34315,
    // The signal view, the input pane of the status bar and the level bar's clipping.
    kStrSignalView = 34250,
    kStrColState = 34252,
    kStrColPolarity = 34253,
    kStrColCallSnr = 34254,
    kStrColRecentSnr = 34255,
    kStrColClock = 34256,
    kStrColPreambles = 34257,
    kStrColCalls = 34258,
    kStrColCorrected = 34259,
    kStrColRejected = 34260,
    kStrColLevel = 34261,
    kStrColClipped = 34262,
    kStrChannelLeft = 34263,
    kStrChannelRight = 34264,
    kStrChannelMono = 34265,
    kStrScopeTitle = 34266,
    kStrEyeTitle = 34267,
    kStrHistoryLevel = 34268,
    kStrHistorySnr = 34269,
    kStrHistoryCalls = 34270,
    kStrMinutesAgo = 34271,
    kStrNoBits = 34272,
    kStrInputSoundCard = 34274,
    kStrBothChannels = 34275,
    kStrInputRecording = 34276,
    kStrInputSerial = 34277,
    kStrInputClickTip = 34278,
    kStrClipping = 34279,
    kStrOneChannel = 34280,
    kStrInputSdr = 34281,
    kStrInputIqRecording = 34282,
    kStrSdrLostPane = 34283,
    kStrSdrFailedPane = 34284,
    kStrSdrLost = 34285,
    kStrSdrFailed = 34286,
    kStrSpectrumTitle = 34287,
    kStrCarrierAt = 34288,
    kStrScopeSdrTitle = 34289,
    kStrSdrChannelPick = 34290,
    kStrSdrChannelAuto = 34291,
    // The program's own additions beyond the original table.
    kStrRemoteNoPassword = 33494,
    kStrNoReceiverNotice = 33495,
    kStrNoReceiverPane = 33496,
    kStrStoppedPane = 33497,
    kStrPortLostPane = 33498,
    kStrSortingList = 33499,
    kStrAppTitle = 57344,
    kStrReady = 57345,
};

// One field of the document template string (128): 0 window title, 1 document name,
// 2 default file name, 3 filter name, 4 extension, 5 file type id, 6 file type name.
std::string DocTemplateField(int field);

}  // namespace varlo::res
