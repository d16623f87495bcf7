// CTamsaDoc: the document runtime. Owns the engine, the message list, the alias table, the
// monitor (the monitor list's model and the dispatch) and the settings holders; loads,
// saves and applies the settings, prepares the monitor, runs the 100 ms tick and shuts down
// in order. Works under QCoreApplication: a user interface hears of it only through signals
// and command ids. Every member runs on the main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aliases.h"
#include "dispatch.h"
#include "engine.h"
#include "list_file.h"
#include "message_list.h"
#include "settings.h"

namespace varlo {

class FileStarter;

// Command ids the document posts or handles.
enum DocCommand {
    kIdShowInstance = 1308,
    kIdDispatchNewMessages = 1309,
    kIdApplySettings = 1310,
    kIdStop = 32793,
    kIdUpdate = 32821,
    kIdFileSave = 57603,
    kIdFileMru1 = 57616,
};

// String ids of the messages and texts the document asks a user interface to show.
enum DocString {
    kStrStoringDocument = 33462,
    kStrLoadingDocument = 33463,
    kStrCreatingList = 33464,
    kStrFilterReminder = 33465,
    kStrInvalidSyncWord = 33469,
    kStrSortingList = 33499,
    kStrReady = 57345,
};

class CTamsaDoc : public QObject, public MessageSink, private DispatchHost {
    Q_OBJECT

  public:
    // Where capture, the serial path and the remote server plug in. Each hook is optional;
    // an absent one is skipped, as is the serial path without its driver.
    struct Hooks {
        // First ApplySettings of the run: capture buffers, device enumeration (may correct
        // `cardnum`), driver open and check (may clear `usecom`).
        std::function<void()> firstApply;
        // Opens (true) or closes (false) the sound card as the settings say; result unused.
        std::function<void(bool on)> openCapture;
        // Sets up the serial port through the driver; false when the driver refuses port and
        // interrupt (the hook has then shown its message and cleared `usecom`).
        std::function<bool()> openSerialPort;
        // The tick's serial receive poll, called while `usecom` is on.
        std::function<void()> pollSerialReceiver;
        // Statistics counters outside the engine (capture overruns).
        std::function<void()> resetStatistics;
        std::function<void()> startRemoteServer;
        // Every ApplySettings, after the receivers: starts, restarts or stops the MQTT output
        // as its settings say.
        std::function<void()> applyMqtt;
        // Every ApplySettings, after the serial port: starts, restarts or stops the SDR
        // input as its settings and the decoding settings say.
        std::function<void()> applySdr;
        // Every record the dispatch shows, in order, with its alias: the outputs beside the
        // monitor list (MQTT).
        std::function<void(uint64_t position, const CMsg& record, const std::string& alias)>
            recordShown;
        // Shutdown, in this order: remote server and its connections, MQTT output (after it
        // sent what waits), SDR input, sound card, capture buffers, serial port and driver.
        std::function<void()> stopRemoteServer;
        std::function<void()> stopMqtt;
        std::function<void()> closeSdr;
        std::function<void()> closeCapture;
        std::function<void()> freeCaptureBuffers;
        std::function<void()> closeSerial;
    };

    // `dataDir` empty: the per-user data directory (…/share/Quenmarsh/varlo), where
    // Aliases.txt and default.tbl live.
    explicit CTamsaDoc(QObject* parent = nullptr, const QString& dataDir = QString());
    ~CTamsaDoc() override;

    // --- Set-up ---------------------------------------------------------------------
    Hooks& GetHooks() { return hooks_; }
    // Off: nothing is ever written to the user's files (settings, Aliases.txt, default.tbl);
    // for command-line runs. On by default.
    void SetPersistent(bool persistent) { persistent_ = persistent; }
    // Whether a main window exists: autoload, autosave and the filter reminder need one.
    void SetHasMainWindow(bool has) { hasMainWindow_ = has; }
    void SetAliasesPath(const std::string& path) { aliasesPath_ = path; }
    const std::string& AliasesPath() const { return aliasesPath_; }
    const QString& DataDir() const { return dataDir_; }
    // The file starter for filter hits and alias files (default: play, execute or open).
    void SetFileStarter(std::unique_ptr<FileStarter> starter);
    FileStarter* Starter() { return starter_.get(); }
    // Source of "now" in whole seconds, for the autosave clock (the message list has its own).
    void SetClock(std::function<int64_t()> clock);
    // Asked about each wrong line of the character table at start-up; default: go on.
    void SetCharacterTableQuestion(CharacterTable::FormatErrorQuestion question);
    // Told when a file the document reads by itself (settings, character table, alias
    // table) is refused or cannot be read to its end, with the file and one line of why; a
    // missing file is not reported. The document goes on with defaults or an empty table.
    using LoadReport = std::function<void(const std::string& path, const std::string& why)>;
    void SetLoadReport(LoadReport report) { loadReport_ = std::move(report); }
    // Called for every record the dispatch shows, in order, with its alias.
    using ShownCallback =
        std::function<void(uint64_t position, const CMsg& record, const std::string& alias)>;
    void SetShownCallback(ShownCallback callback) { shownCallback_ = std::move(callback); }
    // Adjusts the copy of the settings that a save writes, so that values forced for this run
    // (a recording in place of the sound card) never reach the user's store.
    void SetStoreFilter(std::function<void(Settings&)> filter) { storeFilter_ = std::move(filter); }
    // The prefix of the message counter ("Messages: " or its translation).
    void SetCounterPrefix(const QString& prefix) { counterPrefix_ = prefix; }
    // Lets FormatTime use the system locale (short date, time with seconds).
    static void InstallLocaleTimeFormatter();

    // --- Settings -------------------------------------------------------------------
    Settings& Holders() { return settings_; }
    // Reads every value from the user's store into the holders (no save, no apply).
    void ReadSettings();
    // Whether this run may write the user's settings: only once it has read them (a run
    // that ends before, or whose settings file was refused, writes none of them).
    bool SettingsWritable() const { return persistent_ && settingsRead_; }
    // ReadSettings, then SaveSettings: the start-up load.
    void LoadSettings();
    // Checks the sync word text, applies, and when that succeeded writes every value.
    bool SaveSettings();
    // Whether any receiver (sound card, SDR or serial receiver) is switched on.
    bool AnyReceiverEnabled() const;
    // The serial port's device has gone (unplugged) and the port waits for it to return.
    void SetSerialPortLost(bool lost);
    bool SerialPortLost() const { return serialPortLost_; }
    // Brings engine, list, capture and serial port in line with the holders; false only when
    // the serial port was refused.
    bool ApplySettings();

    // --- Start-up, tick, shutdown ----------------------------------------------------
    // Counters reset, character table, alias table, autoload request.
    void PrepareMonitor();
    // The first initial update of a view, without the widgets: LoadSettings,
    // PrepareMonitor, the remote server, the filter reminder, the tick, and the monitor
    // built from the whole list.
    void StartUp();
    void Tick();
    void StartTick();
    void StopTick();
    // Remote server, capture, buffers, serial port and driver, then the alias table saved
    // when it was changed and its file had been read completely (else reported).
    void ShutDown();

    // --- Document --------------------------------------------------------------------
    // Empties the list and rebuilds the monitor.
    void NewDocument();
    // Loads a list file (after emptying the list unless `append`) and rebuilds the monitor
    // from the whole list, which dispatches every record. A file that is refused or cannot
    // be read to its end changes nothing: the open list, its name and the last list name
    // stay as they were.
    ListLoadResult OpenDocument(const std::string& path, bool append,
                                const ListFormatQuestion& onFormatError = {});
    // Saves the whole list atomically.
    ListSaveResult SaveDocument(const std::string& path);
    const std::string& PathName() const { return pathName_; }
    bool IsModified() const { return messageList_.IsModified(); }

    // --- Parts ------------------------------------------------------------------------
    CEngine& Engine() { return engine_; }
    CMessageList& MessageList() { return messageList_; }
    CAliases& Aliases() { return aliases_; }
    CMonitor& Monitor() { return monitor_; }

    // MessageSink: the engine's (and transmit command's) way into the list; the assembler
    // asks for a view update after each block, which runs the dispatch.
    void AddMessage(CMsg& msg) override;
    void UpdateAllViews() override;

  public slots:
    // 1309 dispatches, 1310 saves and applies the settings, 32793 toggles Stop, 32821
    // rebuilds the monitor list; others are ignored.
    void OnCommand(int id);

  signals:
    // The counter text "Messages:  %d/%d" (prefix, a blank, entries/records) for the status
    // bar's second pane and the tray tip.
    void messageCountChanged(const QString& text, int entries, qint64 records);
    // Progress of a dispatch pass (kStrCreatingList), a sort (kStrSortingList), a load or a
    // save. A sort's progress holds the pane: passes during it show none.
    void progressStarted(int textId, qint64 minimum, qint64 maximum);
    void progressChanged(qint64 value);
    void progressFinished();
    // The dispatch pass is over: the first pane shows "Ready" again.
    void idle();
    void bringToFrontRequested();
    void scrollToEndRequested();
    void recordShown(quint64 position);
    // A command for the main window (57603 Save, 57616 first recent file).
    void commandPosted(int id);
    // A message box with the text of this string id.
    void messageRequested(int stringId);
    // Peak levels of the two sound channels, every tick.
    void levelsChanged(int left, int right);
    // The monitor was rebuilt from the whole list (New, Open, start-up).
    void monitorRebuilt();
    // The monitor list was sorted by `column` (a header click's sort put in force).
    void sortApplied(int column, bool ascending);
    // ApplySettings has brought the receivers into line with the settings, or the serial
    // port's device went or came back: the state of the inputs may have changed.
    void settingsApplied();

  private:
    // DispatchHost
    DispatchSettings CurrentDispatchSettings() const override;
    void BringToFront() override;
    bool StartFile(const std::string& file, const CMsg& record) override;
    void ProgressBegin(uint64_t from, uint64_t to) override;
    void ProgressStep(uint64_t position) override;
    void ProgressEnd() override;
    void RecordShown(uint64_t position, const CMsg& record, const std::string& alias) override;
    void CountsChanged(size_t entries, size_t records) override;
    void ScrollToEnd() override;
    void ContinueLater() override;
    void ContinueSortLater(std::chrono::milliseconds delay) override;
    void SortProgressBegin(uint64_t total) override;
    void SortProgressStep(uint64_t done) override;
    void SortProgressEnd() override;
    void SortApplied(int column, bool ascending) override;

    void ValidateSyncWordText();
    void LoadAliases();
    void SaveAliases();
    int64_t Now() const;

    QString dataDir_;
    std::string aliasesPath_;
    Settings settings_;
    Hooks hooks_;
    CEngine engine_;
    CMessageList messageList_;
    CAliases aliases_;
    CMonitor monitor_;
    std::unique_ptr<FileStarter> starter_;
    QTimer tick_;
    QTimer sortStep_;  // the next step of a sort in the background
    bool sorting_ = false;
    std::function<int64_t()> clock_;
    CharacterTable::FormatErrorQuestion tableQuestion_;
    LoadReport loadReport_;
    ShownCallback shownCallback_;
    std::function<void(Settings&)> storeFilter_;
    QString counterPrefix_ = QStringLiteral("Messages: ");
    std::string pathName_;
    int64_t autosaveReference_ = 0;
    bool persistent_ = true;
    bool hasMainWindow_ = false;
    bool applied_ = false;
    bool settingsRead_ = false;
    bool unusableReported_ = false;
    bool aliasesSavable_ = false;
    bool serialPortLost_ = false;
    uint64_t progressFrom_ = 0;
};

}  // namespace varlo
