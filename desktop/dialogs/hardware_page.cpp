// Hardware page.
#include "hardware_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "data_exchange.h"
#include "page_widgets.h"
#include "qt_texts.h"
#include "sdr_group.h"
#include "tamsa_doc.h"

namespace varlo {

namespace {
// Key of this page's texts for the res::TrDialog and res::TrList lookups.
constexpr int kDialog = 140;
// Largest number of capture device names offered in the sound card list.
constexpr int kMaxDevices = 8;
}  // namespace

CHardware::CHardware(const SheetContext& context, QWidget* parent)
    // "Hardware && Co.": a tab shows the doubled ampersand as one.
    : CPropertyPage(res::TrDialog(kDialog, "caption"), parent), context_(context) {
    // Serial port group, headed by its enable box.
    usecom_ = new QCheckBox(res::TrDialog(kDialog, "1026"), this);
    auto* comGroup = new QGroupBox(this);
    auto* comForm = new QFormLayout(comGroup);
    comForm->addRow(usecom_);
    port_ = new QComboBox(comGroup);
    port_->addItems(res::TrList(kDialog, 1000));
    comForm->addRow(BuddyLabel(kDialog, "label.port", port_, comGroup), port_);
    irq_ = new QComboBox(comGroup);
    irq_->addItems(res::TrList(kDialog, 1001));
    comForm->addRow(BuddyLabel(kDialog, "label.irq", irq_, comGroup), irq_);
    device_ = new QComboBox(comGroup);
    // Editable so that a path missing from the list can be typed; NoInsert keeps typed text out of
    // the list, and DoDataExchange stores the trimmed text.
    device_->setEditable(true);
    device_->setInsertPolicy(QComboBox::NoInsert);
    device_->setMinimumContentsLength(14);
    comForm->addRow(BuddyLabel(kDialog, "label.device", device_, comGroup), device_);
    rxline_ = new QComboBox(comGroup);
    rxline_->addItems(res::TrList(kDialog, 1022));
    comForm->addRow(BuddyLabel(kDialog, "label.rxdata", rxline_, comGroup), rxline_);
    debug_ = new QCheckBox(res::TrDialog(kDialog, "1020"), comGroup);
    comForm->addRow(debug_);

    // Sound card group.
    usesndcrd_ = new QCheckBox(res::TrDialog(kDialog, "1025"), this);
    auto* sndGroup = new QGroupBox(this);
    auto* sndForm = new QFormLayout(sndGroup);
    sndForm->addRow(usesndcrd_);
    card_ = new QComboBox(sndGroup);
    card_->setMinimumContentsLength(18);
    card_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    NameAfter(card_, res::TrDialog(kDialog, "1025"));
    sndForm->addRow(card_);
    channels_ = new QComboBox(sndGroup);
    channels_->addItems(res::TrList(kDialog, 1032));
    sndForm->addRow(BuddyLabel(kDialog, "label.channels", channels_, sndGroup), channels_);
    firflt_ = new QCheckBox(res::TrDialog(kDialog, "1027"), sndGroup);
    sndForm->addRow(firflt_);

    // Decoding options.
    auto* optGroup = new QGroupBox(res::TrDialog(kDialog, "group.options"), this);
    auto* optForm = new QFormLayout(optGroup);
    syncword_ = new QLineEdit(optGroup);
    optForm->addRow(BuddyLabel(kDialog, "label.syncword", syncword_, optGroup), syncword_);
    optForm->addRow(new QLabel(res::TrDialog(kDialog, "label.syncdefault"), optGroup));
    errcor_ = new QCheckBox(res::TrDialog(kDialog, "1028"), optGroup);
    optForm->addRow(errcor_);

    // The SDR group gets the same context and exchanges its own holder when DoDataExchange calls
    // it.
    sdr_ = new SdrGroup(context_, this);

    auto* grid = new QGridLayout(this);
    // The serial group spans two rows beside the sound card and options groups, the SDR group runs
    // across both columns, and row 3 takes the spare height so everything stays at the top.
    grid->addWidget(comGroup, 0, 0, 2, 1);
    grid->addWidget(sndGroup, 0, 1);
    grid->addWidget(optGroup, 1, 1);
    grid->addWidget(sdr_, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);

    // Every control marks the page changed.
    for (QComboBox* box : {port_, irq_, card_, rxline_, channels_})
        connect(box, &QComboBox::currentIndexChanged, this, &CHardware::Changed);
    // The device box uses the text signal, since typing a path changes the text without changing
    // the index.
    connect(device_, &QComboBox::currentTextChanged, this, &CHardware::Changed);
    for (QCheckBox* box : {usecom_, usesndcrd_, debug_, errcor_, firflt_})
        connect(box, &QCheckBox::toggled, this, &CHardware::Changed);
    connect(syncword_, &QLineEdit::textChanged, this, &CHardware::Changed);
    connect(sdr_, &SdrGroup::changed, this, &CHardware::Changed);

    // What the machine has: without the driver the serial path cannot be switched on, without
    // a capture device the sound card cannot.
    const bool driver = context_.driverOpen && context_.driverOpen();
    usecom_->setEnabled(driver);
    const std::vector<std::string> names =
        context_.deviceNames ? context_.deviceNames() : std::vector<std::string>{};
    // The box depends only on the first name: {"", "X"} leaves it disabled.
    usesndcrd_->setEnabled(!names.empty() && !names.front().empty());
    // Listing stops at the first empty name or after kMaxDevices names, so a card's index equals
    // its position in names.
    for (size_t i = 0; i < names.size() && i < kMaxDevices && !names[i].empty(); ++i)
        card_->addItem(QString::fromStdString(names[i]));
    // Without a serialPorts function the list stays empty and a path can only be typed.
    if (context_.serialPorts) {
        for (const std::string& path : context_.serialPorts())
            device_->addItem(QString::fromStdString(path));
    }
}

// Loading fills the controls from the hardware holder and returns the SDR group's result. The
// lists were filled in the constructor, so a stored index can select an item.
bool CHardware::DoDataExchange(bool save) {
    HardwareValues& h = context_.doc->Holders().hardware;
    if (!save) {
        PutIndex(irq_, h.irq);
        PutIndex(port_, h.port);
        syncword_->setText(QString::fromStdString(h.syncwordText));
        PutIndex(card_, h.cardnum);
        PutCheck(usesndcrd_, h.usesndcrd);
        PutCheck(usecom_, h.usecom);
        PutIndex(rxline_, h.rxline);
        PutCheck(debug_, h.debug);
        PutCheck(errcor_, h.errcor);
        PutCheck(firflt_, h.firflt);
        PutIndex(channels_, h.channels);
        device_->setEditText(QString::fromStdString(h.comdevice));
        return sdr_->DoDataExchange(context_.doc->Holders().sdr, false);
    }
    // The sync word is checked first and the SDR group saves next; the hardware holder is written
    // only when both succeed, so a rejected sync word leaves the hardware and SDR settings as they
    // were.
    std::string text;
    if (!TakeText(syncword_, text, TextKind::kUtf8, kMaxSyncWordChars))
        return false;
    if (!sdr_->DoDataExchange(context_.doc->Holders().sdr, true))
        return false;
    h.irq = TakeIndex(irq_);
    h.port = TakeIndex(port_);
    h.syncwordText = text;
    h.cardnum = TakeIndex(card_);
    h.usesndcrd = TakeCheck(usesndcrd_);
    h.usecom = TakeCheck(usecom_);
    h.rxline = TakeIndex(rxline_);
    h.debug = TakeCheck(debug_);
    h.errcor = TakeCheck(errcor_);
    h.firflt = TakeCheck(firflt_);
    h.channels = TakeIndex(channels_);
    // Spaces around a typed path are dropped before it is stored.
    h.comdevice = device_->currentText().trimmed().toStdString();
    return true;
}

// Sends the apply command when a sink is set and returns true either way.
bool CHardware::OnApply() {
    if (context_.sendCommand)
        context_.sendCommand(kIdApplySettings);
    return true;
}

}  // namespace varlo
