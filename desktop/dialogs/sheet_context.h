// What the settings pages and dialogs need of the program around them: the document (its
// settings holders, engine and tables), the way to send a command id to the main window, and
// the facts about the machine that the Hardware and Statistic pages show. Filled by the main
// frame from the running program, by tests from fakes. Main thread of the desktop program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace varlo {

class CTamsaDoc;

// What the MQTT output has done with the shown calls since the program started.
struct MqttStatistic {
    uint64_t published = 0;  // acknowledged by the broker
    uint64_t waiting = 0;    // sent, not acknowledged yet
    uint64_t dropped = 0;    // refused while the queue was full
    uint64_t lost = 0;       // still unacknowledged when the output stopped
    std::string report;      // the latest report in the user's language (UTF-8), "" if none
};

struct SheetContext {
    CTamsaDoc* doc = nullptr;
    // Sends a command id to the main window and returns when it has been handled (1310 saves
    // and applies every setting, 32821 rebuilds the monitor list).
    std::function<void(int id)> sendCommand;
    // The Options page's values were taken back (OK or Apply): the remote server and the
    // MQTT output follow them at once. Optional.
    std::function<void()> networkSettingsApplied;
    // Whether the serial driver is open (Enable COM Port is greyed without it).
    std::function<bool()> driverOpen;
    // The capture devices' names in device-number order, as the capture found them.
    std::function<std::vector<std::string>()> deviceNames;
    // The serial devices the machine has, offered for `comdevice`.
    std::function<std::vector<std::string>()> serialPorts;
    // Buffers the sound capture could not demodulate in time.
    std::function<unsigned()> overrunCount;
    // The MQTT output's counters; optional (the Statistic page shows zeros without it).
    std::function<MqttStatistic()> mqttStatistic;
    // The SDR devices SoapySDR finds: argument string and name. Optional.
    std::function<std::vector<std::pair<std::string, std::string>>()> sdrDevices;
    // The tuner's error the running SDR input measured, as a ppm correction (the stored
    // correction included); false while nothing was measured. Optional.
    std::function<bool(double& ppm, double& hz)> sdrMeasuredError;
};

// The serial device files in `devDir` (normally /dev): ttyS*, ttyUSB* and ttyACM*, sorted
// by kind and then by number.
std::vector<std::string> ListSerialPorts(const std::string& devDir = "/dev");

}  // namespace varlo
