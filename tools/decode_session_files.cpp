// What a run of varlo-decode reads before its input: the files named by options and
// settings, the filter's patterns and the password files.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "atomic_file.h"
#include "audio_input.h"
#include "audio_reader_thread.h"
#include "character_table.h"
#include "decode_session.h"
#include "file_starter.h"
#include "filter_stage.h"
#include "line_buffer.h"
#include "list_file.h"
#include "monitor_runtime.h"
#include "password_hash.h"
#include "reg_exp.h"
#include "regular_file.h"
#include "remote_texts.h"
#include "serial_receiver.h"
#include "serial_sim.h"
#include "sound_receiver.h"
#include "tamsa_doc.h"
#include "text_codec.h"

namespace varlo {
namespace {

// Why `path` cannot be read as a file, or "" when it can; errno is left as the reason.
std::string FileProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return "it is a directory";
    }
    if (access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    errno = 0;
    return std::string();
}

// An MQTT password field holds at most 65,535 bytes.
constexpr size_t kMaxBrokerPassword = 65535;

// The first line of a file holding a secret, without its line end, in `line`. At most
// `limit` + 1 characters are read, so a longer line is recognised without being held whole;
// the string is sized for them up front, so no copy of the secret is left behind in a buffer
// it outgrew. What a refused or failed read got is wiped; `error` is the errno of a failure.
enum class SecretLine { kRead, kEmpty, kTooLong, kReadError };
SecretLine ReadSecretLine(const std::string& path, size_t limit, std::string& line, int& error) {
    line.clear();
    line.reserve(limit + 2);
    // A FIFO (or device) in place of the file is refused rather than waited on.
    std::FILE* f = OpenRegularFile(path, error);
    if (f == nullptr)
        return SecretLine::kReadError;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n' && line.size() <= limit)
        line += static_cast<char>(c);
    error = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (error != 0) {
        WipeSecret(line);
        return SecretLine::kReadError;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        return SecretLine::kEmpty;
    if (line.size() > limit) {
        WipeSecret(line);
        return SecretLine::kTooLong;
    }
    return SecretLine::kRead;
}

}  // namespace

bool DecodeSession::CheckNamedFiles() {
    if (options_.aliases) {
        if (const std::string problem = FileProblem(*options_.aliases); !problem.empty()) {
            Fail("cannot read the alias file '" + *options_.aliases + "': " + problem);
            return false;
        }
    }
    if (options_.table) {
        if (const std::string problem = FileProblem(*options_.table); !problem.empty()) {
            Fail("cannot load the character table '" + *options_.table + "': " + problem);
            return false;
        }
    }
    // The settings' table: the built-in one stands in, but not in silence (a default.tbl
    // that was never written is the usual case and needs no word).
    std::string& stored = doc_->Holders().document.TransTbl;
    if (options_.useSettings && !options_.table && !stored.empty()) {
        const std::string problem = FileProblem(stored);
        const bool neverWritten =
            errno == ENOENT && std::filesystem::path(stored).filename() == "default.tbl";
        if (!problem.empty() && !neverWritten) {
            std::fprintf(stderr,
                         "varlo-decode: the character table '%s' of the settings cannot be "
                         "read (%s); the built-in table is used\n",
                         stored.c_str(), problem.c_str());
        }
        if (!problem.empty())
            stored.clear();
    }
    return true;
}

bool DecodeSession::CheckFilter() {
    // A pattern that does not compile matches nothing: with "accept" every call would be
    // hidden without a word.
    const Settings& s = doc_->Holders();
    if (s.filter.filterfct == 0 && !options_.filter)
        return true;
    for (const std::string& pattern : SplitFilter(s.filter.filter)) {
        CRegExp re;
        if (!re.Compile(pattern.c_str())) {
            Fail("the filter pattern '" + Cp1252ToUtf8(pattern) +
                 "' is not valid (a * or + needs a character before it, a [ its ])");
            usageFailed_ = true;
            return false;
        }
    }
    return true;
}

CharacterTable::FormatErrorQuestion DecodeSession::TableQuestion(const std::string& path) const {
    const bool stop = options_.stopOnFormatError;
    return [path, stop](int line) {
        std::fprintf(stderr, "varlo-decode: %s: format error in line %d%s\n", path.c_str(), line,
                     stop ? "" : ", line skipped");
        return !stop;
    };
}

bool DecodeSession::RefuseSecretFile(const std::string& path, const std::string& why) {
    Fail(path + ": " + why);
    usageFailed_ = true;
    return false;
}

bool DecodeSession::ReadPasswordFile(const std::string& path) {
    // The first line is the password; it is kept only as a hash. A file that gives no
    // password is a mistake, never a server open to anyone.
    std::string line;
    int error = 0;
    switch (ReadSecretLine(path, LineBuffer::kMaxLength, line, error)) {
        case SecretLine::kReadError:
            return RefuseSecretFile(path, FileErrorText(error));
        case SecretLine::kEmpty:
            return RefuseSecretFile(
                path, "no password in the first line (an empty password would let anyone in)");
        case SecretLine::kTooLong:
            return RefuseSecretFile(path, "the password is longer than the " +
                                              std::to_string(LineBuffer::kMaxLength) +
                                              " characters a client can send");
        case SecretLine::kRead:
            break;
    }
    std::optional<std::string> hash = HashPassword(line);
    WipeSecret(line);
    if (!hash) {
        Fail("cannot hash the remote access password");
        return false;
    }
    doc_->Holders().options.password = *hash;
    return true;
}

void DecodeSession::WarnWhenOpen() {
    // The settings' empty password keeps its meaning (no password), but not in silence.
    const std::string& stored = doc_->Holders().options.password;
    if (PasswordIsEmpty(stored)) {
        std::fprintf(stderr,
                     "varlo-decode: warning: the remote access password is empty: remote "
                     "access is open to anyone who can reach TCP port %d\n",
                     *options_.servePort);
    }
}

bool DecodeSession::ReadMqttPasswordFile(const std::string& path) {
    // The first line is the broker password. It is sent to the broker, so it is kept as it
    // is, only in memory, and never printed.
    std::string line;
    int error = 0;
    switch (ReadSecretLine(path, kMaxBrokerPassword, line, error)) {
        case SecretLine::kReadError:
            return RefuseSecretFile(path, FileErrorText(error));
        case SecretLine::kEmpty:
            return RefuseSecretFile(path, "no broker password in the first line");
        case SecretLine::kTooLong:
            return RefuseSecretFile(path, "the broker password is longer than " +
                                              std::to_string(kMaxBrokerPassword) + " bytes");
        case SecretLine::kRead:
            break;
    }
    std::string& stored = doc_->Holders().mqtt.password;
    WipeSecret(stored);
    stored = line;
    WipeSecret(line);
    return true;
}

}  // namespace varlo
