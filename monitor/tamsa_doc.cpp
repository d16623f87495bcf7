// The document runtime: settings, start-up, tick, shutdown, list files and the dispatch host.
#include "tamsa_doc.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <cerrno>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "file_starter.h"
#include "filter_stage.h"
#include "record_format.h"
#include "settings_store.h"
#include "text_codec.h"

namespace varlo {
namespace {

// Used when the constructor gets an empty dataDir; the folder is created only where a file is
// written into it.
QString DefaultDataDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quenmarsh/varlo");
}

// A relative path is resolved against the current working directory, so the list name kept in the
// settings stays valid if that directory changes.
std::string AbsolutePath(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

}  // namespace

// aliasesPath_ and settings_ are built from dataDir_, so they rely on being declared after it. The
// default clock gives whole seconds since the epoch.
CTamsaDoc::CTamsaDoc(QObject* parent, const QString& dataDir)
    : QObject(parent),
      dataDir_(dataDir.isEmpty() ? DefaultDataDir() : dataDir),
      aliasesPath_((dataDir_ + QStringLiteral("/Aliases.txt")).toStdString()),
      settings_(DefaultSettings(dataDir_.toStdString())),
      engine_(this),
      monitor_(messageList_, aliases_, *this),
      starter_(std::make_unique<SystemFileStarter>()),
      clock_([] { return static_cast<int64_t>(std::time(nullptr)); }) {
    // The autosave interval is counted from construction, so the first autosave comes at the
    // earliest autosavenum minutes later.
    autosaveReference_ = Now();
    // Every 100 ms Tick checks autosave, polls the serial receiver and reports the peak levels.
    tick_.setInterval(100);
    connect(&tick_, &QTimer::timeout, this, &CTamsaDoc::Tick);
    sortStep_.setSingleShot(true);
    connect(&sortStep_, &QTimer::timeout, this, [this] { monitor_.ContinueSort(); });
}

CTamsaDoc::~CTamsaDoc() {
    engine_.SetSink(nullptr);
}

void CTamsaDoc::SetFileStarter(std::unique_ptr<FileStarter> starter) {
    starter_ = std::move(starter);
}

void CTamsaDoc::SetClock(std::function<int64_t()> clock) {
    clock_ = std::move(clock);
    // The reference is taken on the new clock. Otherwise a clock starting at 0, minus a reference
    // in real epoch seconds, would give a large negative difference and autosave would not fire.
    autosaveReference_ = Now();
}

void CTamsaDoc::SetCharacterTableQuestion(CharacterTable::FormatErrorQuestion question) {
    tableQuestion_ = std::move(question);
}

int64_t CTamsaDoc::Now() const {
    return clock_();
}

void CTamsaDoc::InstallLocaleTimeFormatter() {
    const QLocale locale = QLocale::system();
    // The long time format brings the seconds; its time-zone part is left out.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // In a Qt format 't' is the time zone; a format such as "HH:mm:ss t" becomes "HH:mm:ss" after
    // the removal and trim.
    timeFormat.remove(QLatin1Char('t'));
    timeFormat = timeFormat.trimmed();
    // Formatting through QDateTime takes microseconds, and a Find over a million entries
    // formats every entry's time: the date texts are kept per day, the clock texts per second
    // of the day (per thread; any thread may format). The texts are the same.
    SetTimeFormatter([locale, timeFormat](int64_t time) {
        struct Cache {
            std::unordered_map<int, std::string> dates;
            std::vector<std::string> clocks;
        };
        thread_local Cache cache;
        const time_t t = static_cast<time_t>(time);
        struct tm local {};
        // A failed conversion, or a leap second (tm_sec 60, which has no slot among the 86400
        // clock texts), is formatted directly without the cache.
        if (localtime_r(&t, &local) == nullptr || local.tm_sec > 59) {
            const QDateTime dt = QDateTime::fromSecsSinceEpoch(time);
            return QStringToHolder(locale.toString(dt.date(), QLocale::ShortFormat) +
                                       QLatin1Char(' ') + locale.toString(dt.time(), timeFormat),
                                   TextKind::kCp1252);
        }
        const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        // The Julian day number keys the date texts; past 4096 days the map is emptied whole
        // rather than trimmed.
        const int day = static_cast<int>(date.toJulianDay());
        auto d = cache.dates.find(day);
        if (d == cache.dates.end()) {
            if (cache.dates.size() > 4096)
                cache.dates.clear();
            d = cache.dates
                    .emplace(day, QStringToHolder(locale.toString(date, QLocale::ShortFormat),
                                                  TextKind::kCp1252))
                    .first;
        }
        // Allocated on first use in each thread, with one text per second of the day; an empty
        // text means not formatted yet.
        if (cache.clocks.empty())
            cache.clocks.resize(86400);
        // For example, 13:05:07 gives 13*3600 + 5*60 + 7 = 47107.
        std::string& clock = cache.clocks[static_cast<size_t>(local.tm_hour * 3600 +
                                                              local.tm_min * 60 + local.tm_sec)];
        if (clock.empty()) {
            clock = QStringToHolder(
                locale.toString(QTime(local.tm_hour, local.tm_min, local.tm_sec), timeFormat),
                TextKind::kCp1252);
        }
        return d->second + ' ' + clock;
    });
}

// --- Settings ---------------------------------------------------------------------------

void CTamsaDoc::ReadSettings() {
    const Settings defaults = DefaultSettings(dataDir_.toStdString());
    std::string path;
    std::string why;
    // Without a usable file every value is the default, the reason goes to loadReport_, and
    // settingsRead_ stays unset.
    if (!UserSettingsFileUsable(path, why)) {
        settings_ = defaults;
        // varlo::ReadSettings, which otherwise rebuilds this text, is not called on this path.
        settings_.hardware.syncwordText = SyncWordText(settings_.hardware.syncword);
        if (loadReport_)
            loadReport_(path, why);
        return;
    }
    auto store = OpenUserSettings();
    varlo::ReadSettings(*store, settings_, defaults);
    settingsRead_ = true;
    if (settings_.hardware.storedSyncwordInvalid)
        emit messageRequested(kStrInvalidSyncWord);
}

void CTamsaDoc::LoadSettings() {
    // Saving right after reading applies the settings. It also writes back the values as the read
    // normalized them (cut font name, low bytes), with a plain password stored as its hash.
    ReadSettings();
    SaveSettings();
}

void CTamsaDoc::ValidateSyncWordText() {
    HardwareValues& hw = settings_.hardware;
    uint32_t value = 0;
    // A text that parses replaces the sync word. One that does not keeps the previous value and is
    // reported; either way the text is rebuilt from the value kept.
    if (ParseSyncWordText(hw.syncwordText, value)) {
        // A stored sync word that was refused stays in the store until another one is saved.
        if (value != static_cast<uint32_t>(hw.syncword))
            hw.storedSyncwordInvalid = false;
        hw.syncword = static_cast<int>(value);
    } else {
        emit messageRequested(kStrInvalidSyncWord);
    }
    hw.syncwordText = SyncWordText(hw.syncword);
}

bool CTamsaDoc::SaveSettings() {
    // The typed sync word is settled first, so ApplySettings hands the engine the same value that
    // is then written.
    ValidateSyncWordText();
    // A failed apply (the serial port hook) returns false and writes nothing; an unwritable or
    // unusable store returns true without writing.
    if (!ApplySettings())
        return false;
    std::string path;
    std::string why;
    if (!SettingsWritable())
        return true;
    if (!UserSettingsFileUsable(path, why)) {
        // Replaced by something else while the program ran: left alone, said once.
        if (loadReport_ && !unusableReported_)
            loadReport_(path, why);
        // Set even without loadReport_, so no later save reports it again.
        unusableReported_ = true;
        return true;
    }
    {
        auto store = OpenUserSettings();
        // The filter edits a copy, so settings_ keeps its values. WriteSettings hashes a plain
        // password in whatever it is given, which with a filter is only the copy.
        if (storeFilter_) {
            Settings stored = settings_;
            storeFilter_(stored);
            WriteSettings(*store, stored);
        } else {
            WriteSettings(*store, settings_);
        }
    }
    return true;
}

bool CTamsaDoc::ApplySettings() {
    // firstApply runs once per document, before the capture, serial, SDR and MQTT hooks of that
    // first apply.
    if (!applied_) {
        applied_ = true;
        if (hooks_.firstApply)
            hooks_.firstApply();
    }
    const Settings& s = settings_;
    engine_.firEnabled = static_cast<uint8_t>(s.hardware.firflt & 0xFF);
    engine_.demod = s.decoder.demod == 1 ? 1 : 0;  // any other stored value means classic
    // The limit is twice the low byte of errcor: errcor 3 gives 6, and 0x103 gives 6 as well.
    engine_.correctionLimit = static_cast<uint8_t>(2 * (s.hardware.errcor & 0xFF));
    // Holders the engine and the list read while receiving.
    engine_.syncword = static_cast<uint32_t>(s.hardware.syncword);
    engine_.channels = s.hardware.channels;
    engine_.usesndcrd = s.hardware.usesndcrd;
    engine_.type = s.type;
    engine_.skyper = s.decoder.skyper;
    engine_.fct[0] = s.decoder.fct0;
    engine_.fct[1] = s.decoder.fct1;
    engine_.fct[2] = s.decoder.fct2;
    engine_.fct[3] = s.decoder.fct3;
    messageList_.SetCut(s.listManager.cutinternalist, s.listManager.cutinternalistnum);

    // The capture hook is called even when the sound card receiver is off, and is told which case
    // holds.
    if (hooks_.openCapture)
        hooks_.openCapture(s.hardware.usesndcrd != 0);
    engine_.ResetQualityAndPeaks();
    // Without a serial hook the apply counts as successful.
    const bool ok = hooks_.openSerialPort ? hooks_.openSerialPort() : true;
    // The bit rate reaches the sound decoders whenever the serial set-up did not fail, also
    // with the serial receiver switched off.
    if (ok)
        engine_.rateMask = CEngine::RateMaskFromRxBitRate(settings_.decoder.rxbitrate);
    if (hooks_.applySdr)
        hooks_.applySdr();
    if (hooks_.applyMqtt)
        hooks_.applyMqtt();
    // Emitted also when the serial set-up failed; the return value carries the failure.
    emit settingsApplied();
    return ok;
}

void CTamsaDoc::SetSerialPortLost(bool lost) {
    // Emits the same signal as an apply, so whatever reacts to settings also sees the port state.
    serialPortLost_ = lost;
    emit settingsApplied();
}

bool CTamsaDoc::AnyReceiverEnabled() const {
    return settings_.hardware.usesndcrd != 0 || settings_.hardware.usecom != 0 ||
           settings_.sdr.usesdr != 0;
}

// --- Start-up, tick, shutdown -------------------------------------------------------------

void CTamsaDoc::PrepareMonitor() {
    engine_.receivedCount = 0;
    engine_.incorrectCount = 0;
    if (hooks_.resetStatistics)
        hooks_.resetStatistics();

    // A table that cannot be loaded leaves the built-in (or partly loaded) one in force,
    // which is then written out as default.tbl for the user to edit.
    const std::string& table = settings_.document.TransTbl;
    bool loaded = false;
    if (!table.empty()) {
        CharacterTable::LoadStatus status = CharacterTable::LoadStatus::kOk;
        loaded = engine_.characterTable.LoadFile(table, tableQuestion_, &status);
        // errno is taken right after LoadFile, before any other call can change it, for the report
        // text.
        const int error = errno;
        // Only too many lines, a read error, or an open failure other than a missing file (ENOENT)
        // is reported. Any unloaded table is still written out below for a persistent document.
        if (loadReport_ &&
            (status == CharacterTable::LoadStatus::kTooManyLines ||
             status == CharacterTable::LoadStatus::kReadError ||
             (status == CharacterTable::LoadStatus::kCannotOpen && error != ENOENT))) {
            loadReport_(table, CharacterTable::LoadStatusText(status, error));
        }
    }
    // Only a persistent document writes default.tbl; its folder is created first.
    if (!loaded && persistent_) {
        QDir().mkpath(dataDir_);
        engine_.characterTable.WriteFile((dataDir_ + QStringLiteral("/default.tbl")).toStdString());
    }

    LoadAliases();

    // Autoload reopens the most recent list through the MRU command, and only with a main window
    // and a stored list name.
    if (settings_.listManager.autoload != 0 && hasMainWindow_ &&
        !settings_.document.lastlistname.empty()) {
        emit commandPosted(kIdFileMru1);
    }
}

void CTamsaDoc::StartUp() {
    // Settings are loaded and applied before PrepareMonitor, which reads the table path and list
    // name from them.
    LoadSettings();
    PrepareMonitor();
    if (settings_.options.enabletcpip != 0 && hooks_.startRemoteServer) {
        hooks_.startRemoteServer();
    }
    // A stored filter function outside 0..2 acts as No Filter, so it needs no reminder.
    if (EffectiveFilterFunction(settings_.filter.filterfct) != kFilterNone && hasMainWindow_) {
        emit messageRequested(kStrFilterReminder);
    }
    // The tick starts only after set-up, so autosave and serial polling begin on the applied
    // settings.
    StartTick();
    monitor_.Rebuild();
    emit monitorRebuilt();
}

void CTamsaDoc::Tick() {
    const ListManagerValues& lm = settings_.listManager;
    // With autosavenum 5 the save is posted once more than 300 s have passed since the reference.
    // The reference moves only when a save is posted, so without a list name or main window it
    // keeps aging.
    if (lm.autosave != 0 && lm.autosavenum != 0 &&
        Now() - autosaveReference_ > static_cast<int64_t>(lm.autosavenum) * 60 &&
        !settings_.document.lastlistname.empty() && hasMainWindow_) {
        emit commandPosted(kIdFileSave);
        autosaveReference_ = Now();
    }
    // Polled from the tick only while the serial receiver is enabled.
    if (settings_.hardware.usecom != 0 && hooks_.pollSerialReceiver)
        hooks_.pollSerialReceiver();
    emit levelsChanged(engine_.peakLevel[0], engine_.peakLevel[1]);
}

void CTamsaDoc::StartTick() {
    tick_.start();
}

void CTamsaDoc::StopTick() {
    tick_.stop();
}

void CTamsaDoc::ShutDown() {
    // The tick is stopped first, so no poll or autosave runs while the hooks close the devices;
    // the alias table is saved last.
    StopTick();
    if (hooks_.stopRemoteServer)
        hooks_.stopRemoteServer();
    if (hooks_.stopMqtt)
        hooks_.stopMqtt();
    if (hooks_.closeSdr)
        hooks_.closeSdr();
    if (hooks_.closeCapture)
        hooks_.closeCapture();
    if (hooks_.freeCaptureBuffers)
        hooks_.freeCaptureBuffers();
    if (hooks_.closeSerial)
        hooks_.closeSerial();
    SaveAliases();
}

void CTamsaDoc::LoadAliases() {
    // Cleared first, so permission from an earlier load cannot outlive a failed one.
    aliasesSavable_ = false;
    if (aliasesPath_.empty())
        return;
    const bool read = aliases_.Load(aliasesPath_);
    // A file that does not exist yet counts as savable and is not reported; any other open failure
    // is.
    const bool missing =
        aliases_.LastLoadStatus() == AliasLoadStatus::kCannotOpen && aliases_.LoadErrno() == ENOENT;
    // Only a file read as a whole may be written again: what the reader skipped or cut
    // would otherwise be lost.
    aliasesSavable_ = missing || (read && aliases_.DroppedLines() == 0 && aliases_.CutLines() == 0);
    if (!loadReport_ || missing)
        return;
    // The note about keeping the file is added only where saving could happen.
    const std::string keep =
        persistent_ ? "; changes to the alias table will not be saved over this file" : "";
    if (!read) {
        loadReport_(aliasesPath_, aliases_.LoadErrorText() + keep);
    } else if (!aliasesSavable_ && persistent_) {
        // (Read in part is no fault where nothing is saved.)
        loadReport_(aliasesPath_, std::to_string(aliases_.DroppedLines()) +
                                      " lines without an alias or address skipped, " +
                                      std::to_string(aliases_.CutLines()) +
                                      " lines longer than 255 characters cut" + keep);
    }
}

void CTamsaDoc::SaveAliases() {
    if (!persistent_ || aliasesPath_.empty() || !aliases_.IsModified())
        return;
    // A table from a partly read file is never saved, and each such attempt is reported.
    if (!aliasesSavable_) {
        if (loadReport_)
            loadReport_(aliasesPath_,
                        "not saved: the file was not read completely, so saving "
                        "the table would lose what was not read");
        return;
    }
    // The parent folder is created in case it does not exist yet.
    QDir().mkpath(QFileInfo(QString::fromStdString(aliasesPath_)).absolutePath());
    if (aliases_.Save(aliasesPath_)) {
        aliasesSavable_ = true;
    } else if (loadReport_) {
        loadReport_(aliasesPath_, "the alias table could not be saved");
    }
}

// --- Document -----------------------------------------------------------------------------

void CTamsaDoc::NewDocument() {
    messageList_.Clear();
    messageList_.SetModified(false);
    pathName_.clear();
    monitor_.Rebuild();
    emit monitorRebuilt();
}

ListLoadResult CTamsaDoc::OpenDocument(const std::string& path, bool append,
                                       const ListFormatQuestion& onFormatError) {
    const std::string full = AbsolutePath(path);
    // An unreadable file gives error ENOENT whatever the real cause, and nothing is changed.
    if (!QFileInfo(QString::fromStdString(full)).isReadable()) {
        ListLoadResult failed;
        failed.error = ENOENT;
        return failed;
    }
    // Read into a list of its own first: a refused file leaves the open list as it was.
    CMessageList staged;
    staged.SetClock([this] { return messageList_.Now(); });
    bool started = false;
    const ListLoadResult r =
        LoadListFile(full, staged, onFormatError, [&](uint64_t value, uint64_t maximum) {
            // The progress bar starts with the first report, whose maximum is known only then;
            // progressFinished is emitted even when no report came.
            if (!started) {
                started = true;
                emit progressStarted(kStrLoadingDocument, 0, static_cast<qint64>(maximum));
            }
            emit progressChanged(static_cast<qint64>(value));
        });
    emit progressFinished();
    // A stopped load still merges what was read before the stop; other failures return with the
    // open list untouched.
    if (r.status != ListLoadResult::kOk && r.status != ListLoadResult::kStopped)
        return r;
    // Appending keeps the current entries; either way the merged list is marked unmodified and
    // becomes pathName_.
    if (!append)
        messageList_.Clear();
    for (size_t i = 0; i < staged.Count(); ++i)
        messageList_.AddMessage(staged[i]);
    settings_.document.lastlistname = full;
    pathName_ = full;
    messageList_.SetModified(false);
    monitor_.Rebuild();
    emit monitorRebuilt();
    return r;
}

ListSaveResult CTamsaDoc::SaveDocument(const std::string& path) {
    // The stored list name changes even when the save fails; pathName_ and the modified flag
    // change only on success.
    const std::string full = AbsolutePath(path);
    settings_.document.lastlistname = full;
    bool started = false;
    const ListSaveResult r =
        SaveListFile(full, messageList_, [&](uint64_t value, uint64_t maximum) {
            if (!started) {
                started = true;
                emit progressStarted(kStrStoringDocument, 0, static_cast<qint64>(maximum));
            }
            emit progressChanged(static_cast<qint64>(value));
        });
    emit progressFinished();
    if (r.ok) {
        pathName_ = full;
        messageList_.SetModified(false);
    }
    return r;
}

// --- Messages and dispatch ----------------------------------------------------------------

void CTamsaDoc::AddMessage(CMsg& msg) {
    messageList_.AddMessage(msg);
}

void CTamsaDoc::UpdateAllViews() {
    monitor_.DispatchNewMessages();
}

void CTamsaDoc::OnCommand(int id) {
    switch (id) {
        case kIdDispatchNewMessages:
            monitor_.DispatchNewMessages();
            break;
        case kIdApplySettings:
            SaveSettings();
            break;
        case kIdStop:
            monitor_.SetStopped(!monitor_.Stopped());
            break;
        case kIdUpdate:
            monitor_.Rebuild();
            emit monitorRebuilt();
            break;
        default:
            break;
    }
}

DispatchSettings CTamsaDoc::CurrentDispatchSettings() const {
    DispatchSettings d;
    d.filter = settings_.filter.filter;
    d.filterfct = settings_.filter.filterfct;
    d.totop = settings_.filter.totop;
    d.startprg = settings_.filter.startprg;
    d.programname = settings_.filter.programname;
    d.eliminatecalls = settings_.options.eliminatecalls;
    d.eliminatecalls_timespan = settings_.options.eliminatecalls_timespan;
    d.cutvislist = settings_.listManager.cutvislist;
    d.cutvislistnum = settings_.listManager.cutvislistnum;
    d.jumptolistend = settings_.options.jumptolistend;
    return d;
}

void CTamsaDoc::BringToFront() {
    emit bringToFrontRequested();
}

bool CTamsaDoc::StartFile(const std::string& file, const CMsg& record) {
    return starter_ && starter_->Start(file, StartArguments(record));
}

void CTamsaDoc::ProgressBegin(uint64_t from, uint64_t to) {
    // progressFrom_ is kept even while sorting. The list progress signals are held back then, so
    // they do not replace the sort's progress bar.
    progressFrom_ = from;
    if (sorting_)
        return;
    emit progressStarted(kStrCreatingList, static_cast<qint64>(from), static_cast<qint64>(to));
}

void CTamsaDoc::ProgressStep(uint64_t position) {
    if (sorting_)
        return;
    emit progressChanged(static_cast<qint64>(position));
}

void CTamsaDoc::ProgressEnd() {
    if (!sorting_)
        emit progressFinished();
}

void CTamsaDoc::ContinueSortLater(std::chrono::milliseconds delay) {
    // Restarts the single-shot timer, so a second call before it fires only moves the step later.
    sortStep_.start(delay);
}

void CTamsaDoc::SortProgressBegin(uint64_t total) {
    // sorting_ stays true until SortProgressEnd and suppresses the list progress and idle signals
    // meanwhile.
    sorting_ = true;
    emit progressStarted(kStrSortingList, 0, static_cast<qint64>(total));
}

void CTamsaDoc::SortProgressStep(uint64_t done) {
    emit progressChanged(static_cast<qint64>(done));
}

void CTamsaDoc::SortProgressEnd() {
    sorting_ = false;
    emit progressFinished();
}

void CTamsaDoc::SortApplied(int column, bool ascending) {
    emit sortApplied(column, ascending);
}

void CTamsaDoc::RecordShown(uint64_t position, const CMsg& record, const std::string& alias) {
    // The hook, the callback and the signal each get every shown record, in that order.
    if (hooks_.recordShown)
        hooks_.recordShown(position, record, alias);
    if (shownCallback_)
        shownCallback_(position, record, alias);
    emit recordShown(position);
}

void CTamsaDoc::CountsChanged(size_t entries, size_t records) {
    if (!sorting_)
        emit idle();
    // For example, 12 entries of 40 records give the prefix followed by " 12/40".
    const QString text = QStringLiteral("%1 %2/%3").arg(counterPrefix_).arg(entries).arg(records);
    emit messageCountChanged(text, static_cast<int>(entries), static_cast<qint64>(records));
}

void CTamsaDoc::ContinueLater() {
    // The rest of a sliced pass runs after the events that waited behind it.
    QTimer::singleShot(0, this, [this] {
        // Another dispatch may have finished the pass before this runs, so it is checked again.
        if (monitor_.PassPending())
            monitor_.DispatchNewMessages();
    });
}

void CTamsaDoc::ScrollToEnd() {
    emit scrollToEndRequested();
}

}  // namespace varlo
