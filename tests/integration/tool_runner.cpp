// Child-process runner for the tool tests: stdin is fed from a thread so a tool that
// prints while it reads cannot deadlock against a full pipe.
#include "tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

// The test process's own environment, copied into the child's below except for the names that
// `env` overrides.
extern char** environ;

namespace varlo::test {

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::string& stdinData, size_t chunk,
                   const std::vector<std::string>& env) {
    ToolResult result;
    // O_CLOEXEC keeps these pipe ends out of the child; the dup2 actions below give the child
    // fresh copies on 0, 1 and 2 without that flag.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argStore = {program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The given entries replace inherited ones of the same name.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so "TZ=" matches a given "TZ=UTC" but not "TZX=1".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& given : env)
            replaced = replaced || given.compare(0, name.size(), name) == 0;
        if (!replaced)
            envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so `program` must be a path, as FindOnPath returns.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends at once; otherwise stdout and stderr would never reach end
    // of file and the read loop would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        result.err = std::string("spawn failed: ") + std::strerror(rc);
        return result;
    }
    // Ignoring SIGPIPE turns a write to a child that has already exited into a failed write, which
    // ends the writer, instead of killing the test.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        size_t pos = 0;
        while (pos < stdinData.size()) {
            const size_t n = std::min(chunk, stdinData.size() - pos);
            const ssize_t w = write(in[1], stdinData.data() + pos, n);
            if (w <= 0)
                break;
            pos += static_cast<size_t>(w);
        }
        // Closing here is the child's end of input, also when the write stopped early.
        close(in[1]);
    });
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    // Both pipes are drained together, so a child that fills stderr while the test waits on stdout
    // cannot stall.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too: a closed pipe may report only a hang-up, and the read then
            // returns 0 and retires the descriptor.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips entries with a negative descriptor, so a closed pipe stays in the
                // array harmlessly.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    writer.join();
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by SIGKILL (9) gives 137, as a shell reports it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void ToolTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps the folders of test processes that run at the same time apart.
    dir = std::filesystem::temp_directory_path() /
          ("varlo-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
           std::to_string(getpid()));
    std::filesystem::create_directories(dir);
}

void ToolTest::TearDown() {
    std::filesystem::remove_all(dir);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline adds no empty line: "a\nb\n" gives {"a", "b"}, "a\nb" gives the same, and ""
    // gives none.
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace varlo::test
