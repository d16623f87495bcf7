// The desktop program's start-up and end.
#include "tamsa_app.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QSessionManager>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <utility>

#include "about_dlg.h"
#include "command_table.h"
#include "dialog_commands.h"
#include "icons.h"
#include "iq_name.h"
#include "main_frame.h"
#include "message_box.h"
#include "monitor_runtime.h"
#include "mqtt_report_text.h"
#include "my_message_box.h"
#include "my_status_bar.h"
#include "qt_texts.h"
#include "recorded_input.h"
#include "sdr_diagnosis.h"
#include "sdr_units.h"
#include "settings_store.h"
#include "signal_view.h"
#include "single_instance.h"
#include "splash_wnd.h"
#include "tamsa_doc.h"
#include "tamsa_view.h"
#include "tip_dlg.h"

namespace varlo {
namespace {

constexpr int kSplashMs = 5000;
const char* const kDefaultUpdateUrl = "https://varlo.example.org/download";
const char* const kDefaultFeedback = "varlo-feedback@example.org";

// Self-pipe for SIGTERM, SIGINT and SIGHUP: the handler only writes a byte.
int gSignalFds[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalFds[0], &byte, 1);
}

}  // namespace

CTamsaApp::CTamsaApp() = default;

CTamsaApp::~CTamsaApp() {
    if (frame_)
        frame_->ShutDownWindow();
    frame_.reset();
    runtime_.reset();
    doc_.reset();
}

QString CTamsaApp::SettingText(const char* name, const QString& fallback) {
    auto store = UserSettings();
    const QString key = QStringLiteral("Settings/") + QLatin1String(name);
    if (!store->contains(key))
        store->setValue(key, fallback);  // so the user finds it to edit
    return store->value(key, fallback).toString();
}

std::unique_ptr<QSettings> CTamsaApp::UserSettings() const {
    return OpenUserSettings(doc_ && doc_->SettingsWritable());
}

void CTamsaApp::ShowMessage(int stringId) {
    // During the start-up the messages wait for the start-up's end, so no box runs inside
    // the start-up's own steps (the splash's painting, the first initial update).
    if (startingUp_) {
        pendingMessages_.push_back(stringId);
        return;
    }
    // Queued: the message box must not open inside the document's own work.
    QTimer::singleShot(0, frame_.get(), [this, stringId] { ShowMessageNow(stringId); });
}

void CTamsaApp::ShowTextNow(const QString& text) {
    if (startingUp_) {
        pendingTexts_ << text;
        return;
    }
    QTimer::singleShot(0, frame_.get(), [this, text] {
        // One box at a time: a device that comes and goes while a box is open adds none.
        if (ending_ || textBoxOpen_)
            return;
        CloseSplash();
        textBoxOpen_ = true;
        AskUser(frame_.get(), QMessageBox::Warning, text);
        textBoxOpen_ = false;
    });
}

void CTamsaApp::ReportSdr(const SdrInput::Status& status) {
    const QString source = QString::fromStdString(status.source);
    const QString detail = QString::fromStdString(status.detail);
    switch (status.state) {
        case SdrInput::State::kFailed:
            ShowTextNow(res::Tr(res::kStrSdrFailed).arg(source, detail));
            break;
        case SdrInput::State::kLost:
            ShowTextNow(res::Tr(res::kStrSdrLost).arg(source, detail));
            break;
        default:
            break;
    }
    if (frame_)
        frame_->UpdateInputPane();
}

void CTamsaApp::ShowMessageNow(int stringId) {
    if (ending_)
        return;
    CloseSplash();  // a message is never covered by the splash
    AskUser(frame_.get(), QMessageBox::Warning, res::Tr(stringId));
}

CSplashWnd* CTamsaApp::Splash() const {
    return splash_.data();
}

void CTamsaApp::CloseSplash() {
    if (splash_)
        splash_->close();
}

void CTamsaApp::FinishStartUp() {
    startingUp_ = false;
    // Each box returns at once when the program is ending (a signal closes the open one).
    const std::vector<int> messages = std::move(pendingMessages_);
    pendingMessages_.clear();
    for (int id : messages)
        ShowMessageNow(id);
    const QStringList texts = std::move(pendingTexts_);
    pendingTexts_.clear();
    for (const QString& text : texts)
        ShowTextNow(text);
    if (ending_)
        return;
    if (noReceiverNotice_)
        ShowNoReceiverNotice();
    // The tip comes once the splash and the notices have gone, so nothing covers its buttons.
    if (splash_) {
        connect(splash_.data(), &QObject::destroyed, this,
                [this] { QTimer::singleShot(0, this, &CTamsaApp::ShowStartUpTip); });
    }
    ShowStartUpTip();
}

void CTamsaApp::ShowNoReceiverNotice() {
    // After the filter reminder, when that is up: one notice box at a time.
    CMyMessageBox& reminder = frame_->View()->MessageBox();
    if (reminder.isVisible()) {
        connect(
            &reminder, &QDialog::finished, this, [this] { ShowNoReceiverNotice(); },
            Qt::SingleShotConnection);
        return;
    }
    if (!noReceiverNotice_ || ending_)
        return;
    noReceiverNotice_ = false;
    notice_ = std::make_unique<CMyMessageBox>();
    connect(notice_.get(), &QDialog::finished, this, [this] { ShowStartUpTip(); });
    notice_->ShowMessage(res::kStrNoReceiverNotice);
}

void CTamsaApp::ShowStartUpTip() {
    if (ending_ || !showTip_ || !frame_ || splash_ || noReceiverNotice_ ||
        (notice_ && notice_->isVisible()) || frame_->View()->MessageBox().isVisible())
        return;
    showTip_ = false;
    CTipDlg tip(OpenUserSettings(), QString(), frame_.get());
    if (tip.ShowAtStartUp())
        tip.exec();
}

bool CTamsaApp::InitInstance(const AppOptions& options, int& exitCode) {
    // 1, 2: one instance per user.
    instance_ = std::make_unique<SingleInstance>();
    switch (instance_->Claim(res::kCmdShowInstance, options.listFile)) {
        case SingleInstance::Result::kHandedOver:
            exitCode = 0;
            return false;
        case SingleInstance::Result::kFailed:
            std::fprintf(stderr,
                         "varlo: cannot listen on %s; a second start will not find "
                         "this one\n",
                         qPrintable(instance_->Name()));
            break;
        case SingleInstance::Result::kFirst:
            break;
    }

    // 6, 7: document, runtime, window and view.
    doc_ = std::make_unique<CTamsaDoc>();
    // A long pass (a big list through a big filter) gives the window its turn every 50 ms.
    doc_->Monitor().SetTimeSlice(std::chrono::milliseconds(50));
    CTamsaDoc::InstallLocaleTimeFormatter();
    auto message = [this](int id) { ShowMessage(id); };
    if (options.iqReplay) {
        runtime_ = std::make_unique<MonitorRuntime>(*doc_, message);
        IqFileOptions iq;
        std::vector<double> frequencies;
        std::string error;
        IqReplayOptions(options, iq, frequencies, error);  // checked with the command line
        runtime_->SetSdrReplay(iq);
        // The recording is the SDR receiver for this run only, in place of the sound card;
        // the user's own values are what the store keeps.
        auto user = std::make_shared<Settings>();
        CTamsaDoc::Hooks& hooks = doc_->GetHooks();
        auto first = hooks.firstApply;
        hooks.firstApply = [this, first, user, frequencies] {
            Settings& s = doc_->Holders();
            *user = s;
            s.hardware.usesndcrd = 0;
            s.sdr.usesdr = 1;
            if (!frequencies.empty()) {
                for (int i = 0; i < SdrValues::kChannels; ++i) {
                    const size_t k = static_cast<size_t>(i);
                    s.sdr.ch[i] = SdrChannelValues{};
                    if (k < frequencies.size())
                        s.sdr.ch[i].freq = FrequencyLabel(frequencies[k]) + "M";
                }
            }
            if (first)
                first();
        };
        doc_->SetStoreFilter([user](Settings& s) {
            s.hardware.usesndcrd = user->hardware.usesndcrd;
            s.sdr = user->sdr;
        });
    } else if (options.replayFile.isEmpty()) {
        runtime_ = std::make_unique<MonitorRuntime>(*doc_, message);
    } else {
        runtime_ = std::make_unique<MonitorRuntime>(
            *doc_, message,
            std::make_unique<RecordedInput>(QFile::encodeName(options.replayFile).toStdString()));
        // The recording is the sound card for this run only: the user's own values are what
        // the store keeps.
        auto user = std::make_shared<HardwareValues>();
        CTamsaDoc::Hooks& hooks = doc_->GetHooks();
        auto first = hooks.firstApply;
        hooks.firstApply = [this, first, user] {
            HardwareValues& h = doc_->Holders().hardware;
            *user = h;
            h.usesndcrd = 1;
            h.cardnum = 0;
            h.channels = 0;
            if (first)
                first();
        };
        doc_->SetStoreFilter([user](Settings& s) {
            s.hardware.usesndcrd = user->usesndcrd;
            s.hardware.cardnum = user->cardnum;
            s.hardware.channels = user->channels;
        });
    }
    commands_ = std::make_unique<CommandTable>();
    frame_ = std::make_unique<CMainFrame>(*doc_, *commands_, [this] { return UserSettings(); });
    // MQTT reports come from the output's network thread too: the window shows them from
    // the event loop.
    runtime_->SetMqttReport([this](const MqttReport& report) {
        std::fprintf(stderr, "varlo: mqtt: %s\n", MqttReportText(report).c_str());
        QMetaObject::invokeMethod(
            this,
            [this, report] {
                if (frame_)
                    frame_->StatusBar()->SetMqttText(MqttPaneText(report), MqttReportLine(report));
            },
            Qt::QueuedConnection);
    });
    runtime_->SetSdrReport([this](const SdrInput::Status& status) { ReportSdr(status); });
    frame_->SetSdrSource([this] { return runtime_->Sdr().GetStatus(); },
                         [this] { return runtime_->Sdr().Spectrum(); });
    // With the SDR receiver as the input, the signal view says what each channel hears and
    // shows its figures.
    auto sdrDiagnosis = std::make_shared<SdrDiagnosis>();
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    frame_->SignalView()->SetOtherInput([this, sdrDiagnosis, since](CSignalView::OtherInput& in) {
        const Settings& s = doc_->Holders();
        if (s.sdr.usesdr == 0 || s.hardware.usesndcrd != 0)
            return false;
        const CEngine& e = doc_->Engine();
        DiagnosisSettings settings;
        settings.rateMask = e.rateMask;
        settings.customSyncWord = e.syncword != kDefaultSyncWord;
        SdrInput::Status status = runtime_->Sdr().GetStatus();
        in.diagnosis = sdrDiagnosis->Update(status, settings, since->elapsed());
        in.channels = std::move(status.health);
        in.labels = std::move(status.labels);
        in.carriers = std::move(status.carriers);
        in.rateMask = e.rateMask;
        in.run = status.run;
        return !in.diagnosis.isEmpty();
    });
    frame_->SignalView()->SetOtherSignal([this](int channel) {
        runtime_->Sdr().SetTapChannel(channel);
        return &runtime_->Sdr().Tap();
    });
    // Files the document reads by itself (settings, character table, aliases) that it
    // refused or could not read: on stderr, and in a box once the window is up.
    doc_->SetLoadReport([this](const std::string& path, const std::string& why) {
        std::fprintf(stderr, "varlo: %s: %s\n", path.c_str(), why.c_str());
        const QString text = res::TrDialog(0, "loadrefused")
                                 .replace(QStringLiteral("%1"), QString::fromStdString(path))
                                 .replace(QStringLiteral("%2"), QString::fromStdString(why));
        QTimer::singleShot(0, frame_.get(),
                           [this, text] { AskUser(frame_.get(), QMessageBox::Warning, text); });
    });
    connect(doc_.get(), &CTamsaDoc::messageRequested, this, [this](int id) {
        if (id != kStrFilterReminder)
            ShowMessage(id);
        else
            CloseSplash();  // the view shows the reminder in its own box
    });
    connect(instance_.get(), &SingleInstance::commandReceived, commands_.get(),
            [this](int id) { commands_->Send(id); });
    connect(instance_.get(), &SingleInstance::openRequested, this, &CTamsaApp::QueueOpen);
    // The status bar names the input: the sound card by the name capture found for it, or
    // the recording standing in for it.
    const bool recording = !options.replayFile.isEmpty();
    frame_->SetInputFacts([this, recording] {
        const HardwareValues& h = doc_->Holders().hardware;
        InputFacts f;
        f.soundCard = h.usesndcrd != 0;
        f.recording = recording;
        const CSoundCapture& capture = runtime_->Capture();
        const bool known = h.cardnum >= 0 &&
                           h.cardnum < static_cast<int>(capture.deviceNames.size()) &&
                           !capture.deviceNames[static_cast<size_t>(h.cardnum)].empty();
        f.deviceName =
            known ? QString::fromStdString(capture.deviceNames[static_cast<size_t>(h.cardnum)])
                  : QString::number(h.cardnum);
        f.twoChannels = h.channels != 0;
        f.serial = h.usecom != 0;
        f.serialDevice = SerialDeviceName(h.comdevice, h.port);
        f.serialLost = doc_->SerialPortLost();
        const SdrInput::Status sdr = runtime_->Sdr().GetStatus();
        f.sdr = doc_->Holders().sdr.usesdr != 0;
        f.sdrReplay = runtime_->SdrReplay();
        f.sdrName = f.sdrReplay ? QFileInfo(QString::fromStdString(sdr.source)).fileName()
                                : QString::fromStdString(doc_->Holders().sdr.device);
        f.sdrChannels = static_cast<int>(sdr.frequencies.size());
        f.sdrLost = sdr.state == SdrInput::State::kLost;
        f.sdrFailed =
            sdr.state == SdrInput::State::kFailed || (f.sdr && sdr.state == SdrInput::State::kOff);
        return f;
    });
    frame_->View()->SetSerialActivity(
        [this] { return runtime_->SerialReceiver().lastSyncState != 0; });
    InstallHelpCommands();
    DialogContext dialogs{*doc_, *commands_, *frame_, *frame_->View(), Printer(), *runtime_};
    InstallDialogCommands(dialogs);
    InstallSignalHandlers();

    // A list named on the command line is read before the first initial update, which
    // builds the monitor list once from it with the user's settings in force.
    doc_->Monitor().SetStopped(true);
    if (!options.listFile.isEmpty() && !frame_->OpenList(options.listFile)) {
        exitCode = 1;
        return false;
    }
    // Ended (SIGTERM, SIGINT, SIGHUP) while a question about the list was open.
    if (ending_) {
        exitCode = 0;
        return false;
    }
    frame_->View()->FirstInitialUpdate();
    doc_->Monitor().SetStopped(false);
    commands_->UpdateStates();

    // Restore the placement and show; 8: dropped files are accepted by the window.
    frame_->ActivateFirstTime();

    // 9: the splash, unless the window starts minimised or a message is about to show (the
    // filter reminder is up, or a receiver failed): messages are never covered by it.
    const bool minimized = frame_->isMinimized() || frame_->InTray();
    noReceiverNotice_ = !doc_->AnyReceiverEnabled();
    const bool messageUp =
        !pendingMessages_.empty() || noReceiverNotice_ || frame_->View()->MessageBox().isVisible();
    if (!minimized && !messageUp) {
        splash_ = new CSplashWnd(nullptr);
        QTimer::singleShot(kSplashMs, splash_.data(), &QWidget::close);
        splash_->ShowNow();
    }

    // 10: printing defaults to landscape.
    Printer();

    // A signal that came while the splash was painted has ended the program already.
    if (ending_) {
        exitCode = 0;
        return false;
    }
    // 11: the start-up's messages, then the tip of the day, run from the message loop, so a
    // signal or a logout ends the program through the shutdown order at any of them.
    showTip_ = !minimized;
    QTimer::singleShot(0, this, &CTamsaApp::FinishStartUp);
    return true;
}

void CTamsaApp::QueueOpen(const QString& path) {
    // One question at a time: requests that come while a list is being opened (its
    // questions open) wait, and only the newest of them is opened afterwards.
    const bool idle = queuedOpen_.isEmpty() && !opening_;
    queuedOpen_ = path;
    if (!idle)
        return;
    QTimer::singleShot(0, frame_.get(), [this] {
        while (!queuedOpen_.isEmpty() && !ending_) {
            const QString next = std::exchange(queuedOpen_, QString());
            opening_ = true;
            frame_->OpenList(next);
            opening_ = false;
        }
    });
}

QPrinter& CTamsaApp::Printer() {
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>();
        printer_->setPageOrientation(QPageLayout::Landscape);
    }
    return *printer_;
}

void CTamsaApp::InstallHelpCommands() {
    CommandTable& c = *commands_;
    c.Set({res::kCmdTipOfTheDay,
           [this] {
               CTipDlg tip(UserSettings(), QString(), frame_.get());
               tip.exec();
           },
           {},
           {},
           {}});
    c.Set({res::kCmdAbout,
           [this] {
               CAboutDlg about([this](int id) { commands_->Send(id); }, frame_.get());
               about.exec();
           },
           {},
           {},
           CommandIcon(res::kCmdAbout)});
    c.Set({res::kCmdUpdateWeb,
           [this] {
               const QUrl url(SettingText("updateurl", QLatin1String(kDefaultUpdateUrl)));
               if (!url.isValid() || url.isEmpty() || !QDesktopServices::openUrl(url))
                   ShowMessage(res::kStrNoAssociation);
           },
           {},
           {},
           {}});
    const QString address = SettingText("feedback", QLatin1String(kDefaultFeedback));
    c.Action(res::kCmdFeedback)
        ->setStatusTip(res::TrPrompt(res::kCmdFeedback).replace(QStringLiteral("%s"), address));
    c.Set({res::kCmdFeedback,
           [this] {
               const QString to = SettingText("feedback", QLatin1String(kDefaultFeedback));
               QUrl url(QStringLiteral("mailto:") + to);
               QUrlQuery query;
               query.addQueryItem(QStringLiteral("subject"),
                                  QString::fromUtf8(res::DialogText(100, "subject")));
               url.setQuery(query);
               if (to.isEmpty() || !QDesktopServices::openUrl(url))
                   ShowMessage(res::kStrNoAssociation);
           },
           {},
           {},
           {}});
}

void CTamsaApp::InstallSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) == 0) {
        ::fcntl(gSignalFds[0], F_SETFL, O_NONBLOCK);
        signalNotifier_ = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
        connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
            char buf[16];
            [[maybe_unused]] const ssize_t n = ::read(gSignalFds[1], buf, sizeof buf);
            EndSession();
        });
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        // A closed terminal or ssh login (SIGHUP) ends the program like SIGTERM.
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }
    // Logout: the list is saved without a question; the session then ends the program.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app != nullptr) {
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { CommitSessionData(); });
    }
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (frame_)
            frame_->ShutDownWindow();
    });
}

QString CTamsaApp::CommitSessionData() {
    return frame_ ? frame_->SaveForSessionEnd() : QString();
}

void CTamsaApp::EndSession() {
    if (ending_ || !frame_)
        return;
    ending_ = true;
    frame_->SaveForSessionEnd();
    // Modal dialogs (the tip of the day, a question) end with the program.
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
    frame_->CloseWithoutQuestion();
}

}  // namespace varlo
