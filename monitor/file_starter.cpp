// Play, execute or open a file for a record, without a shell.
#include "file_starter.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "record_format.h"
#include "sound_player.h"
#include "text_codec.h"

extern char** environ;

namespace varlo {

std::vector<std::string> StartArguments(const CMsg& record) {
    char address[24];
    std::snprintf(address, sizeof address, "%07d", static_cast<int>(record.address));
    // The text comes from the air: after "--", so that one beginning with "-" is no option,
    // and with its control characters shown by name.
    return {address, std::to_string(static_cast<int>(record.function)), "--",
            Cp1252ToUtf8(ShowControls(record.text))};
}

SystemFileStarter::SystemFileStarter(const std::string& soundDevice)
    : player_(std::make_unique<SoundPlayer>(soundDevice)) {}

SystemFileStarter::~SystemFileStarter() {
    player_.reset();
    Reap();
    // Programs still running are left alone: an alarm program outlives the monitor.
}

void SystemFileStarter::Reap() {
    std::erase_if(children_, [](pid_t pid) {
        int status;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

bool SystemFileStarter::Spawn(const std::string& program, const std::vector<std::string>& argv,
                              bool searchPath) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = searchPath
                       ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, args.data(), environ)
                       : posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ);
    if (rc != 0)
        return false;
    children_.push_back(pid);
    return true;
}

bool SystemFileStarter::Start(const std::string& file, const std::vector<std::string>& args) {
    if (file.empty())
        return false;
    // Verb "play".
    switch (player_->Play(file)) {
        case SoundPlayer::kPlaying:
        case SoundPlayer::kQueued:
            return true;
        case SoundPlayer::kBusy:
            Dropped(file, std::to_string(SoundPlayer::kMaxPlaying) + " sounds are playing and " +
                              std::to_string(SoundPlayer::kMaxWaiting) + " wait their turn");
            return false;
        case SoundPlayer::kNotSound:
        case SoundPlayer::kNoOutput:
            break;
    }
    // Default verb: an executable is started directly, anything else is opened.
    Reap();
    if (children_.size() >= static_cast<size_t>(kMaxRunningPrograms)) {
        Dropped(file, std::to_string(kMaxRunningPrograms) + " started programs are still running");
        return false;
    }
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) {
        std::vector<std::string> argv{file};
        argv.insert(argv.end(), args.begin(), args.end());
        if (Spawn(file, argv, false))
            return true;
    }
    return Spawn("xdg-open", {"xdg-open", file}, true);
}

}  // namespace varlo
