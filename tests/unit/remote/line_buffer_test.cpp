// Line assembly of received bytes: line ends, CR LF pairs and the 10,239-character limit.
#include "line_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varlo {
namespace {

std::vector<std::string> Feed(const std::string& bytes, size_t* left = nullptr) {
    LineBuffer buffer;
    std::vector<std::string> lines;
    std::string line;
    for (char c : bytes) {
        if (buffer.Push(c, line))
            lines.push_back(line);
    }
    if (left)
        *left = buffer.Length();
    return lines;
}

struct LineCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
};

TEST(LineBuffer, LineEnds) {
    const std::vector<LineCase> cases = {
        {"cr", "abc\r", {"abc"}},
        {"lf", "abc\n", {"abc"}},
        {"crlf gives an empty line", "abc\r\n", {"abc", ""}},
        {"lfcr", "abc\n\r", {"abc", ""}},
        {"bare cr", "\r", {""}},
        {"no end", "abc", {}},
        {"two lines", "a\rb\n", {"a", "b"}},
        {"bytes kept", std::string("a\0\xff\t b\r", 7), {std::string("a\0\xff\t b", 6)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Feed(c.input), c.lines) << c.name;
}

TEST(LineBuffer, FullBufferIsHandedOverAndTheNextByteLost) {
    const std::string first(LineBuffer::kMaxLength, 'a');
    size_t left = 0;
    // 10,240 characters: a line of the first 10,239; the 10,240th ('X') is gone.
    auto lines = Feed(first + "X", &left);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(left, 0u);

    // What follows starts a new line.
    lines = Feed(first + "Xhelp\r");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "help");

    // Exactly 10,239 characters and a line end: one line, no empty extra.
    lines = Feed(first + "\r");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], first);

    // 10,238 characters stay a line in progress.
    Feed(std::string(LineBuffer::kMaxLength - 1, 'a'), &left);
    EXPECT_EQ(left, LineBuffer::kMaxLength - 1);
}

}  // namespace
}  // namespace varlo
