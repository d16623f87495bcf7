// Line assembly of received bytes; called by CSmartSocket for each byte it reads, on the
// main thread.
#include "line_buffer.h"

namespace varlo {

bool LineBuffer::Push(char c, std::string& line) {
    if (c == '\r' || c == '\n' || length_ == kMaxLength) {
        // A full buffer is handed over as it is; the byte that did not fit is lost.
        line.assign(buffer_, length_);
        length_ = 0;
        return true;
    }
    buffer_[length_++] = c;
    return false;
}

}  // namespace varlo
