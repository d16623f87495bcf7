// One slot per command: set the handler (and, where the toolbar shows a state, the checked
// or enabled function) with CommandTable::Set or SetHandler.
#include "dialog_commands.h"

#include "command_table.h"
#include "resource_texts.h"

namespace varlo {

void InstallDialogCommands(DialogContext& context) {
    CommandTable& t = context.commands;
    // Copy the selected entries (or all, after 33466) to the clipboard.
    t.SetHandler(res::kCmdCopy, {});
    // Print, preview and printer set-up (context.printer).
    t.SetHandler(res::kCmdPrint, {});
    t.SetHandler(res::kCmdPrintPreview, {});
    t.SetHandler(res::kCmdPrintSetup, {});
    // The transmit dialog; the toolbar button shows pressed while a transmission runs
    // (SetChecked). The context menu greys it while `usecom` is 0.
    t.SetHandler(res::kCmdTransmit, {});
    // The POCSAG sheet and the general sheet (the latter rebuilds the list, command 32821,
    // when the filter, `filterfct` or the repeated-call values changed on OK).
    t.SetHandler(res::kCmdPocsagProperties, {});
    t.SetHandler(res::kCmdGeneralProperties, {});
    // The alias dialog for each selected entry (context menu, Enter, double-click).
    t.SetHandler(res::kCmdEntryProperties, {});
}

}  // namespace varlo
