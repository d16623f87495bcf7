// Starting the file of a filter hit or an alias: a sound file (one libsndfile opens) is
// played on the default ALSA output; otherwise an executable file is started directly with
// the arguments, and any other file is opened with xdg-open. Never through a shell: the
// message text reaches the program only as one argument. Called by the dispatch on the main
// thread; sounds play on worker threads owned by the starter.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "msg.h"

namespace varlo {

class SoundPlayer;

class FileStarter {
  public:
    virtual ~FileStarter() = default;
    // False when the file could be neither played nor started.
    virtual bool Start(const std::string& file, const std::vector<std::string>& args) = 0;
};

// The three arguments a started program gets for a record: the address as seven digits, the
// function number and the message text (converted to UTF-8, as Linux programs expect).
std::vector<std::string> StartArguments(const CMsg& record);

class SystemFileStarter : public FileStarter {
  public:
    // At most this many started programs may run at once (and two sounds play at once);
    // starts beyond that are dropped and counted, so that a rebuild of a long list with
    // actions cannot flood the machine with processes.
    static constexpr int kMaxRunningPrograms = 16;

    SystemFileStarter();
    ~SystemFileStarter() override;

    bool Start(const std::string& file, const std::vector<std::string>& args) override;

    int DroppedStarts() const { return dropped_; }

  private:
    bool Spawn(const std::string& program, const std::vector<std::string>& argv, bool searchPath);
    void Reap();

    SoundPlayer* player_;
    std::vector<pid_t> children_;
    int dropped_ = 0;
};

}  // namespace varlo
