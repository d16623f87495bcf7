// The status bar's words for the input in use: the sound card with its channels, the
// recording played in its place, the serial receiver's port, or that no input is enabled.
// Main thread.
#pragma once

#include <QString>
#include <string>

namespace varlo {

struct InputFacts {
    bool soundCard = false;  // the sound card (or the recording standing in for it) is on
    bool recording = false;  // a recording stands in for the sound card
    QString deviceName;      // the sound card's name, or the recording's file name
    bool twoChannels = false;
    bool serial = false;      // the serial receiver is on
    QString serialDevice;     // its port
    bool serialLost = false;  // ... whose device has gone
    bool sdr = false;         // the SDR receiver is on
    bool sdrReplay = false;   // an IQ recording stands in for the device
    QString sdrName;          // the device's argument string, or the recording's file name
    int sdrChannels = 0;
    bool sdrLost = false;    // the device went away and is waited for
    bool sdrFailed = false;  // it could not be opened or set up
};

// "Sound card: NAME (left and right)", "Recording: FILE", "Serial receiver: /dev/ttyS0",
// "SDR: driver=rtlsdr, 2 channels", "IQ recording: FILE, 2 channels", the inputs joined by
// "; ", or "No receiver enabled".
QString InputText(const InputFacts& facts);

// The serial receiver's port as the driver opens it: `device` when set, else /dev/ttyS for
// COM1 to COM4 (`port` 1-4).
QString SerialDeviceName(const std::string& device, int port);

}  // namespace varlo
