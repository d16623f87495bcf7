// The monitor list's commands that need a dialog or a device: Copy (57634), Transmit
// (32771), list entry Properties (32817), and Print, Print Preview and Print Setup. The main
// frame calls them with the view's selection; each asks the document for what it needs.
// Main thread of the desktop program.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "settings.h"
#include "settings_sheets.h"

class QDialog;
class QPrinter;
class QWidget;

namespace varlo {

class CTamsaDoc;
class PacketTransmitter;

struct ListCommandContext {
    CTamsaDoc* doc = nullptr;
    QWidget* parent = nullptr;
    // The selected monitor-list rows in list order.
    std::function<std::vector<size_t>()> selectedRows;
    // A progress bar in the status bar over [0, maximum]; optional.
    std::function<void(qint64 maximum)> progressStart;
    std::function<void(qint64 value)> progressStep;
    std::function<void()> progressEnd;
};

// Copy: the selected entries (or, when none is selected and the user agrees, every entry) as
// record lines with CR LF on the clipboard. Messages 33467 (empty list), 33466 (question)
// and 33454 (no clipboard). True when text was put on the clipboard.
bool CopyCommand(const ListCommandContext& context);

// The call the transmit dialog is pre-filled with: the record of the only selected entry, if
// it is still in the message list. False when there is none (the dialog keeps its values).
bool PrefillTransmit(const ListCommandContext& context, TxDialogValues& values);

// Transmit: nothing while `usecom` is off. Pre-fills, runs CTxDialog (through `runDialog`
// when given, for tests), sends the call through `transmitter`, and enters it in the list as
// a "TXMSG" record that is dispatched at once. True when the dialog ended with OK.
bool TransmitCommand(const ListCommandContext& context, PacketTransmitter& transmitter,
                     const std::function<bool(QWidget& dialog)>& runDialog = {});

// Properties of the selected entries: the alias dialog once for each, from the top; Cancel
// ends the command. `runDialog` (tests) returns the dialog's result instead of exec().
void AliasCommand(const ListCommandContext& context,
                  const std::function<int(QWidget& dialog)>& runDialog = {});

// Print, Print Preview and Print Setup on one printer kept for the run, so a setup choice
// holds for the next print.
class CPrintCommands {
  public:
    // `printer` must outlive the commands.
    explicit CPrintCommands(QPrinter& printer) : printer_(printer) {}

    // `documentTitle`: the list file's name shown in the footer.
    void Print(const ListCommandContext& context, const QString& documentTitle);
    // `runDialog` (tests, screenshots) runs the preview window instead of exec().
    void Preview(const ListCommandContext& context, const QString& documentTitle,
                 const std::function<void(QDialog& preview)>& runDialog = {});
    void Setup(QWidget* parent);

    QPrinter& Printer() { return printer_; }

  private:
    QPrinter& printer_;
};

}  // namespace varlo
