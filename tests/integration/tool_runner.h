// Runs a command-line tool as a child process with optional stdin data (written in chunks of
// a chosen size) and collects its exit status, stdout and stderr.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace varlo::test {

struct ToolResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// `env` entries are "NAME=value" added to the environment, replacing inherited ones.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::string& stdinData = {}, size_t chunk = 65536,
                   const std::vector<std::string>& env = {});

std::vector<std::string> Lines(const std::string& text);

std::string ReadFile(const std::filesystem::path& path);

// A fixture with a fresh temporary folder per test, removed afterwards.
class ToolTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    void SetUp() override;
    void TearDown() override;
};

}  // namespace varlo::test
