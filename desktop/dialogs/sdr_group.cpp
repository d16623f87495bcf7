// SDR receiver group of the Hardware page.
#include "sdr_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "data_exchange.h"
#include "msg.h"
#include "page_widgets.h"
#include "qt_texts.h"
#include "sdr_setup.h"
#include "sdr_units.h"

namespace varlo {
namespace {

// Every text of this group is looked up under this dialog number in the resource table.
constexpr int kDialog = 140;
enum Column { kColOn, kColFrequency, kColLabel };

// Returns this group's text for `key` from the dialog resource table.
QString Text(const char* key) {
    return res::TrDialog(kDialog, key);
}

}  // namespace

// Builds every control, arranges them and connects their signals. `context` is stored by value, so
// its callbacks stay usable for the group's whole life.
SdrGroup::SdrGroup(const SheetContext& context, QWidget* parent)
    : QGroupBox(parent), context_(context) {
    usesdr_ = new QCheckBox(Text("sdr.use"), this);
    auto* form = new QFormLayout;
    form->addRow(usesdr_);

    device_ = new QComboBox(this);
    // The combo is editable and never inserts what is typed, so a typed argument string stays free
    // text and the list holds only enumerated devices.
    device_->setEditable(true);
    device_->setInsertPolicy(QComboBox::NoInsert);
    device_->setMinimumContentsLength(18);
    refresh_ = new QPushButton(Text("sdr.refresh"), this);
    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(device_, 1);
    deviceRow->addWidget(refresh_);
    form->addRow(BuddyLabel(kDialog, "sdr.device", device_, this), deviceRow);

    rate_ = new QLineEdit(this);
    NumberWidth(rate_, 10);
    form->addRow(BuddyLabel(kDialog, "sdr.rate", rate_, this), rate_);
    center_ = new QLineEdit(this);
    center_->setPlaceholderText(Text("sdr.center.auto"));
    form->addRow(BuddyLabel(kDialog, "sdr.center", center_, this), center_);

    gainAuto_ = new QCheckBox(Text("sdr.gainauto"), this);
    gain_ = new QSpinBox(this);
    gain_->setRange(0, 100);
    gain_->setSuffix(QStringLiteral(" dB"));
    auto* gainRow = new QHBoxLayout;
    gainRow->addWidget(gain_);
    gainRow->addWidget(gainAuto_, 1);
    form->addRow(BuddyLabel(kDialog, "sdr.gain", gain_, this), gainRow);

    ppm_ = new QLineEdit(this);
    NumberWidth(ppm_, 7);
    takePpm_ = new QPushButton(Text("sdr.takeppm"), this);
    auto* ppmRow = new QHBoxLayout;
    ppmRow->addWidget(ppm_);
    ppmRow->addWidget(takePpm_);
    ppmRow->addStretch(1);
    form->addRow(BuddyLabel(kDialog, "sdr.ppm", ppm_, this), ppmRow);
    measured_ = new QLabel(this);
    form->addRow(measured_);
    afc_ = new QCheckBox(Text("sdr.afc"), this);
    form->addRow(afc_);
    biasTee_ = new QCheckBox(Text("sdr.biastee"), this);
    form->addRow(biasTee_);

    // Every row gets an item in each of the three columns here, so `item(r, col)` is never null in
    // DoDataExchange. The On items are checkable but not editable; frequency and label items keep
    // the default editable flags.
    channels_ = new QTableWidget(SdrValues::kChannels, 3, this);
    channels_->setHorizontalHeaderLabels(
        {Text("sdr.col.on"), Text("sdr.col.frequency"), Text("sdr.col.label")});
    channels_->verticalHeader()->setVisible(true);
    channels_->horizontalHeader()->setStretchLastSection(true);
    channels_->horizontalHeader()->setSectionResizeMode(kColOn, QHeaderView::ResizeToContents);
    channels_->setColumnWidth(kColFrequency, 110);
    for (int r = 0; r < SdrValues::kChannels; ++r) {
        auto* on = new QTableWidgetItem;
        on->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        on->setCheckState(Qt::Checked);
        channels_->setItem(r, kColOn, on);
        channels_->setItem(r, kColFrequency, new QTableWidgetItem);
        channels_->setItem(r, kColLabel, new QTableWidgetItem);
    }
    // Each row is one line of text plus 6 pixels. The minimum height is the header plus all
    // kChannels rows plus 4, so every channel shows without scrolling.
    channels_->verticalHeader()->setDefaultSectionSize(channels_->fontMetrics().height() + 6);
    channels_->setMinimumHeight(
        channels_->horizontalHeader()->sizeHint().height() +
        SdrValues::kChannels * channels_->verticalHeader()->defaultSectionSize() + 4);
    auto* channelsLabel = new QLabel(Text("sdr.channels"), this);
    channelsLabel->setBuddy(channels_);

    // The device's settings beside its channels.
    auto* table = new QVBoxLayout;
    table->addWidget(channelsLabel);
    table->addWidget(channels_, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(table, 1);

    connect(refresh_, &QPushButton::clicked, this, &SdrGroup::RefreshDevices);
    // The measured ppm is copied into the field only when the callback exists and reports a
    // measurement. Otherwise the typed value stays as it is.
    connect(takePpm_, &QPushButton::clicked, this, [this] {
        double ppm = 0;
        double hz = 0;
        if (context_.sdrMeasuredError && context_.sdrMeasuredError(ppm, hz))
            ppm_->setText(QString::fromStdString(PpmText(ppm)));
    });
    // The manual gain spin box is disabled while automatic gain is ticked.
    connect(gainAuto_, &QCheckBox::toggled, gain_, [this](bool on) { gain_->setEnabled(!on); });
    // Any change in a box, field, the device, the gain or a table cell emits `changed`.
    for (QCheckBox* box : {usesdr_, gainAuto_, biasTee_, afc_})
        connect(box, &QCheckBox::toggled, this, &SdrGroup::changed);
    for (QLineEdit* edit : {rate_, center_, ppm_})
        connect(edit, &QLineEdit::textChanged, this, &SdrGroup::changed);
    connect(device_, &QComboBox::currentTextChanged, this, &SdrGroup::changed);
    connect(gain_, &QSpinBox::valueChanged, this, &SdrGroup::changed);
    connect(channels_, &QTableWidget::itemChanged, this, &SdrGroup::changed);
    // Fills the measured label and enables or disables the take-over button before the group is
    // first loaded.
    ShowMeasured();
}

// Asks the callback for the measurement, which also decides whether "take measured" can be
// pressed. ppm is shown signed with one decimal and Hz signed with none. For example, ppm 2.34 and
// hz -1520.4 show as "+2.3" and "-1520".
void SdrGroup::ShowMeasured() {
    double ppm = 0;
    double hz = 0;
    const bool known = context_.sdrMeasuredError && context_.sdrMeasuredError(ppm, hz);
    takePpm_->setEnabled(known);
    measured_->setText(known ? Text("sdr.measured")
                                   .arg(QString::asprintf("%+.1f", ppm))
                                   .arg(QString::asprintf("%+.0f", hz))
                             : Text("sdr.notmeasured"));
}

// Each entry shows "args  (name)" and carries the bare argument string as item data. The typed
// text is saved before `clear()` and put back afterwards, so refreshing never loses the user's
// entry. Without the callback, the list is simply emptied.
void SdrGroup::RefreshDevices() {
    const QString typed = device_->currentText();
    device_->clear();
    if (context_.sdrDevices) {
        for (const auto& [args, name] : context_.sdrDevices())
            device_->addItem(QStringLiteral("%1  (%2)")
                                 .arg(QString::fromStdString(args), QString::fromStdString(name)),
                             QString::fromStdString(args));
    }
    device_->setEditText(typed);
}

// Load path: the controls take the settings and true is returned. Save path: the values are
// collected into a copy and checked, and the first refused field returns Refuse's result.
bool SdrGroup::DoDataExchange(SdrValues& v, bool save) {
    if (!save) {
        PutCheck(usesdr_, v.usesdr);
        device_->setEditText(QString::fromStdString(v.device));
        rate_->setText(QString::fromStdString(v.rate));
        center_->setText(QString::fromStdString(v.center));
        PutCheck(gainAuto_, v.gainauto);
        gain_->setValue(v.gain);
        // The gain box's enabled state is set from the stored value directly, because `toggled`
        // only fires when the check state actually changes.
        gain_->setEnabled(v.gainauto == 0);
        ppm_->setText(QString::fromStdString(v.ppm));
        PutCheck(biasTee_, v.biastee);
        PutCheck(afc_, v.afc);
        for (int r = 0; r < SdrValues::kChannels; ++r) {
            const SdrChannelValues& c = v.ch[r];
            channels_->item(r, kColOn)->setCheckState(c.on != 0 ? Qt::Checked : Qt::Unchecked);
            channels_->item(r, kColFrequency)->setText(QString::fromStdString(c.freq));
            // Labels are stored as Latin-1 bytes and are read back the same way.
            channels_->item(r, kColLabel)->setText(QString::fromLatin1(c.label.c_str()));
        }
        ShowMeasured();
        return true;
    }
    // All changes go to `out`, and `v` is assigned only after every check has passed. A refused
    // value therefore leaves the caller's settings untouched.
    SdrValues out = v;
    // A device picked from the list stands for its argument string.
    const int picked = device_->findText(device_->currentText());
    out.device = (picked >= 0 ? device_->itemData(picked).toString() : device_->currentText())
                     .trimmed()
                     .toStdString();
    out.usesdr = TakeCheck(usesdr_);
    out.rate = rate_->text().trimmed().toStdString();
    out.center = center_->text().trimmed().toStdString();
    out.gainauto = TakeCheck(gainAuto_);
    out.gain = gain_->value();
    out.ppm = ppm_->text().trimmed().toStdString();
    out.biastee = TakeCheck(biasTee_);
    out.afc = TakeCheck(afc_);
    // `hz` is only scratch for the parse. Only whether each value parses matters here.
    double hz = 0;
    // The rate is always parsed, whereas the centre and channel frequencies are checked only when
    // not empty.
    if (!ParseFrequency(out.rate, hz))
        return Refuse(rate_, Text("sdr.badrate"));
    if (!out.center.empty() && !ParseFrequency(out.center, hz))
        return Refuse(center_, Text("sdr.badfrequency"));
    // Rows are checked in order and the first bad row stops the save. Its offending cell is made
    // current before the refusal, so the user lands on it.
    for (int r = 0; r < SdrValues::kChannels; ++r) {
        SdrChannelValues& c = out.ch[r];
        c.on = channels_->item(r, kColOn)->checkState() == Qt::Checked ? 1 : 0;
        c.freq = channels_->item(r, kColFrequency)->text().trimmed().toStdString();
        const QString label = channels_->item(r, kColLabel)->text().trimmed();
        c.label = label.toLatin1().toStdString();
        if (!c.freq.empty() && !ParseFrequency(c.freq, hz)) {
            channels_->setCurrentCell(r, kColFrequency);
            return Refuse(channels_, Text("sdr.badfrequency"));
        }
        // A label passes only if its Latin-1 and UTF-8 bytes are equal, which holds only for
        // ASCII. For example, "Feuer" passes, but "Übung" fails because Ü is one byte in Latin-1
        // and two in UTF-8. The label must then also satisfy IsValidSourceLabel.
        if (!label.isEmpty() &&
            (label.toLatin1() != label.toUtf8() || !IsValidSourceLabel(c.label))) {
            channels_->setCurrentCell(r, kColLabel);
            return Refuse(channels_, Text("sdr.badlabel"));
        }
    }
    // Switched on, the whole set-up must be one the receiver can use.
    if (out.usesdr != 0) {
        SdrSetup setup;
        std::string error;
        if (!MakeSdrSetup(out, setup, error))
            return Refuse(channels_, Text("sdr.unusable").arg(QString::fromStdString(error)));
    }
    v = out;
    return true;
}

}  // namespace varlo
