// The commands whose windows are the settings sheets, the transmit and alias dialogs, copy
// and print. They exist in menus, toolbar and context menu from the start; each is greyed
// until its handler is set here. Called once by the application object after the main
// window is built; main thread.
#pragma once

class QPrinter;

namespace varlo {

class CTamsaDoc;
class CommandTable;
class CMainFrame;
class CTamsaView;
class MonitorRuntime;

struct DialogContext {
    CTamsaDoc& doc;
    CommandTable& commands;
    CMainFrame& frame;
    CTamsaView& view;         // SelectedRows(), Model(), Tree()
    QPrinter& printer;        // landscape by default
    MonitorRuntime& runtime;  // driver (transmit), capture (device names, overruns)
};

void InstallDialogCommands(DialogContext& context);

}  // namespace varlo
