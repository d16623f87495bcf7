// The main window's spectrum and waterfall of the SDR receiver's tuned band: a dock fed a
// few times a second from the SDR input's spectrum, with each channel marked and its carrier
// offset shown; a click on a signal adds a channel at its frequency.
#include <QDockWidget>
#include <QSettings>
#include <QTimer>

#include "band_tap.h"
#include "band_view.h"
#include "command_table.h"
#include "main_frame.h"
#include "my_status_bar.h"
#include "qt_texts.h"
#include "sdr_units.h"
#include "tamsa_doc.h"

namespace varlo {
namespace {

constexpr int kRefreshMs = 100;
const char* const kSpectrumKey = "Bars/Spectrum";

}  // namespace

void CMainFrame::BuildSpectrumView() {
    spectrumDock_ = new QDockWidget(res::Tr(res::kStrSpectrumTitle), this);
    spectrumDock_->setObjectName(QStringLiteral("spectrumView"));
    spectrumView_ = new BandView(spectrumDock_);
    spectrumView_->setMinimumHeight(160);
    spectrumDock_->setWidget(spectrumView_);
    addDockWidget(Qt::BottomDockWidgetArea, spectrumDock_);
    spectrumDock_->hide();
    commands_.Set({res::kCmdSpectrumView,
                   [this] { spectrumDock_->setVisible(!spectrumDock_->isVisibleTo(this)); },
                   [this] { return spectrumDock_->isVisibleTo(this); },
                   {},
                   {}});
    spectrumTimer_ = new QTimer(this);
    spectrumTimer_->setInterval(kRefreshMs);
    connect(spectrumTimer_, &QTimer::timeout, this, &CMainFrame::RefreshSpectrum);
    // Nothing is drawn or read while the dock is hidden.
    connect(spectrumDock_, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            spectrumTimer_->start();
        else
            spectrumTimer_->stop();
    });
    connect(spectrumView_, &BandView::addChannelRequested, this, &CMainFrame::AddSdrChannel);
}

void CMainFrame::SetSdrSource(std::function<SdrInput::Status()> status,
                              std::function<std::shared_ptr<const BandTap>()> spectrum) {
    sdrStatus_ = std::move(status);
    sdrSpectrum_ = std::move(spectrum);
}

void CMainFrame::RestoreSpectrumShown(QSettings& store) {
    // Shown at the first start with an SDR receiver, then as the user left it.
    const QVariant stored = store.value(QLatin1String(kSpectrumKey));
    const bool shown = stored.isValid() ? stored.toBool() : doc_.Holders().sdr.usesdr != 0;
    spectrumDock_->setVisible(shown);
}

void CMainFrame::SaveSpectrumShown(QSettings& store) const {
    store.setValue(QLatin1String(kSpectrumKey), spectrumDock_->isVisibleTo(this));
}

void CMainFrame::RefreshSpectrum() {
    if (!sdrStatus_ || !sdrSpectrum_)
        return;
    const SdrInput::Status status = sdrStatus_();
    const std::shared_ptr<const BandTap> tap = sdrSpectrum_();
    // The band as the tuner's error puts it, so that signals stand at their true frequency.
    spectrumView_->SetBand(status.center + status.error.hz, status.rate);
    std::vector<BandView::ChannelMark> marks;
    for (size_t c = 0; c < status.frequencies.size(); ++c) {
        const bool carrier = c < status.carriers.size() && status.carriers[c];
        marks.push_back(
            {status.frequencies[c],
             QString::fromStdString(c < status.labels.size() ? status.labels[c] : std::string()),
             c < status.offsets.size() ? status.offsets[c] : 0.0, true, carrier});
    }
    spectrumView_->SetChannels(marks);
    if (!tap)
        return;
    if (tap != spectrumTapSeen_) {
        spectrumTapSeen_ = tap;
        spectrumSequence_ = 0;
        spectrumLine_.assign(tap->Bins(), BandTap::kFloorDb);
    }
    if (tap->Read(spectrumLine_.data(), spectrumSequence_))
        spectrumView_->AddLine(spectrumLine_.data(), spectrumLine_.size());
}

void CMainFrame::AddSdrChannel(double hz) {
    SdrValues& v = doc_.Holders().sdr;
    const std::string text = FrequencyLabel(hz) + "M";
    int free = -1;
    for (int i = 0; i < SdrValues::kChannels; ++i) {
        double known = 0;
        if (ParseFrequency(v.ch[i].freq, known) && std::abs(known - hz) < 1.0)
            return;  // already a channel
        if (free < 0 && v.ch[i].freq.empty())
            free = i;
    }
    if (free < 0) {
        statusBar_->showMessage(res::TrDialog(140, "sdr.full"), 5000);
        return;
    }
    v.ch[free] = SdrChannelValues{text, std::string(), 1};
    statusBar_->showMessage(
        res::TrDialog(140, "sdr.added").arg(QString::fromStdString(FrequencyText(hz))), 5000);
    // Saved and applied as the Hardware page's OK does: the input restarts with the channel.
    doc_.OnCommand(kIdApplySettings);
}

}  // namespace varlo
