// The libmosquitto connection, its network thread and the queue bookkeeping.
#include "mqtt_publisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varlo {
namespace {

// Retry pauses start at one second and double after each failed attempt, up to this ceiling: 1000,
// 2000, 4000, then 5000 ms for every later attempt.
constexpr auto kFirstRetry = std::chrono::milliseconds(1000);
constexpr auto kLongestRetry = std::chrono::milliseconds(5000);
// Payloads of the retained status message. Their lengths are taken as sizeof minus the terminating
// zero, so "online" goes out as 6 bytes.
const char kOnline[] = "online";
const char kOffline[] = "offline";

// mosquitto_lib_init runs once per process, from whichever thread gets here first, however many
// publishers call Start.
void InitialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// MOSQ_ERR_ERRNO means the cause is in errno, so the system's text says more than the library's.
std::string ErrorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    return mosquitto_strerror(rc);
}

bool Readable(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

}  // namespace

MqttPublisher::MqttPublisher(EventFn onEvent) : onEvent_(std::move(onEvent)) {}

// Stop with no drain, so calls still waiting are counted as lost and reported through the event
// callback before the object goes away.
MqttPublisher::~MqttPublisher() {
    Stop();
}

std::string MqttPublisher::Where() const {
    return config_.host + ":" + std::to_string(config_.port);
}

// Where is filled in before the comparison, so a change of broker counts as a new report. The same
// kUnreachable reason after every retry is passed on only once. The callback runs outside mutex_
// so that Publish and the loop thread are not held up by it.
void MqttPublisher::Report(MqttReport report) {
    report.where = Where();
    {
        std::lock_guard lock(mutex_);
        if (reported_ && report == lastReport_)
            return;
        lastReport_ = report;
        reported_ = true;
    }
    if (onEvent_)
        onEvent_(report);
}

bool MqttPublisher::Start(const MqttConfig& config, std::string& error) {
    // The old thread and library object go first, because the loop thread reads config_ and the
    // topics without a lock.
    Stop();
    error = CheckMqttConfig(config);
    if (error.empty() && config.tls) {
        // Only files that are set are checked. access leaves its reason in errno, which the
        // message quotes.
        for (const std::string* file : {&config.cafile, &config.certfile, &config.keyfile}) {
            if (!file->empty() && !Readable(*file)) {
                error = "cannot read the TLS file '" + *file + "': " + std::strerror(errno);
                break;
            }
        }
    }
    if (!error.empty())
        return false;

    InitialiseLibrary();
    config_ = config;
    const std::string station = EffectiveStation(config.station);
    callsTopic_ = CallsTopic(config.prefix, station);
    statusTopic_ = StatusTopic(config.prefix, station);
    const std::string clientId = ClientId(station, static_cast<long>(getpid()));

    // Clean session is set. `this` becomes the user pointer that every static callback casts back.
    mosq_ = mosquitto_new(clientId.c_str(), true, this);
    if (mosq_ == nullptr) {
        error = "the MQTT library cannot start: " + std::string(std::strerror(errno));
        return false;
    }
    // Callbacks run on this class's own thread, which drives the library's loop.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, &MqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttPublisher::OnDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttPublisher::OnPublish);
    mosquitto_log_callback_set(mosq_, &MqttPublisher::OnLog);

    int rc = MOSQ_ERR_SUCCESS;
    if (!config.user.empty()) {
        rc = mosquitto_username_pw_set(mosq_, config.user.c_str(),
                                       config.password.empty() ? nullptr : config.password.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS && config.tls) {
        const char* cafile = config.cafile.empty() ? nullptr : config.cafile.c_str();
        // With no cafile, the directory /etc/ssl/certs is passed instead, because
        // mosquitto_tls_set needs one or the other.
        const char* capath = cafile == nullptr ? "/etc/ssl/certs" : nullptr;
        rc = mosquitto_tls_set(mosq_, cafile, capath,
                               config.certfile.empty() ? nullptr : config.certfile.c_str(),
                               config.keyfile.empty() ? nullptr : config.keyfile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            error = "the TLS files cannot be used: " + ErrorText(rc);
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        // The will is QoS 1 and retained, so the broker publishes "offline" on the status topic if
        // the connection ends without a DISCONNECT.
        rc = mosquitto_will_set(mosq_, statusTopic_.c_str(), static_cast<int>(sizeof kOffline - 1),
                                kOffline, 1, true);
    }
    // On any failure the library object is destroyed and mosq_ reset, so Running is false and
    // Publish drops calls. A TLS message already in error is kept.
    if (rc != MOSQ_ERR_SUCCESS) {
        if (error.empty())
            error = "the MQTT connection cannot be set up: " + ErrorText(rc);
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        return false;
    }
    // State is reset only after setup succeeded and before the thread starts, so the thread begins
    // with no flags or queued calls left from an earlier connection.
    stopping_ = false;
    connected_ = false;
    refused_ = false;
    everConnected_ = false;
    acceptedSinceRetry_ = false;
    {
        std::lock_guard lock(mutex_);
        reported_ = false;
        pending_.clear();
        session_ = false;
        connackSeen_ = false;
    }
    {
        std::lock_guard lock(statusMutex_);
        statusMids_.clear();
    }
    {
        std::lock_guard lock(logMutex_);
        lastLogError_.clear();
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

// False when Stop sets stopping_ during the pause, so Run ends at once instead of sleeping out up
// to 5 s.
bool MqttPublisher::WaitForRetry(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

void MqttPublisher::Run() {
    // Name resolution and the connection attempt happen here, never on the owner's thread.
    int rc = mosquitto_connect_async(mosq_, config_.host.c_str(), config_.port,
                                     config_.keepaliveSeconds);
    auto delay = kFirstRetry;
    while (!stopping_) {
        if (rc == MOSQ_ERR_SUCCESS) {
            // Waits up to one second for traffic, running the callbacks on this thread inside the
            // call.
            rc = mosquitto_loop(mosq_, 1000, 1);
            if (rc == MOSQ_ERR_SUCCESS) {
                OpenSessionAfterAcceptance();
                continue;
            }
        }
        // Stop sets stopping_ before disconnecting, so the error its disconnect causes is not
        // reported as a lost broker.
        if (stopping_)
            break;
        std::string detail;
        {
            std::lock_guard lock(logMutex_);
            // Swapped out, so each log line goes into at most one report and an old error cannot
            // attach to a later failure.
            detail.swap(lastLogError_);
        }
        if (rc != MOSQ_ERR_CONN_REFUSED) {  // a refusal was reported with its reason
            MqttReport report;
            // kLost only once some connection was accepted; before that, kUnreachable.
            report.kind = everConnected_ ? MqttReport::Kind::kLost : MqttReport::Kind::kUnreachable;
            report.detail = ErrorText(rc);
            if (!detail.empty())
                report.detail += " (" + detail + ")";
            Report(std::move(report));
        }
        {
            std::lock_guard lock(mutex_);
            session_ = false;
            connackSeen_ = false;
        }
        connected_ = false;
        // A connection the broker accepted starts the pauses over (the library has already
        // reported it lost, so `connected_` cannot tell): a broker that drops the connection
        // every few calls still gets them at the shortest pace.
        if (acceptedSinceRetry_.exchange(false))
            delay = kFirstRetry;
        if (!WaitForRetry(delay))
            break;
        // The doubling is capped: after 4000 ms comes min(8000, 5000) = 5000 ms.
        delay = std::min(delay * 2, kLongestRetry);
        // A failure of this call becomes rc and is handled on the next turn like a failed loop
        // call.
        rc = mosquitto_reconnect_async(mosq_);
    }
    // A clean end: the DISCONNECT that Stop queued goes out, so the broker keeps the will.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (mosquitto_socket(mosq_) != -1 && std::chrono::steady_clock::now() < until) {
        if (mosquitto_loop(mosq_, 100, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
}

// Called from mosquitto_loop on the loop thread. Codes 4 and 5 get a login hint: to give one when
// no user is set, and to check it otherwise.
void MqttPublisher::OnConnect(mosquitto* m, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc != 0) {
        MqttReport report;
        report.kind = MqttReport::Kind::kRefused;
        report.detail = mosquitto_connack_string(rc);
        if (rc == 4 || rc == 5)
            report.hint = p->config_.user.empty() ? MqttReport::Hint::kWantsLogin
                                                  : MqttReport::Hint::kCheckLogin;
        p->refused_ = true;
        p->Report(std::move(report));
        // Wakes Stop, whose drain loop ends on refused_.
        p->changed_.notify_all();
        return;
    }
    p->refused_ = false;
    p->connected_ = true;
    p->everConnected_ = true;
    p->acceptedSinceRetry_ = true;
    {
        // Held from the publish to the insert, so OnPublish cannot count this status message's
        // acknowledgement as a call's.
        std::lock_guard lock(p->statusMutex_);
        int mid = 0;
        if (mosquitto_publish(m, &mid, p->statusTopic_.c_str(),
                              static_cast<int>(sizeof kOnline - 1), kOnline, 1,
                              true) == MOSQ_ERR_SUCCESS) {
            p->statusMids_.insert(mid);
        }
    }
    {
        std::lock_guard lock(p->mutex_);
        // Only connackSeen_ is set here. The session opens after this loop call returns, in
        // OpenSessionAfterAcceptance.
        p->connackSeen_ = true;
    }
    p->Report({MqttReport::Kind::kConnected, {}, p->callsTopic_});
    p->changed_.notify_all();
}

void MqttPublisher::OpenSessionAfterAcceptance() {
    // Runs on the loop thread once the loop call that handled the acceptance has returned,
    // so the calls the library held from the lost connection are already on their way:
    // calls taken meanwhile follow them, in order.
    std::lock_guard lock(mutex_);
    // Acts only after an acceptance. Clearing the flag hands the backlog over once per acceptance.
    if (!connackSeen_)
        return;
    connackSeen_ = false;
    // Calls taken while no session was up go out in the order Publish took them. waiting_ already
    // counts each of them.
    for (const std::string& payload : pending_) {
        mosquitto_publish(mosq_, nullptr, callsTopic_.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, false);
    }
    pending_.clear();
    // From here on, Publish hands calls straight to the library while pending_ is empty.
    session_ = true;
}

// Any disconnect, the broker's or Stop's, ends the session, so later calls wait in pending_ until
// the next acceptance.
void MqttPublisher::OnDisconnect(mosquitto*, void* self, int) {
    auto* p = static_cast<MqttPublisher*>(self);
    p->connected_ = false;
    {
        std::lock_guard lock(p->mutex_);
        p->session_ = false;
        p->connackSeen_ = false;
    }
    p->changed_.notify_all();
}

// Each QoS 1 acknowledgement arrives here. A status message's id is removed and not counted; any
// other id counts as published and lowers waiting_, never below zero.
void MqttPublisher::OnPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    bool status = false;
    {
        std::lock_guard lock(p->statusMutex_);
        status = p->statusMids_.erase(mid) != 0;
    }
    if (!status) {
        p->published_++;
        if (p->waiting_ > 0)
            p->waiting_--;
    }
    {
        std::lock_guard lock(p->mutex_);  // a waiter checks and sleeps under it: no lost wake-up
    }
    p->changed_.notify_all();
}

void MqttPublisher::OnLog(mosquitto*, void* self, int level, const char* text) {
    // Error lines (TLS failures above all) give the next report its detail. The library
    // writes no password into them.
    if (level != MOSQ_LOG_ERR || text == nullptr)
        return;
    auto* p = static_cast<MqttPublisher*>(self);
    // Not `mutex_` nor `statusMutex_`: the library may log from a call made under them.
    std::lock_guard lock(p->logMutex_);
    // Only the first error line since Run last took the text is kept.
    if (p->lastLogError_.empty())
        p->lastLogError_ = text;
}

bool MqttPublisher::Publish(const std::string& payload) {
    // Example: with queueLimit 100 and 100 calls waiting, the next call is dropped. Only the first
    // drop of a burst reports kQueueFull, and the next accepted call reports how many were
    // dropped.
    if (mosq_ == nullptr || waiting_ >= config_.queueLimit) {
        dropped_++;
        if (droppedInBurst_++ == 0 && mosq_ != nullptr) {
            Report({MqttReport::Kind::kQueueFull, {}, {}, config_.queueLimit});
        }
        return false;
    }
    int rc = MOSQ_ERR_SUCCESS;
    {
        std::lock_guard lock(mutex_);
        // Counted before the hand-over: the acknowledgement may come before this returns.
        waiting_++;
        // While pending_ holds anything, new calls join it even with a session up, so none
        // overtakes the backlog.
        if (!session_ || !pending_.empty()) {
            pending_.push_back(payload);
        } else {
            // The library keeps a QoS 1 message that it cannot send at once (it answers "no
            // connection" when the connection was just lost) and sends it again after the
            // next acceptance, in order.
            rc = mosquitto_publish(mosq_, nullptr, callsTopic_.c_str(),
                                   static_cast<int>(payload.size()), payload.data(), 1, false);
            // MOSQ_ERR_NO_CONN keeps the count because the library still holds the message. Any
            // other error undoes it.
            if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
                waiting_--;
        }
    }
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
        dropped_++;
        Report({MqttReport::Kind::kNotQueued, {}, ErrorText(rc)});
        return false;
    }
    accepted_++;
    if (droppedInBurst_ > 0) {
        Report({MqttReport::Kind::kDroppedWhileFull, {}, {}, droppedInBurst_});
        droppedInBurst_ = 0;
    }
    return true;
}

// Example: 10 calls waiting with a 500 ms drain. Each wait ends as soon as waiting_ drops below
// its last value, and the loop gives up once 500 ms pass with no acknowledgement.
uint64_t MqttPublisher::Stop(std::chrono::milliseconds drain) {
    if (mosq_ == nullptr)
        return 0;
    {
        // Wait while the broker makes progress; give up after `drain` without any.
        std::unique_lock lock(mutex_);
        uint64_t lastWaiting = waiting_;
        while (waiting_ > 0 && drain.count() > 0 && !refused_) {
            changed_.wait_for(lock, drain, [&] { return waiting_ < lastWaiting || refused_; });
            if (waiting_ >= lastWaiting)
                break;
            lastWaiting = waiting_;
        }
    }
    // "offline" is published here because a clean DISCONNECT makes the broker discard the will.
    // Stop waits up to two seconds for its acknowledgement or for the connection to drop.
    if (connected_) {
        int mid = 0;
        bool sent = false;
        {
            std::lock_guard lock(statusMutex_);
            sent = mosquitto_publish(mosq_, &mid, statusTopic_.c_str(),
                                     static_cast<int>(sizeof kOffline - 1), kOffline, 1,
                                     true) == MOSQ_ERR_SUCCESS;
            if (sent)
                statusMids_.insert(mid);
        }
        if (sent) {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::seconds(2), [&] {
                std::lock_guard status(statusMutex_);
                return statusMids_.count(mid) == 0 || !connected_;
            });
        }
    }
    // Set before the disconnect, so Run treats the error that follows as the end. The notify cuts
    // short any retry pause.
    stopping_ = true;
    changed_.notify_all();
    mosquitto_disconnect(mosq_);
    // Joined before the destroy, because the thread uses mosq_ until it returns, flush included.
    if (thread_.joinable())
        thread_.join();
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    connected_ = false;
    {
        std::lock_guard lock(mutex_);
        // Calls left in pending_ are already among waiting_, so they count as lost below.
        pending_.clear();
        session_ = false;
    }
    // Every call not acknowledged, whether queued here or held by the destroyed library object,
    // counts as lost.
    const uint64_t lost = waiting_.exchange(0);
    if (lost > 0) {
        lost_ += lost;
        Report({MqttReport::Kind::kNotPublished, {}, {}, lost});
    }
    return lost;
}

MqttCounters MqttPublisher::Counters() const {
    MqttCounters c;
    // Each atomic is read on its own, so the counters together are not one snapshot.
    c.accepted = accepted_;
    c.published = published_;
    c.dropped = dropped_;
    c.lost = lost_;
    c.waiting = waiting_;
    c.connected = connected_;
    return c;
}

}  // namespace varlo
