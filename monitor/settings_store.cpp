// Settings read and write through VisitSettings, so every value, its order and its default
// are named once.
#include "settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <cstring>
#include <limits>
#include <optional>

#include "codeword.h"
#include "password_hash.h"
#include "text_codec.h"

namespace varlo {
namespace {

// A stored integer as a signed 32-bit value; values written as unsigned 32-bit numbers read
// back as their signed equivalent, as registry numbers do.
bool ToInt32(const QVariant& v, int& out) {
    if (!v.isValid())
        return false;
    bool ok = false;
    const qlonglong x = v.toString().trimmed().toLongLong(&ok);
    if (!ok || x < std::numeric_limits<int32_t>::min() ||
        x > static_cast<qlonglong>(std::numeric_limits<uint32_t>::max())) {
        return false;
    }
    out = static_cast<int32_t>(static_cast<uint32_t>(x));
    return true;
}

QString ToText(const QVariant& v) {
    // An unquoted comma in a hand-edited ini file makes a list of the value.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

// Values are visited group by group in table order; this enters each group once.
class GroupCursor {
  public:
    explicit GroupCursor(QSettings& store) : store_(store) {}
    void Enter(const char* group) {
        const QString g = QString::fromLatin1(group);
        if (g == current_)
            return;
        Leave();
        store_.beginGroup(g);
        current_ = g;
    }
    void Leave() {
        if (!current_.isEmpty())
            store_.endGroup();
        current_.clear();
    }

  private:
    QSettings& store_;
    QString current_;
};

// The file holds the broker password in the clear and the remote password's hash: it is made
// readable by its owner only before anything is written. QSettings saves through a new file
// renamed over the old one, and that new file takes over the old one's permissions, so the
// secret is never on disk with wider permissions.
void KeepFilePrivate(const QString& fileName) {
    if (fileName.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(fileName);
    if (!QFileInfo::exists(fileName)) {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    struct stat st {};
    if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(path.constData(), st.st_mode & 0700);
}

}  // namespace

std::unique_ptr<QSettings> OpenUserSettings(bool writable) {
    std::string path;
    std::string why;
    const bool usable = UserSettingsFileUsable(path, why);
    auto user = [] {
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           QStringLiteral("Quenmarsh"), QStringLiteral("varlo"));
    };
    if (usable && writable)
        return user();
    // A new file each time in a folder of this process's own, removed at exit.
    static QTemporaryDir scratch;
    static int serial = 0;
    auto copy = std::make_unique<QSettings>(
        scratch.filePath(QStringLiteral("varlo-%1.ini").arg(++serial)), QSettings::IniFormat);
    if (usable) {
        const auto from = user();
        for (const QString& key : from->allKeys())
            copy->setValue(key, from->value(key));
    }
    return copy;
}

bool UserSettingsFileUsable(std::string& path, std::string& why) {
    // The files the store reads for the user (its own and the organisation's fallback).
    // Constructing a QSettings already reads them, so their folder is found through a
    // store of a name that has no files.
    const QString probe = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                    QStringLiteral("varlo-path-probe"), QStringLiteral("probe"))
                              .fileName();
    const QString base = QFileInfo(QFileInfo(probe).absolutePath()).absolutePath();
    for (const QString& file :
         {base + QStringLiteral("/Quenmarsh/varlo.ini"), base + QStringLiteral("/Quenmarsh.ini")}) {
        const QFileInfo info(file);
        if (!info.exists())
            continue;
        path = file.toStdString();
        if (!info.isFile()) {
            why = "refused: not a regular file";
            return false;
        }
        if (info.size() > kMaxSettingsFileBytes) {
            why = "refused: larger than " + std::to_string(kMaxSettingsFileBytes) +
                  " bytes, the limit of a settings file";
            return false;
        }
    }
    return true;
}

QString HolderToQString(const std::string& text, TextKind kind) {
    const std::string utf8 = kind == TextKind::kCp1252 ? Cp1252ToUtf8(text) : text;
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string QStringToHolder(const QString& text, TextKind kind) {
    if (kind == TextKind::kUtf8)
        return text.toStdString();
    // Character by character, so that one character without a Windows-1252 byte becomes '?'
    // instead of losing the whole text.
    std::string out;
    std::string one;
    std::string bad;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype n = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            n = 2;
        if (Utf8ToCp1252(text.mid(i, n).toStdString(), one, bad)) {
            out += one;
        } else {
            out += '?';
        }
        i += n - 1;
    }
    return out;
}

void ReadSettings(QSettings& store, Settings& s, const Settings& defaults) {
    GroupCursor groups(store);
    struct Reader {
        GroupCursor& groups;
        QSettings& store;
        void operator()(const char* group, const char* name, int& value, int def) {
            groups.Enter(group);
            if (!ToInt32(store.value(QString::fromLatin1(name)), value))
                value = def;
        }
        void operator()(const char* group, const char* name, std::string& value,
                        const std::string& def, TextKind kind) {
            groups.Enter(group);
            const QVariant v = store.value(QString::fromLatin1(name));
            value = v.isValid() ? QStringToHolder(ToText(v), kind) : def;
        }
    };
    VisitSettings(s, defaults, Reader{groups, store});
    groups.Leave();

    FontValues& font = s.document.font;
    const QString face = QString::fromStdString(font.name);
    if (face.size() > 31)
        font.name = face.left(31).toStdString();
    font.italic &= 0xFF;
    font.charSet &= 0xFF;
    // A stored sync word that cannot be one (unreadable, 0, no valid codeword) leaves the
    // default in force and is marked, so that it is reported and kept in the store.
    store.beginGroup(QStringLiteral("Settings"));
    const QVariant stored = store.value(QStringLiteral("syncword"));
    store.endGroup();
    int storedValue = 0;
    const bool unreadable = stored.isValid() && !ToInt32(stored, storedValue);
    s.hardware.storedSyncwordInvalid = unreadable;
    if (s.hardware.syncword == 0 || !IsValidCodeword(static_cast<uint32_t>(s.hardware.syncword))) {
        s.hardware.syncword = defaults.hardware.syncword;
        s.hardware.storedSyncwordInvalid = true;
    }
    s.hardware.syncwordText = SyncWordText(s.hardware.syncword);
}

void WriteSettings(QSettings& store, Settings& s) {
    // The remote access password is kept only as a salted hash: a plain value (typed on the
    // Options page, or stored by an older version) is hashed before it is written. When no
    // hash can be made the stored value is left as it was rather than written in the clear.
    bool writePassword = true;
    if (!s.options.password.empty() && !IsPasswordHash(s.options.password)) {
        if (std::optional<std::string> hash = HashPassword(s.options.password)) {
            WipeSecret(s.options.password);
            s.options.password = std::move(*hash);
        } else {
            writePassword = false;
        }
    }
    const Settings unused;
    GroupCursor groups(store);
    struct Writer {
        GroupCursor& groups;
        QSettings& store;
        bool writePassword;
        bool keepSyncword;
        void operator()(const char* group, const char* name, int& value, int) {
            groups.Enter(group);
            if (keepSyncword && std::strcmp(name, "syncword") == 0)
                return;
            store.setValue(QString::fromLatin1(name), value);
        }
        void operator()(const char* group, const char* name, std::string& value, const std::string&,
                        TextKind kind) {
            groups.Enter(group);
            if (!writePassword && std::strcmp(name, "password") == 0)
                return;
            store.setValue(QString::fromLatin1(name), HolderToQString(value, kind));
        }
    };
    VisitSettings(s, unused,
                  Writer{groups, store, writePassword, s.hardware.storedSyncwordInvalid});
    groups.Leave();
    KeepFilePrivate(store.fileName());
    store.sync();
}

}  // namespace varlo
