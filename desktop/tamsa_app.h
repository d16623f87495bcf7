// CTamsaApp: the desktop program's start-up and end. Parses the command line, makes sure one
// instance runs per user, builds document, runtime, main window and view in order, runs the
// first initial update, opens a list named on the command line, restores the window, shows
// splash and tip of the day, and ends through the window's shutdown order, also on SIGTERM,
// SIGINT, SIGHUP and the session's logout (saving the list without a question). Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "iq_file.h"
#include "sdr_input.h"

class QPrinter;

namespace varlo {

class CTamsaDoc;
class MonitorRuntime;
class CommandTable;
class CMainFrame;
class SingleInstance;
class CSplashWnd;
class CMyMessageBox;

struct AppOptions {
    QString listFile;    // optional list file to open
    QString replayFile;  // --replay: a recording in place of the sound card
    // An IQ recording in place of the SDR device: --replay with an IQ file, and what the
    // options say about it (empty: from its name or header, or the SDR settings).
    bool iqReplay = false;
    QString iqFormat;
    QString iqRate;
    QString center;
    QString frequencies;  // comma-separated; empty: the SDR settings' channels
};

class CTamsaApp : public QObject {
    Q_OBJECT

  public:
    CTamsaApp();
    ~CTamsaApp() override;

    // Parses the command line; false with `exitCode` set when the program ends here
    // (--help, --version, bad options).
    static bool ParseCommandLine(const QStringList& arguments, AppOptions& options, int& exitCode);
    // The IQ recording's reading options and the frequencies of --freq; false with `error`
    // when an option cannot be read or the file does not open as they say.
    // Whether `path` is an IQ recording in a WAV file, as SDR programs write them: a name
    // that gives the tuned frequency and two channels that read as IQ.
    static bool IsIqWav(const QString& path);
    static bool IqReplayOptions(const AppOptions& options, IqFileOptions& iq,
                                std::vector<double>& frequencies, std::string& error);

    // Runs the start-up; returns false with `exitCode` when the program must end at once
    // (another instance took the request, a list could not be opened).
    bool InitInstance(const AppOptions& options, int& exitCode);

    CTamsaDoc& Doc() { return *doc_; }
    CMainFrame* Frame() const { return frame_.get(); }
    CommandTable& Commands() { return *commands_; }
    // The printer set-up used by printing: landscape by default.
    QPrinter& Printer();
    // The splash while it is shown (null otherwise).
    CSplashWnd* Splash() const;
    // The notice that no receiver is switched on (null until it was shown).
    CMyMessageBox* Notice() const { return notice_.get(); }

    // The end of a session without questions (SIGTERM, SIGINT): list saved, window closed.
    void EndSession();
    // The session manager's commit before a logout: a modified list is saved without a
    // question (see CMainFrame::SaveForSessionEnd); the program runs on, as the logout may
    // still be cancelled. Returns the path written, or empty.
    QString CommitSessionData();

  private:
    // The user's store, written only once the document has read it (see OpenUserSettings).
    std::unique_ptr<QSettings> UserSettings() const;
    void InstallHelpCommands();
    // A list handed over by a later start.
    void QueueOpen(const QString& path);
    void ShowMessage(int stringId);
    void ShowMessageNow(int stringId);
    // A box with a text of its own (after the start-up, as ShowMessage does).
    void ShowTextNow(const QString& text);
    // The SDR input failed, went away, came back or ended.
    void ReportSdr(const SdrInput::Status& status);
    void CloseSplash();
    // The rest of the start-up, from the message loop: the messages that came during it,
    // then the tip of the day (after the splash).
    void FinishStartUp();
    void ShowStartUpTip();
    // Once per run: no receiver is switched on, and where to switch one on.
    void ShowNoReceiverNotice();
    void InstallSignalHandlers();
    QString SettingText(const char* name, const QString& fallback);

    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<CTamsaDoc> doc_;
    std::unique_ptr<MonitorRuntime> runtime_;
    std::unique_ptr<CommandTable> commands_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<QPrinter> printer_;
    QPointer<CSplashWnd> splash_;
    QSocketNotifier* signalNotifier_ = nullptr;
    bool ending_ = false;
    QString queuedOpen_;  // the newest list handed over and not yet opened
    bool opening_ = false;
    bool startingUp_ = true;
    bool showTip_ = false;
    std::vector<int> pendingMessages_;
    QStringList pendingTexts_;
    bool textBoxOpen_ = false;
    bool noReceiverNotice_ = false;
    std::unique_ptr<CMyMessageBox> notice_;
};

}  // namespace varlo
