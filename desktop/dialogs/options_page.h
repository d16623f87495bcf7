// COptions: the Options page of the general sheet: repeated calls, jumping to the list end,
// and remote access (enable, port, password). Main thread of the desktop program.
//
// The password field never shows the stored password (which is a hash): left untouched it
// keeps the stored one, text typed into it replaces it (hashed when taken back), and the
// Clear button sets the empty password, which lets a client log in with an empty line.
// The MQTT broker password follows the same rules but is kept as typed (the broker needs it).
#pragma once

#include "property_sheet.h"
#include "sheet_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varlo {

class CSpinEdit;

class COptions : public CPropertyPage {
    Q_OBJECT

  public:
    static constexpr int kMaxPort = 65535;

    explicit COptions(const SheetContext& context, QWidget* parent = nullptr);

    bool DoDataExchange(bool save) override;
    // The remote server and the MQTT output take up the values in force.
    bool OnApply() override;

    QComboBox* Eliminate() const { return eliminate_; }
    CSpinEdit* Timespan() const { return timespan_; }
    QCheckBox* JumpToEnd() const { return jump_; }
    QCheckBox* EnableTcpIp() const { return enable_; }
    QLineEdit* Port() const { return port_; }
    QLineEdit* Password() const { return password_; }
    QPushButton* ClearPassword() const { return clear_; }
    QLabel* OpenServerWarning() const { return warning_; }

    // The MQTT output.
    struct MqttControls {
        QCheckBox* enable = nullptr;
        QLineEdit* host = nullptr;
        QLineEdit* port = nullptr;
        QCheckBox* tls = nullptr;
        QLineEdit* cafile = nullptr;
        QLineEdit* certfile = nullptr;
        QLineEdit* keyfile = nullptr;
        QLineEdit* user = nullptr;
        QLineEdit* password = nullptr;  // same rules as the remote password, kept as typed
        QPushButton* clearPassword = nullptr;
        QLineEdit* prefix = nullptr;
        QLineEdit* station = nullptr;
    };
    const MqttControls& Mqtt() const { return mqtt_; }

  private:
    enum class PasswordEdit { kUntouched, kTyped, kCleared };
    void SetPasswordState(PasswordEdit state);
    void SetMqttPasswordState(PasswordEdit state);
    void UpdateWarning();
    // Whether the password in force after OK would be empty (cleared, or left empty).
    bool PasswordEmptyAfter() const;
    QWidget* BuildMqttGroup();
    void TakeMqtt(int port);

    SheetContext context_;
    QComboBox* eliminate_ = nullptr;
    CSpinEdit* timespan_ = nullptr;
    QCheckBox* jump_ = nullptr;
    QCheckBox* enable_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* warning_ = nullptr;
    PasswordEdit passwordEdit_ = PasswordEdit::kUntouched;
    bool storedPasswordEmpty_ = true;
    MqttControls mqtt_;
    PasswordEdit mqttPasswordEdit_ = PasswordEdit::kUntouched;
};

}  // namespace varlo
