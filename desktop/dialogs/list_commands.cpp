// Copy, Transmit, entry Properties and printing.
#include "list_commands.h"

#include <QApplication>
#include <QClipboard>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "clipboard_text.h"
#include "entry_alias_dialog.h"
#include "monitor_printer.h"
#include "packet_encoder.h"
#include "prompter.h"
#include "qt_texts.h"
#include "settings_store.h"
#include "tamsa_doc.h"
#include "tx_dialog.h"

namespace varlo {

namespace {

// Without a selectedRows callback the selection counts as empty.
std::vector<size_t> Selected(const ListCommandContext& context) {
    return context.selectedRows ? context.selectedRows() : std::vector<size_t>{};
}

}  // namespace

bool CopyCommand(const ListCommandContext& context) {
    const CMonitorList& entries = context.doc->Monitor().Entries();
    Prompter& prompter = CurrentPrompter();
    // An empty list shows a message and returns false before anything else happens.
    if (entries.Empty()) {
        prompter.Message(context.parent, res::Tr(33467));
        return false;
    }
    const std::vector<size_t> rows = Selected(context);
    std::vector<bool> selected;
    // With no selection the user must agree, and selected is then passed on empty. Otherwise it is
    // a mask by row: rows {0, 2} of four entries give {true, false, true, false}, and rows past
    // the count are dropped.
    if (rows.empty()) {
        if (!prompter.AskOkCancel(context.parent, res::Tr(33466)))
            return false;
    } else {
        selected.assign(entries.Count(), false);
        for (size_t row : rows) {
            if (row < selected.size())
                selected[row] = true;
        }
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        prompter.Message(context.parent, res::Tr(33454));
        return false;
    }
    // The clipboard is cleared before the text is built, so an empty result leaves it empty and
    // returns false.
    clipboard->clear();

    // The progress range is 0 to the entry count; each step reports the index that
    // BuildClipboardText passes to the callback.
    if (context.progressStart)
        context.progressStart(static_cast<qint64>(entries.Count()));
    const std::string text =
        BuildClipboardText(entries, context.doc->Aliases(), selected, [&](size_t index) {
            if (context.progressStep)
                context.progressStep(static_cast<qint64>(index));
        });
    if (context.progressEnd)
        context.progressEnd();
    if (text.empty())
        return false;
    clipboard->setText(HolderToQString(text, TextKind::kCp1252));
    return true;
}

bool PrefillTransmit(const ListCommandContext& context, TxDialogValues& values) {
    const std::vector<size_t> rows = Selected(context);
    // Only a single selected row prefills; no row or several rows leave the values as they are.
    if (rows.size() != 1)
        return false;
    CMonitor& monitor = context.doc->Monitor();
    if (rows.front() >= monitor.Entries().Count())
        return false;
    // The entry's position finds its full record in the message list; a null result means the
    // record is no longer there.
    const uint64_t position = monitor.Entries().Entry(rows.front()).position;
    const CMsg* msg = context.doc->MessageList().AtPosition(position);
    if (msg == nullptr)
        return false;
    values.adr = static_cast<int>(msg->address);
    values.txbitrate = static_cast<int>(msg->rateIndex);
    values.fct = static_cast<int>(msg->function);
    values.encode = static_cast<int>(msg->msgType);
    values.msg = msg->text;
    return true;
}

bool TransmitCommand(const ListCommandContext& context, PacketTransmitter& transmitter,
                     const std::function<bool(QWidget& dialog)>& runDialog) {
    CTamsaDoc& doc = *context.doc;
    // While the serial path is off no dialog is shown.
    if (doc.Holders().hardware.usecom == 0)
        return false;
    TxDialogValues& tx = doc.Holders().tx;
    // The result is ignored: without a prefill the dialog opens with the values left in tx by the
    // last transmit.
    PrefillTransmit(context, tx);
    CTxDialog dialog(tx, context.parent);
    const bool ok = runDialog ? runDialog(dialog) : dialog.exec() == QDialog::Accepted;
    if (!ok)
        return false;

    // txbitrate indexes the rates: 0 gives 2400, 1 gives 1200, 2 gives 512. Any other index sends
    // at 512, while the record below keeps the index as it is.
    static const uint32_t kRates[3] = {2400, 1200, 512};
    const uint32_t rate = tx.txbitrate >= 0 && tx.txbitrate < 3 ? kRates[tx.txbitrate] : 512;
    const uint32_t address = static_cast<uint32_t>(tx.adr);
    const uint32_t function = static_cast<uint32_t>(tx.fct);
    // The results are not looked at: a refused packet is entered in the list all the same.
    switch (tx.encode) {
        case 0:
            SendBeep(transmitter, rate, address, function);
            break;
        case 1:
            SendNumeric(transmitter, rate, address, function, tx.msg);
            break;
        case 2:
            // Alphanumeric text is encoded with the engine's character table.
            SendAlpha(transmitter, doc.Engine().characterTable, rate, address, function, tx.msg);
            break;
        default:
            // Any other encode value sends nothing, but the call is still entered in the list.
            break;
    }
    CMsg msg;
    msg.time = 0;
    // The source is shifted above the low four bits, which hold the mode.
    msg.kind = kModeTx | (kSourceCom << 4);
    msg.rateIndex = static_cast<uint32_t>(tx.txbitrate);
    msg.address = address;
    msg.function = function;
    msg.msgType = static_cast<uint32_t>(tx.encode);
    msg.text = tx.msg;
    doc.AddMessage(msg);
    // Dispatching at once shows the new record without waiting for received calls.
    doc.OnCommand(kIdDispatchNewMessages);
    return true;
}

void AliasCommand(const ListCommandContext& context,
                  const std::function<int(QWidget& dialog)>& runDialog) {
    CTamsaDoc& doc = *context.doc;
    // The rows are those on screen now: a sort going on in the background must not reorder
    // them while a dialog is open.
    doc.Monitor().FinishSorts();
    CMonitorList& entries = doc.Monitor().Entries();
    CAliases& aliases = doc.Aliases();
    // Calls go on arriving while a dialog is open, and the list's cut may take its first
    // entries: the selected entries are followed by their sequence numbers, not their rows.
    std::vector<uint64_t> selected;
    for (size_t row : Selected(context))
        selected.push_back(entries.FirstSequence() + row);
    const uint64_t generation = entries.Generation();
    // The row of a selected entry now; false when it is gone.
    auto rowOf = [&entries, generation](uint64_t sequence, size_t& row) {
        // Once the generation has changed, every remaining entry counts as gone.
        if (entries.Generation() != generation || sequence < entries.FirstSequence())
            return false;
        row = static_cast<size_t>(sequence - entries.FirstSequence());
        return row < entries.Count();
    };
    for (uint64_t sequence : selected) {
        size_t row = 0;
        if (!rowOf(sequence, row))
            continue;
        const CMsg* record = entries.Record(row);
        if (record == nullptr)
            continue;
        const uint32_t address = record->address;
        // Lookup loads the address's alias into aliases.current, which the dialog then shows.
        aliases.Lookup(address);
        CEntryAlias dialog(aliases.current, context.parent);
        const int result = runDialog ? runDialog(dialog) : dialog.exec();
        if (result == CEntryAlias::kOk) {
            const CAlias values = dialog.Values();
            // The old alias is removed first, so the edited one replaces it rather than being
            // added next to it.
            aliases.RemoveAddress(address);
            aliases.Add(values);  // an empty alias is not added, which removes the address
        } else if (result == CEntryAlias::kRemove) {
            aliases.RemoveAddress(address);
        } else {
            // Cancel, or any other result, ends the command; entries already handled keep their
            // changes.
            return;
        }
        // The row is found again because calls may have changed the list while the dialog was
        // open.
        if (rowOf(sequence, row))
            entries.SetAlias(row, aliases.Lookup(address));
    }
}

void CPrintCommands::Print(const ListCommandContext& context, const QString& documentTitle) {
    CTamsaDoc& doc = *context.doc;
    CMonitorPrinter printer(doc.Monitor().Entries(), doc.Aliases(),
                            DefaultPrintTexts(documentTitle));
    QPrintDialog dialog(&printer_, context.parent);
    // The dialog's allowed range and the printer's preselected range both run from 1 to the page
    // count.
    dialog.setMinMax(1, printer.PageCount());
    printer_.setFromTo(1, printer.PageCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    printer.Print(printer_);
}

void CPrintCommands::Preview(const ListCommandContext& context, const QString& documentTitle,
                             const std::function<void(QDialog& preview)>& runDialog) {
    CTamsaDoc& doc = *context.doc;
    CMonitorPrinter printer(doc.Monitor().Entries(), doc.Aliases(),
                            DefaultPrintTexts(documentTitle));
    // A range of 0 to 0 clears the range left by an earlier print, so the preview shows every
    // page.
    printer_.setFromTo(0, 0);
    QPrintPreviewDialog preview(&printer_, context.parent);
    // printer is a local captured by reference; the preview requests painting only while it runs
    // inside this function.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                     [&printer](QPrinter* target) { printer.Print(*target); });
    if (runDialog)
        runDialog(preview);
    else
        preview.exec();
}

void CPrintCommands::Setup(QWidget* parent) {
    // Choices made here stay in printer_ for later Print and Preview calls.
    QPageSetupDialog dialog(&printer_, parent);
    dialog.exec();
}

}  // namespace varlo
