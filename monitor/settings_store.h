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

// The user's store. When `writable` is false, or its file is not usable (below), a private
// copy stands in: reads see the user's values (none from an unusable file), and writes go to
// the copy, which is thrown away. So a run that has not read the user's settings, or whose
// settings file is a device, a FIFO or too large, never writes over it.
std::unique_ptr<QSettings> OpenUserSettings(bool writable = true);

// The settings store reads its whole file at once, so a file that is no regular file (a
// device, a FIFO) or larger than kMaxSettingsFileBytes must not reach it. False with the
// file's path and one line of why for such a file; true for a usable or missing one.
inline constexpr qint64 kMaxSettingsFileBytes = 1 << 20;
bool UserSettingsFileUsable(std::string& path, std::string& why);

// Reads every value into `s`; a missing or unreadable value gives its default from
// `defaults`. Also cuts a font name to 31 characters, keeps the low byte of the italic and
// character-set values, replaces a stored sync word that is unreadable or no valid codeword
// by the default (marking it in `storedSyncwordInvalid`), and rebuilds the sync word text.
void ReadSettings(QSettings& store, Settings& s, const Settings& defaults);

// Writes every value in table order; `syncword` not while `storedSyncwordInvalid` is set.
void WriteSettings(QSettings& store, Settings& s);

// Conversions between holder texts and the store's Unicode strings.
QString HolderToQString(const std::string& text, TextKind kind);
std::string QStringToHolder(const QString& text, TextKind kind);

}  // namespace varlo
