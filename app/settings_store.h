// The configuration store on QSettings: the user's ini file
// (QSettings::IniFormat, UserScope, "Quenmarsh", "varlo"; XDG_CONFIG_HOME is honoured) with
// the groups "Settings" and "Window". Integers are signed 32-bit, texts strings. Called by
// the document's LoadSettings and SaveSettings on the main thread.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>
#include <string>

#include "settings.h"

namespace varlo {

std::unique_ptr<QSettings> OpenUserSettings();

// Reads every value into `s`; a missing or unreadable value gives its default from
// `defaults`. Also cuts a font name to 31 characters, keeps the low byte of the italic and
// character-set values, replaces a stored sync word that is no valid codeword by the
// default, and rebuilds the sync word text.
void ReadSettings(QSettings& store, Settings& s, const Settings& defaults);

// Writes every value in table order.
void WriteSettings(QSettings& store, Settings& s);

// Conversions between holder texts and the store's Unicode strings.
QString HolderToQString(const std::string& text, TextKind kind);
std::string QStringToHolder(const QString& text, TextKind kind);

}  // namespace varlo
