// Test helper: a document on temporary configuration and data directories, with hooks and
// signals recorded in one ordered event list.
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <memory>
#include <string>
#include <vector>

#include "settings_store.h"
#include "tamsa_doc.h"
#include "temp_dir.h"

namespace varlo::test {

// Every test gets a fresh document on its own temporary directories. Because doc is declared after
// config and data, it is destroyed before them.
class DocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // This runs before the document is built, so every user-scope INI QSettings, including the
        // one the document opens, resolves under config.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(config.Path()));
        doc = std::make_unique<CTamsaDoc>(nullptr, QString::fromStdString(data.Path()));
        // The document and its message list both read the fixture's now, so a test moves time just
        // by assigning it, as the autosave test does with start + 70.
        doc->SetClock([this] { return now; });
        doc->MessageList().SetClock([this] { return now; });
    }

    // Tests write this file directly, or through a QSettings on the same path, to prepare what the
    // document will read.
    std::string IniPath() const { return config.File("Quenmarsh/varlo.ini"); }

    // The hooks and signals, each appending its name to `events`.
    void RecordEverything() {
        // Each recorder appends to the one events list, so hook calls and signal emissions keep
        // their relative order and a test can compare the whole sequence.
        CTamsaDoc::Hooks& h = doc->GetHooks();
        h.firstApply = [this] { events.push_back("firstApply"); };
        h.openCapture = [this](bool on) {
            events.push_back(on ? "openCapture(on)" : "openCapture(off)");
        };
        // The hook returns serialOk, so a test can make opening the port fail by clearing it
        // beforehand.
        h.openSerialPort = [this] {
            events.push_back("openSerialPort");
            return serialOk;
        };
        h.pollSerialReceiver = [this] { events.push_back("pollSerial"); };
        h.resetStatistics = [this] { events.push_back("resetStatistics"); };
        h.startRemoteServer = [this] { events.push_back("startRemoteServer"); };
        h.stopRemoteServer = [this] { events.push_back("stopRemoteServer"); };
        h.closeCapture = [this] { events.push_back("closeCapture"); };
        h.freeCaptureBuffers = [this] { events.push_back("freeCaptureBuffers"); };
        h.closeSerial = [this] { events.push_back("closeSerial"); };
        QObject::connect(doc.get(), &CTamsaDoc::messageRequested,
                         [this](int id) { events.push_back("message " + std::to_string(id)); });
        QObject::connect(doc.get(), &CTamsaDoc::commandPosted,
                         [this](int id) { events.push_back("command " + std::to_string(id)); });
        QObject::connect(doc.get(), &CTamsaDoc::monitorRebuilt,
                         [this] { events.push_back("monitorRebuilt"); });
    }

    TempDir config;
    TempDir data;
    int64_t now = 1700000000;
    bool serialOk = true;
    std::vector<std::string> events;
    std::unique_ptr<CTamsaDoc> doc;
};

}  // namespace varlo::test
