// Starting the file of a filter hit or an alias: a sound file (one libsndfile opens) is
// played on the default ALSA output; otherwise an executable file is started directly with
// the arguments, and any other file is opened with xdg-open. Never through a shell: the
// message text reaches the program only as one argument. Called by the dispatch on the main
// thread; sounds play on worker threads owned by the starter.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "msg.h"

namespace varlo {

class SoundPlayer;

class FileStarter {
  public:
    // Told of each start that was dropped because too much was already running, with the
    // file and why.
    using DropReport = std::function<void(const std::string& file, const std::string& why)>;

    virtual ~FileStarter() = default;
    // False when the file could be neither played nor started.
    virtual bool Start(const std::string& file, const std::vector<std::string>& args) = 0;

    void SetDropReport(DropReport report) { dropReport_ = std::move(report); }
    // Starts dropped so far (for the Statistic page).
    int DroppedStarts() const { return dropped_; }

  protected:
    void Dropped(const std::string& file, const std::string& why) {
        ++dropped_;
        if (dropReport_)
            dropReport_(file, why);
    }

  private:
    DropReport dropReport_;
    int dropped_ = 0;
};

// The arguments a started program gets for a record: the address as seven digits, the
// function number, "--", and the message text (converted to UTF-8, as Linux programs expect,
// with its control characters shown by name, "<ESC>").
std::vector<std::string> StartArguments(const CMsg& record);

class SystemFileStarter : public FileStarter {
  public:
    // At most this many started programs may run at once (and two sounds play at once, with
    // a few more waiting their turn); starts beyond that are dropped, counted and reported,
    // so that a rebuild of a long list with actions cannot flood the machine with processes.
    static constexpr int kMaxRunningPrograms = 16;

    // `soundDevice`: the ALSA output sounds play on.
    explicit SystemFileStarter(const std::string& soundDevice = "default");
    ~SystemFileStarter() override;

    bool Start(const std::string& file, const std::vector<std::string>& args) override;

    SoundPlayer& Player() { return *player_; }

  private:
    bool Spawn(const std::string& program, const std::vector<std::string>& argv, bool searchPath);
    void Reap();

    std::unique_ptr<SoundPlayer> player_;
    std::vector<pid_t> children_;
};

}  // namespace varlo
