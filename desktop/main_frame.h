// CMainFrame: the main window around the monitor list: menus, toolbar, level bar, status
// bar, tray icon (or, without a tray, plain minimising), always on top, the stored window
// placement, dropped files, and the document commands (New, Open, Save, Save As, recent
// files, Exit). Its own commands live in the command table like everyone else's. Main
// thread only.
#pragma once

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <memory>
#include <vector>

#include "input_text.h"
#include "sdr_input.h"
#include "window_placement.h"

namespace varlo {

class CTamsaDoc;
class CTamsaView;
class CommandTable;
class CMyStatusBar;
class CSignalView;
class BandView;
class BandTap;

class CMainFrame : public QMainWindow {
    Q_OBJECT

  public:
    // `store` opens the user's settings (the placement, tool bars and recent files go there).
    CMainFrame(CTamsaDoc& doc, CommandTable& commands,
               std::function<std::unique_ptr<QSettings>()> store, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CTamsaView* View() const { return view_; }
    CMyStatusBar* StatusBar() const { return statusBar_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QToolBar* LevelBar() const { return levelBar_; }
    QProgressBar* LevelProgress(int channel) const { return level_[channel]; }
    CommandTable& Commands() { return commands_; }
    CSignalView* SignalView() const { return signalView_; }
    BandView* Spectrum() const { return spectrumView_; }
    QDockWidget* SpectrumDock() const { return spectrumDock_; }
    // Where the spectrum dock reads the SDR receiver (main_frame_band.cpp): its state
    // and tuning, and its spectrum (null while it is stopped).
    void SetSdrSource(std::function<SdrInput::Status()> status,
                      std::function<std::shared_ptr<const BandTap>()> spectrum);
    // A click on the spectrum: the frequency becomes a channel in the first free slot, and
    // the settings are saved and applied.
    void AddSdrChannel(double hz);

    // What the status bar's input pane names (main_frame_signal.cpp); by default the
    // receivers switched on in the settings, the sound card by its number.
    void SetInputFacts(std::function<InputFacts()> facts);
    void UpdateInputPane();
    // Whether the level bar shows `channel` clipping (clipped samples in the last second).
    bool LevelClipping(int channel) const { return clipHold_[channel] > 0; }

    // First activation: the tool bars' state, then the stored placement and show state; into
    // the tray when it was stored minimised with "Hide Window" on.
    void ActivateFirstTime();
    // The placement as it stands now, and written to the store (done at close).
    WindowPlacement CurrentPlacement() const;
    void SavePlacement();

    void HideToTray();
    void RestoreFromTray();  // command 1308
    bool InTray() const { return inTray_; }
    bool HideWhenMinimized() const { return hideWhenMinimized_; }
    bool AlwaysOnTop() const { return alwaysOnTop_; }
    bool LevelVisible() const { return levelVisible_; }
    // Whether tray icons can be shown (replaceable by tests).
    std::function<bool()> trayAvailable;

    void SetTrayTip(const QString& text);

    // Opens a list file (asking 130 when the list is not empty); false when it failed.
    bool OpenList(const QString& path);
    // Saves to `path`; false (after a message) when it failed.
    bool SaveList(const QString& path);
    // Asks whether to save a modified list; false = cancelled.
    bool SaveModified();
    // The end of a session (signal, logout): no question; a modified list is saved to its
    // file, or, unnamed, to a new file in the data folder. Returns the path written, or
    // empty when nothing needed saving or the save failed.
    QString SaveForSessionEnd();
    // Closes the window without asking (after SaveForSessionEnd).
    void CloseWithoutQuestion();

    // The shutdown of the window: placement and bars stored, tray icon removed, uptime timer
    // stopped, the view's shutdown. Runs once.
    void ShutDownWindow();

    QStringList RecentFiles() const { return recent_; }

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void InstallCommands();
    void BuildMenus();
    void BuildToolBars();
    void ConnectDocument();
    void UpdateTitle();
    void AddRecent(const QString& path);
    void RebuildRecentMenu();
    void ToggleBar(QToolBar* bar);
    // The signal view dock, hidden until shown by its command or the stored state.
    void BuildSignalView();
    // The spectrum dock, hidden for other sources.
    void BuildSpectrumView();
    void RefreshSpectrum();
    void RestoreSpectrumShown(QSettings& store);
    void SaveSpectrumShown(QSettings& store) const;
    // The level bar's values, red while the channel clips.
    void ShowLevels(int left, int right);
    void SetAlwaysOnTop(bool on);
    void ShowError(const QString& text);
    // The window manager's frame around the client area (none before it is known).
    QMargins FrameMargins() const;
    // Places the window so that its whole rectangle, frame included, is `whole`.
    void PlaceWhole(const QRect& whole);

    CTamsaDoc& doc_;
    CommandTable& commands_;
    std::function<std::unique_ptr<QSettings>()> store_;
    CTamsaView* view_;
    CMyStatusBar* statusBar_;
    QToolBar* toolBar_ = nullptr;
    QToolBar* levelBar_ = nullptr;
    QProgressBar* level_[2] = {nullptr, nullptr};
    CSignalView* signalView_ = nullptr;
    QDockWidget* spectrumDock_ = nullptr;
    BandView* spectrumView_ = nullptr;
    QTimer* spectrumTimer_ = nullptr;
    std::function<SdrInput::Status()> sdrStatus_;
    std::function<std::shared_ptr<const BandTap>()> sdrSpectrum_;
    std::shared_ptr<const BandTap> spectrumTapSeen_;
    uint64_t spectrumSequence_ = 0;
    std::vector<float> spectrumLine_;
    std::function<InputFacts()> inputFacts_;
    uint64_t clippedSeen_[2] = {0, 0};
    int clipHold_[2] = {0, 0};  // level ticks the clipping mark stays
    QMenu* fileMenu_ = nullptr;
    QAction* recentAnchor_ = nullptr;
    QList<QAction*> recentActions_;
    QStringList recent_;
    QPointer<QSystemTrayIcon> tray_;
    QString trayTip_;
    QRect pendingWhole_;  // placement waiting for the window manager's frame
    bool firstActivation_ = true;
    bool hideWhenMinimized_ = false;
    bool inTray_ = false;
    bool alwaysOnTop_ = false;
    bool levelVisible_ = true;
    bool closingWithoutQuestion_ = false;
    bool shutDown_ = false;
};

}  // namespace varlo
