// Shared set-up of the desktop tests: settings and data in a temporary folder, a document
// with a fixed clock, and records added as the engine would add them.
#pragma once

#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "msg.h"
#include "tamsa_doc.h"

namespace varlo::test {

struct DesktopFixture {
    DesktopFixture() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path() + "/config");
        doc = std::make_unique<CTamsaDoc>(nullptr, dir.path() + "/data");
        doc->MessageList().SetClock([this] { return now; });
    }

    // Adds a call and dispatches it. mode 0..4, rateIndex 0 = 2400, 1 = 1200, 2 = 512.
    void Add(uint32_t address, const std::string& text, int mode = 3, int rateIndex = 1,
             int source = 1, int function = 3) {
        CMsg m;
        m.kind = static_cast<uint32_t>(mode | source << 4);
        m.rateIndex = static_cast<uint32_t>(rateIndex);
        m.address = address;
        m.function = static_cast<uint32_t>(function);
        m.msgType = 2;
        m.text = text;
        doc->AddMessage(m);
        ++now;
        doc->UpdateAllViews();
    }

    QTemporaryDir dir;
    int64_t now = 1700000000;
    std::unique_ptr<CTamsaDoc> doc;
};

}  // namespace varlo::test
