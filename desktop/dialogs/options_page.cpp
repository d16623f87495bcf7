// Options page.
#include "options_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "data_exchange.h"
#include "page_widgets.h"
#include "password_hash.h"
#include "prompter.h"
#include "qt_texts.h"
#include "settings_store.h"
#include "spin_edit.h"
#include "tamsa_doc.h"

namespace varlo {

namespace {
constexpr int kDialog = 106;
}

COptions::COptions(const SheetContext& context, QWidget* parent)
    : CPropertyPage(res::TrDialog(kDialog, "caption"), parent), context_(context) {
    auto* repeatGroup = new QGroupBox(res::TrDialog(kDialog, "group.repeated"), this);
    auto* repeatGrid = new QGridLayout(repeatGroup);
    eliminate_ = new QComboBox(repeatGroup);
    eliminate_->addItems(res::TrList(kDialog, 1062));
    auto* eliminateLabel = BuddyLabel(kDialog, "label.eliminate", eliminate_, repeatGroup);
    timespan_ = new CSpinEdit(repeatGroup);
    // The arrows' range is left wide; any whole number typed is taken.
    timespan_->SetRange(0, 1000000);
    NumberWidth(timespan_, 7);
    auto* timespanLabel = BuddyLabel(kDialog, "label.timespan", timespan_, repeatGroup);
    repeatGrid->addWidget(eliminateLabel, 0, 0);
    repeatGrid->addWidget(eliminate_, 0, 1, 1, 3);
    repeatGrid->addWidget(timespanLabel, 1, 0);
    repeatGrid->addWidget(timespan_, 1, 1);
    // Only column 3 stretches. The combo box spans columns 1 to 3 and fills the width, while the
    // number field keeps its fixed width in column 1 with the unit label next to it.
    repeatGrid->addWidget(new QLabel(res::TrDialog(kDialog, "label.seconds"), repeatGroup), 1, 2);
    repeatGrid->setColumnStretch(3, 1);

    jump_ = new QCheckBox(res::TrDialog(kDialog, "1063"), this);

    enable_ = new QCheckBox(res::TrDialog(kDialog, "1068"), this);
    port_ = new QLineEdit(this);
    DigitsOnly(port_);
    NumberWidth(port_, 5);
    // The port field has no label of its own, so screen readers get the checkbox's text without
    // its mnemonic.
    NameAfter(port_, res::TrDialog(kDialog, "1068"));
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(enable_);
    portRow->addWidget(port_);
    portRow->addStretch(1);

    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    auto* passwordLabel = BuddyLabel(kDialog, "label.password", password_, this);
    clear_ = new QPushButton(res::TrDialog(kDialog, "password.clear"), this);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(password_, 1);
    passwordRow->addWidget(clear_);
    warning_ = new QLabel(res::TrDialog(kDialog, "password.openwarning"), this);
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color: #a00000"));

    auto* left = new QVBoxLayout;
    left->addWidget(repeatGroup);
    left->addWidget(jump_);
    left->addLayout(portRow);
    left->addWidget(passwordLabel);
    left->addLayout(passwordRow);
    left->addWidget(warning_);
    left->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(BuildMqttGroup(), 1);

    connect(eliminate_, &QComboBox::currentIndexChanged, this, &COptions::Changed);
    connect(timespan_, &CSpinEdit::textEdited, this, &COptions::Changed);
    connect(jump_, &QCheckBox::toggled, this, &COptions::Changed);
    // The warning depends on the checkbox as well as the password, so toggling it re-evaluates the
    // warning.
    connect(enable_, &QCheckBox::toggled, this, [this] {
        Changed();
        UpdateWarning();
    });
    connect(port_, &QLineEdit::textChanged, this, &COptions::Changed);
    // textEdited fires only for user typing, not for setText. Erasing typed text back to empty
    // leaves the state at kTyped; PasswordEmptyAfter then falls back to the stored password, just
    // as for kUntouched.
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        Changed();
        if (!text.isEmpty())
            SetPasswordState(PasswordEdit::kTyped);
    });
    // SetPasswordState also switches the placeholder to the empty-password text and refreshes the
    // warning.
    connect(clear_, &QPushButton::clicked, this, [this] {
        Changed();
        password_->clear();
        SetPasswordState(PasswordEdit::kCleared);
    });
}

QWidget* COptions::BuildMqttGroup() {
    auto* group = new QGroupBox(res::TrDialog(kDialog, "group.mqtt"), this);
    auto* grid = new QGridLayout(group);
    int row = 0;
    // The lambda puts a buddy label in column 0 and the field in the current row, then advances
    // row, which it captures by reference. The field spans columns 1 and 2 unless a chooser button
    // takes column 2.
    auto edit = [&](const char* key, QLineEdit*& field, bool chooser = false) {
        field = new QLineEdit(group);
        auto* label = BuddyLabel(kDialog, key, field, group);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1, 1, chooser ? 1 : 2);
        connect(field, &QLineEdit::textChanged, this, &COptions::Changed);
        if (chooser) {
            auto* choose = new QToolButton(group);
            choose->setText(res::TrDialog(kDialog, "mqtt.choose"));
            choose->setAccessibleName(label->text());
            grid->addWidget(choose, row, 2);
            // The open dialog starts from the field's current text. A cancelled dialog returns an
            // empty path, which leaves the field unchanged.
            connect(choose, &QToolButton::clicked, this, [this, field] {
                FileDialogRequest request;
                request.directory = field->text();
                const QString path = CurrentPrompter().OpenFile(this, request);
                if (!path.isEmpty())
                    field->setText(path);
            });
        }
        ++row;
    };
    mqtt_.enable = new QCheckBox(res::TrDialog(kDialog, "mqtt.enable"), group);
    grid->addWidget(mqtt_.enable, row++, 0, 1, 3);
    mqtt_.host = new QLineEdit(group);
    // The host field sits on its own full-width row under the checkbox and is named after it.
    NameAfter(mqtt_.host, mqtt_.enable->text());
    grid->addWidget(mqtt_.host, row++, 0, 1, 3);
    connect(mqtt_.host, &QLineEdit::textChanged, this, &COptions::Changed);
    edit("mqtt.port", mqtt_.port);
    DigitsOnly(mqtt_.port);
    mqtt_.tls = new QCheckBox(res::TrDialog(kDialog, "mqtt.tls"), group);
    grid->addWidget(mqtt_.tls, row++, 0, 1, 3);
    edit("mqtt.cafile", mqtt_.cafile, true);
    edit("mqtt.certfile", mqtt_.certfile, true);
    edit("mqtt.keyfile", mqtt_.keyfile, true);
    edit("mqtt.user", mqtt_.user);
    edit("mqtt.password", mqtt_.password);
    mqtt_.password->setEchoMode(QLineEdit::Password);
    mqtt_.clearPassword = new QPushButton(res::TrDialog(kDialog, "password.clear"), group);
    // edit() has already advanced row, so row - 1 is the password's row. The field is narrowed to
    // column 1 so that the clear button fits in column 2.
    grid->removeWidget(mqtt_.password);
    grid->addWidget(mqtt_.password, row - 1, 1);
    grid->addWidget(mqtt_.clearPassword, row - 1, 2);
    edit("mqtt.prefix", mqtt_.prefix);
    edit("mqtt.station", mqtt_.station);
    // Stretching the row after the last one keeps the rows packed at the top of the group.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    connect(mqtt_.enable, &QCheckBox::toggled, this, &COptions::Changed);
    connect(mqtt_.tls, &QCheckBox::toggled, this, &COptions::Changed);
    // Non-empty typing marks the field as typed. The change signal itself comes from the
    // textChanged connection made in edit().
    connect(mqtt_.password, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.isEmpty())
            SetMqttPasswordState(PasswordEdit::kTyped);
    });
    connect(mqtt_.clearPassword, &QPushButton::clicked, this, [this] {
        Changed();
        mqtt_.password->clear();
        SetMqttPasswordState(PasswordEdit::kCleared);
    });
    return group;
}

void COptions::SetMqttPasswordState(PasswordEdit state) {
    mqttPasswordEdit_ = state;
    mqtt_.password->setPlaceholderText(state == PasswordEdit::kCleared
                                           ? res::TrDialog(kDialog, "password.empty")
                                           : res::TrDialog(kDialog, "password.keep"));
}

// The caller has already validated the port. Host, prefix and station are trimmed; file paths and
// user are taken as typed.
void COptions::TakeMqtt(int port) {
    MqttValues& m = context_.doc->Holders().mqtt;
    m.enable = TakeCheck(mqtt_.enable);
    m.host = mqtt_.host->text().trimmed().toStdString();
    m.port = port;
    m.tls = TakeCheck(mqtt_.tls);
    m.cafile = mqtt_.cafile->text().toStdString();
    m.certfile = mqtt_.certfile->text().toStdString();
    m.keyfile = mqtt_.keyfile->text().toStdString();
    m.user = mqtt_.user->text().toStdString();
    // Typed, non-empty text replaces the stored password and Clear empties it; in both cases the
    // old value first goes through WipeSecret. Untouched, or typed and then erased, keeps the
    // stored value.
    if (mqttPasswordEdit_ == PasswordEdit::kTyped && !mqtt_.password->text().isEmpty()) {
        WipeSecret(m.password);
        m.password = mqtt_.password->text().toStdString();
    } else if (mqttPasswordEdit_ == PasswordEdit::kCleared) {
        WipeSecret(m.password);
        m.password.clear();
    }
    // Resetting to untouched stops a later take from reapplying the same edit, and shows the keep
    // placeholder again.
    if (mqttPasswordEdit_ != PasswordEdit::kUntouched) {
        mqtt_.password->clear();
        SetMqttPasswordState(PasswordEdit::kUntouched);
    }
    m.prefix = mqtt_.prefix->text().trimmed().toStdString();
    m.station = mqtt_.station->text().trimmed().toStdString();
}

void COptions::SetPasswordState(PasswordEdit state) {
    passwordEdit_ = state;
    password_->setPlaceholderText(state == PasswordEdit::kCleared
                                      ? res::TrDialog(kDialog, "password.empty")
                                      : res::TrDialog(kDialog, "password.keep"));
    UpdateWarning();
}

// kCleared gives true. kUntouched gives the stored state. kTyped gives false when there is text,
// otherwise the stored state. For example, with a stored hash and untouched, the result is false.
bool COptions::PasswordEmptyAfter() const {
    return passwordEdit_ == PasswordEdit::kCleared ||
           (passwordEdit_ == PasswordEdit::kUntouched && storedPasswordEmpty_) ||
           (passwordEdit_ == PasswordEdit::kTyped && password_->text().isEmpty() &&
            storedPasswordEmpty_);
}

void COptions::UpdateWarning() {
    // Remote access without a password is refused; the line says why before OK is pressed.
    warning_->setVisible(enable_->isChecked() && PasswordEmptyAfter());
}

bool COptions::DoDataExchange(bool save) {
    OptionsValues& o = context_.doc->Holders().options;
    if (!save) {
        PutIndex(eliminate_, o.eliminatecalls);
        timespan_->SetText(QString::number(o.eliminatecalls_timespan));
        PutCheck(jump_, o.jumptolistend);
        PutCheck(enable_, o.enabletcpip);
        PutInt(port_, o.tcpipport);
        // This must be set before SetPasswordState, because that calls UpdateWarning, which reads
        // it.
        storedPasswordEmpty_ = PasswordIsEmpty(o.password);
        // The field never shows the stored hash; it is cleared and marked untouched.
        password_->clear();
        SetPasswordState(PasswordEdit::kUntouched);
        const MqttValues& m = context_.doc->Holders().mqtt;
        PutCheck(mqtt_.enable, m.enable);
        mqtt_.host->setText(QString::fromStdString(m.host));
        PutInt(mqtt_.port, m.port);
        PutCheck(mqtt_.tls, m.tls);
        mqtt_.cafile->setText(QString::fromStdString(m.cafile));
        mqtt_.certfile->setText(QString::fromStdString(m.certfile));
        mqtt_.keyfile->setText(QString::fromStdString(m.keyfile));
        mqtt_.user->setText(QString::fromStdString(m.user));
        mqtt_.password->clear();
        SetMqttPasswordState(PasswordEdit::kUntouched);
        mqtt_.prefix->setText(QString::fromStdString(m.prefix));
        mqtt_.station->setText(QString::fromStdString(m.station));
        return true;
    }
    // Every number is checked before anything is taken, so a refusal changes nothing.
    int timespan = 0, port = 0, mqttPort = 0;
    // The timespan has no bounds, while both ports must lie in 0..kMaxPort. A failure returns
    // before o or the MQTT values are touched.
    if (!TakeInt(timespan_->Edit(), timespan) || !TakeInt(port_, port, 0, kMaxPort) ||
        !TakeInt(mqtt_.port, mqttPort, 0, kMaxPort)) {
        return false;
    }
    // For example, remote access enabled with the stored password empty and the field untouched is
    // refused here, and the focus goes to the password field.
    if (enable_->isChecked() && PasswordEmptyAfter()) {
        Refuse(password_, res::TrDialog(kDialog, "password.openwarning"));
        return false;
    }
    std::string newPassword;
    if (passwordEdit_ == PasswordEdit::kTyped && !password_->text().isEmpty()) {
        // The text is hashed in its CP-1252 form, and the plain copy is passed to WipeSecret
        // whether or not hashing succeeded.
        std::string plain = QStringToHolder(password_->text(), TextKind::kCp1252);
        const std::optional<std::string> hash = HashPassword(plain);
        WipeSecret(plain);
        // A failed hash is refused before any value is written, like the checks above.
        if (!hash) {
            Refuse(password_, res::TrDialog(kDialog, "password.failed"));
            return false;
        }
        newPassword = *hash;
    }
    o.eliminatecalls = TakeIndex(eliminate_);
    o.eliminatecalls_timespan = timespan;
    o.jumptolistend = TakeCheck(jump_);
    o.enabletcpip = TakeCheck(enable_);
    o.tcpipport = port;
    if (passwordEdit_ == PasswordEdit::kTyped && !newPassword.empty()) {
        o.password = newPassword;
    } else if (passwordEdit_ == PasswordEdit::kCleared) {
        o.password.clear();
    }
    // This is recomputed from the value now in force, so later edits show the warning correctly.
    storedPasswordEmpty_ = PasswordIsEmpty(o.password);
    // What was typed is in force now; the field goes back to "keep".
    if (passwordEdit_ != PasswordEdit::kUntouched) {
        password_->clear();
        SetPasswordState(PasswordEdit::kUntouched);
    }
    TakeMqtt(mqttPort);
    return true;
}

// The callback is optional, and applying never fails on this page.
bool COptions::OnApply() {
    if (context_.networkSettingsApplied)
        context_.networkSettingsApplied();
    return true;
}

}  // namespace varlo
