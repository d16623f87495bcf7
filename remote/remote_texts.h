// The texts the remote access server sends and the ids of the messages it reports.
// Shared by the connection objects and the tests.
#pragma once

#include <string_view>

namespace varlo::remote {

inline constexpr std::string_view kBanner = "Varlo 2.16 Remote Access Interface";
inline constexpr std::string_view kBannerEnd = "\r\n\r\n";
inline constexpr std::string_view kPrompt = "Password: ";
inline constexpr std::string_view kAccepted = "\r\nPassword accepted.\r\n";
inline constexpr std::string_view kNotAccepted = "\r\nPassword not accepted.\r\n";
inline constexpr std::string_view kDisconnecting = "disconnecting.\r\n";
inline constexpr std::string_view kHelp =
    "You may use the following commands:\r\n\r\nquit\r\n\r\nSorry that's all for now...\r\n";
inline constexpr std::string_view kHelpCommand = "help";
inline constexpr std::string_view kQuitCommand = "quit";

// Message ids reported through the server's message callback (error icon).
enum MessageId : int {
    kMsgPortInUse = 33491,        // "TCP/IP Port already in use."
    kMsgPortNotOpened = 33492,    // "Could not open TCP/IP port."
    kMsgSocketsNotReady = 33493,  // "TCP/IP sockets could not be initialised."
    kMsgNoPassword = 33494        // remote access left off: no password is set
};

}  // namespace varlo::remote
