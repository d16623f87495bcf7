// The main window's parts fed by the decoder health: the signal view dock, the level bar's
// clipping mark and the status bar's input pane.
#include <QApplication>
#include <QPalette>
#include <QProgressBar>
#include <algorithm>

#include "command_table.h"
#include "engine.h"
#include "main_frame.h"
#include "my_status_bar.h"
#include "qt_texts.h"
#include "signal_view.h"
#include "tamsa_doc.h"

namespace varlo {
namespace {

// Level ticks (100 ms) the clipping mark stays after the last clipped sample.
constexpr int kClipHoldTicks = 10;

}  // namespace

void CMainFrame::BuildSignalView() {
    // The callback builds the DiagnosisSettings from the engine and the hardware settings each
    // time it is called.
    signalView_ = new CSignalView(
        doc_.Engine(),
        [this] {
            const CEngine& e = doc_.Engine();
            DiagnosisSettings s;
            s.rateMask = e.rateMask;
            s.customSyncWord = e.syncword != kDefaultSyncWord;
            const HardwareValues& h = doc_.Holders().hardware;
            // The source is serial only when the sound card is off and the COM port is on. Every
            // other combination counts as the sound card, including both off.
            s.source =
                h.usesndcrd == 0 && h.usecom != 0 ? SourceKind::kSerial : SourceKind::kSoundCard;
            return s;
        },
        this);
    addDockWidget(Qt::BottomDockWidgetArea, signalView_);
    signalView_->hide();
    commands_.Set({res::kCmdSignalView,
                   [this] { signalView_->setVisible(!signalView_->isVisibleTo(this)); },
                   [this] { return signalView_->isVisibleTo(this); },
                   {},
                   {}});

    // This is the default. SetInputFacts replaces it.
    inputFacts_ = [this] {
        const HardwareValues& h = doc_.Holders().hardware;
        InputFacts f;
        f.soundCard = h.usesndcrd != 0;
        f.deviceName = QString::number(h.cardnum);
        f.twoChannels = h.channels != 0;
        f.serial = h.usecom != 0;
        f.serialDevice = SerialDeviceName(h.comdevice, h.port);
        f.serialLost = doc_.SerialPortLost();
        return f;
    };
    statusBar_->InputPane()->setToolTip(res::Tr(res::kStrInputClickTip));
    statusBar_->InputPane()->setCursor(Qt::PointingHandCursor);
    connect(statusBar_, &CMyStatusBar::inputClicked, this,
            [this] { commands_.Send(res::kCmdInputSettings); });
}

void CMainFrame::SetInputFacts(std::function<InputFacts()> facts) {
    inputFacts_ = std::move(facts);
    UpdateInputPane();
}

void CMainFrame::UpdateInputPane() {
    statusBar_->SetInputText(InputText(inputFacts_()));
}

void CMainFrame::ShowLevels(int left, int right) {
    // While the bar is hidden, clippedSeen_ is not updated, so the first tick after showing it
    // again treats any clipping since then as fresh.
    if (!levelVisible_)
        return;
    // Clipped samples since the last tick, from the health counters.
    HealthSnapshot s;
    doc_.Engine().TakeHealthSnapshot(s);
    const int values[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        const uint64_t clipped = s.level[c].clipped;
        // clipped is a running total. A rise since the last tick restarts the hold at 10;
        // otherwise the hold counts down. After one clip, the bar stays red for 10 ticks and
        // clears on the tenth tick after it.
        const bool fresh = clipped > clippedSeen_[c];
        clippedSeen_[c] = clipped;
        const bool was = clipHold_[c] > 0;
        clipHold_[c] = fresh ? kClipHoldTicks : std::max(0, clipHold_[c] - 1);
        const bool now = clipHold_[c] > 0;
        QProgressBar* bar = level_[c];
        // The palette and the tooltip are changed only when the clipping state flips.
        if (now != was) {
            QPalette p = bar->palette();
            p.setColor(
                QPalette::Highlight,
                now ? QColor(220, 40, 30) : QApplication::palette().color(QPalette::Highlight));
            bar->setPalette(p);
            bar->setToolTip(
                now ? res::Tr(res::kStrClipping)
                    : res::TrToolTip(c == 0 ? res::kCmdLevelLeft : res::kCmdLevelRight));
        }
        // Values are clamped to the bar's 0 to 32767 range.
        bar->setValue(std::clamp(values[c], 0, 32767));
    }
}

}  // namespace varlo
