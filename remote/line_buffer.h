// Assembles the lines a remote client types: CR or LF ends a line, and a line that reaches
// 10,239 characters is handed over at the next character, which is dropped. Plain C++; each
// connection (CSmartSocket, main thread) owns one.
#pragma once

#include <cstddef>
#include <string>

namespace varlo {

class LineBuffer {
  public:
    // Room for 10,239 characters and the terminating zero of the receive buffer.
    static constexpr size_t kCapacity = 10240;
    static constexpr size_t kMaxLength = kCapacity - 1;

    // Takes one received byte. True when a line is complete; it is then in `line` (without
    // its end) and the buffer starts empty again. A CR LF pair gives the line and then an
    // empty line.
    bool Push(char c, std::string& line);

    size_t Length() const { return length_; }

  private:
    char buffer_[kCapacity];
    size_t length_ = 0;
};

}  // namespace varlo
