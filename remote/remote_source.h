// What the remote access server reads from the program: the message list, how far the
// dispatch has judged it, aliases and the two settings. The document implements it; tests
// use a fake over a real CMessageList. Every call comes on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "message_list.h"

namespace varlo {

class RemoteSource {
  public:
    virtual ~RemoteSource() = default;

    // The message list. Must outlive the server.
    virtual const CMessageList& Messages() const = 0;

    // Position up to which every record's `shown` flag is decided: the dispatch has judged
    // all records before it (CMonitor::DispatchPosition()). It may only move forward once the
    // flags below it are stored; it may fall back when the monitor is rebuilt. Records at or
    // after it are held back, never sent and never skipped.
    virtual uint64_t DispatchedEnd() const = 0;

    // The alias of `address` from the alias table, "" when there is none.
    virtual std::string AliasText(uint32_t address) = 0;

    // The setting `password` as stored: a hash string, "" for the empty password, or an old
    // plain-text value (see password_hash.h). Read at every login attempt.
    virtual std::string StoredPassword() const = 0;

    // The setting `tcpipport`, read by StartRemoteServer.
    virtual int TcpPort() const = 0;
};

}  // namespace varlo
