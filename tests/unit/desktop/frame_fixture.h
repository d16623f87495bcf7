// The main frame on a real document, made anew for each test, and made again on the same
// settings as a new run of the program would: the frame tests' shared fixture.
#pragma once

#include <QObject>
#include <QTest>
#include <memory>

#include "command_table.h"
#include "desktop_fixture.h"
#include "main_frame.h"
#include "resource_texts.h"
#include "settings_store.h"

namespace varlo::test {

class FrameFixture : public QObject {
  protected:
    std::unique_ptr<test::DesktopFixture> f;
    std::unique_ptr<CommandTable> commands;
    std::unique_ptr<CMainFrame> frame;

    void MakeFrame() {
        frame.reset();
        commands = std::make_unique<CommandTable>();
        frame = std::make_unique<CMainFrame>(*f->doc, *commands, [] { return OpenUserSettings(); });
        frame->trayAvailable = [] { return false; };
    }
    // A new run of the window on the same settings.
    void Reopen() {
        frame->SavePlacement();
        f->doc->SetHasMainWindow(true);
        MakeFrame();
        frame->ActivateFirstTime();
        QTest::qWait(20);
    }

    void SetUpFrame() {
        res::SetLanguage(res::Language::kEnglish);
        f = std::make_unique<test::DesktopFixture>();
        MakeFrame();
    }
    void TearDownFrame() {
        frame.reset();
        commands.reset();
        f.reset();
    }
};

}  // namespace varlo::test
