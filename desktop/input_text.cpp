// Wording of the input pane.
#include "input_text.h"

#include <string>

#include "qt_texts.h"

namespace varlo {

QString InputText(const InputFacts& f) {
    QString text;
    // A recording is described by its name alone; a sound card also gets the wording for one or
    // both channels.
    if (f.soundCard) {
        text = f.recording ? res::Tr(res::kStrInputRecording).arg(f.deviceName)
                           : res::Tr(res::kStrInputSoundCard)
                                 .arg(f.deviceName, res::Tr(f.twoChannels ? res::kStrBothChannels
                                                                          : res::kStrOneChannel));
    }
    if (f.sdr) {
        // Each further input is joined with "; ".
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        // A lost device is reported ahead of a failed one; only when neither applies is the replay
        // or device shown with its channel count.
        if (f.sdrLost)
            text += res::Tr(res::kStrSdrLostPane).arg(f.sdrName);
        else if (f.sdrFailed)
            text += res::Tr(res::kStrSdrFailedPane).arg(f.sdrName);
        else
            text += res::Tr(f.sdrReplay ? res::kStrInputIqRecording : res::kStrInputSdr)
                        .arg(f.sdrName)
                        .arg(f.sdrChannels);
    }
    if (f.serial) {
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += f.serialLost ? res::Tr(res::kStrPortLostPane)
                             : res::Tr(res::kStrInputSerial).arg(f.serialDevice);
    }
    // When no input added any text, the result is the "no receiver" text.
    return text.isEmpty() ? res::Tr(res::kStrNoReceiverPane) : text;
}

QString SerialDeviceName(const std::string& device, int port) {
    if (!device.empty())
        return QString::fromStdString(device);
    // Ports 1 to 4 become /dev/ttyS0 to /dev/ttyS3; any other port keeps its COM name, e.g. 5
    // gives "COM5".
    return port >= 1 && port <= 4 ? QStringLiteral("/dev/ttyS%1").arg(port - 1)
                                  : QStringLiteral("COM%1").arg(port);
}

}  // namespace varlo
