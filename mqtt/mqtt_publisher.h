// MqttPublisher: one connection to an MQTT broker through libmosquitto, run on a network
// thread of its own, that publishes payloads to the calls topic at QoS 1 in the order they
// were handed over. The broker may be down at start, restart or become unreachable: the
// thread reconnects with a growing delay (1 s up to 5 s, from 1 s again after every
// connection the broker accepted) and the library keeps every
// unacknowledged call and sends it again in order once the broker is back. At most
// `queueLimit` calls wait; beyond that calls are dropped and counted, never silently.
// A retained "online" on <prefix>/<station>/status, and the will "offline" there.
// Publish, Counters and Stop are called on the owner's thread (the main thread); the event
// callback comes from either thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "mqtt_config.h"
#include "mqtt_report.h"

struct mosquitto;

namespace varlo {

struct MqttCounters {
    uint64_t accepted = 0;   // calls taken into the queue
    uint64_t published = 0;  // calls the broker acknowledged
    uint64_t dropped = 0;    // calls refused because the queue was full (or unusable)
    uint64_t lost = 0;       // accepted calls still unacknowledged when the output stopped
    uint64_t waiting = 0;    // accepted, not acknowledged yet
    bool connected = false;
};

class MqttPublisher {
  public:
    // A report for the user: connected, refused (with the broker's reason), lost, the queue
    // full and what it dropped. Never holds the password. May come from the network thread;
    // must not call back into the publisher.
    using EventFn = std::function<void(const MqttReport& report)>;

    explicit MqttPublisher(EventFn onEvent = {});
    // Stops without waiting for the queue.
    ~MqttPublisher();

    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Checks `config`, sets up the library (login, TLS files, will) and starts the network
    // thread, which connects in the background; a broker that is down is no error here.
    // False with a one-line `error` when the settings cannot work (bad port or topic,
    // unreadable TLS file) or the library cannot start. Replaces a running connection.
    bool Start(const MqttConfig& config, std::string& error);

    // Hands a payload to the queue; never waits for the network. False when the call was
    // dropped (queue full, not started, or refused by the library), which is counted.
    bool Publish(const std::string& payload);

    // Waits while the broker keeps acknowledging waiting calls, until none is left, `drain`
    // passes without progress or the broker refuses the login; then marks the station offline,
    // disconnects and ends the thread. Returns the calls left unacknowledged (lost), which are
    // reported.
    uint64_t Stop(std::chrono::milliseconds drain = std::chrono::milliseconds(0));

    bool Running() const { return mosq_ != nullptr; }
    MqttCounters Counters() const;
    const std::string& Topic() const { return callsTopic_; }

  private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    void Run();
    // Passes `report` on unless it repeats the last one (a broker that stays down).
    void Report(MqttReport report);
    std::string Where() const;
    bool WaitForRetry(std::chrono::milliseconds delay);
    void OpenSessionAfterAcceptance();

    EventFn onEvent_;
    MqttConfig config_;
    std::string callsTopic_;
    std::string statusTopic_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> everConnected_{false};
    std::atomic<uint64_t> accepted_{0};
    std::atomic<uint64_t> published_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> lost_{0};
    std::atomic<bool> refused_{false};  // the last connection attempt was refused
    // The broker accepted a connection since the last retry pause began.
    std::atomic<bool> acceptedSinceRetry_{false};
    std::atomic<uint64_t> waiting_{0};
    uint64_t droppedInBurst_ = 0;  // owner's thread: drops since the queue last took a call

    // Guards the members below. Taken before any of the library's own locks, never while
    // holding one of them except the library's callback lock.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Calls taken while no session is up, handed to the library in order once the broker
    // has accepted the connection and the library has sent again the calls it still held
    // (it does that after the acceptance callback returns): one handed over earlier would
    // go out before those older calls.
    std::deque<std::string> pending_;
    bool session_ = false;      // the broker accepted the connection and it has not been lost
    bool connackSeen_ = false;  // accepted; the library's own resends may not be out yet
    MqttReport lastReport_;
    bool reported_ = false;

    // Held across the publishing of a status message, so that its acknowledgement cannot be
    // taken for a call's before its id is noted.
    std::mutex statusMutex_;
    std::set<int> statusMids_;  // status messages in flight, not calls

    std::mutex logMutex_;  // never held while calling the library, which may log
    std::string lastLogError_;
};

}  // namespace varlo
