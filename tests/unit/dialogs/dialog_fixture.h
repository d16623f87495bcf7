// Test helpers: a prompter that records messages and answers questions and file dialogs from
// a script, and the document test fixture (a document on temporary configuration and data
// folders) with the context the sheets get from the main window (commands handled by the
// document and recorded).
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "prompter.h"
#include "sheet_context.h"
#include "tamsa_doc.h"

namespace varlo::test {

struct FakePrompter : Prompter {
    std::vector<QString> messages;
    std::vector<QString> questions;
    bool answer = true;
    std::deque<QString> files;  // answers of the file dialogs, in order; none left = cancel
    std::vector<FileDialogRequest> specs;

    std::function<void()> onMessage;  // runs while a message is shown

    void Message(QWidget*, const QString& text) override {
        messages.push_back(text);
        if (onMessage)
            onMessage();
    }
    bool AskOkCancel(QWidget*, const QString& text) override {
        questions.push_back(text);
        return answer;
    }
    QString OpenFile(QWidget*, const FileDialogRequest& request) override { return Next(request); }
    QString SaveFile(QWidget*, const FileDialogRequest& request) override { return Next(request); }

  private:
    QString Next(const FileDialogRequest& request) {
        specs.push_back(request);
        if (files.empty())
            return QString();
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

class DialogTest : public DocTest {
  protected:
    void SetUp() override {
        DocTest::SetUp();
        // As the program does at start: settings are written back only once they were read.
        doc->ReadSettings();
        QObject::connect(doc.get(), &CTamsaDoc::messageRequested,
                         [this](int id) { docMessages.push_back(id); });
        SetPrompter(&prompter);
        context.doc = doc.get();
        context.sendCommand = [this](int id) {
            commands.push_back(id);
            doc->OnCommand(id);
        };
        context.driverOpen = [this] { return driverOpen; };
        context.deviceNames = [this] { return devices; };
        context.serialPorts = [this] { return ports; };
        context.overrunCount = [this] { return overruns; };
    }
    void TearDown() override { SetPrompter(nullptr); }

    // A value of the written settings file, or an invalid QVariant.
    QVariant Stored(const QString& key) const {
        QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
        return ini.value(key);
    }

    // Adds a record and dispatches it.
    void AddShown(uint32_t address, const std::string& text, uint32_t rateIndex = 1,
                  uint32_t function = 3, uint32_t type = 2) {
        CMsg m;
        m.kind = 3 | (1u << 4);
        m.rateIndex = rateIndex;
        m.address = address;
        m.function = function;
        m.msgType = type;
        m.text = text;
        doc->AddMessage(m);
        doc->OnCommand(kIdDispatchNewMessages);
    }

    FakePrompter prompter;
    SheetContext context;
    std::vector<int> commands;
    std::vector<int> docMessages;
    bool driverOpen = false;
    std::vector<std::string> devices;
    std::vector<std::string> ports;
    unsigned overruns = 0;
};

}  // namespace varlo::test
