// The commands whose windows are the settings sheets, the transmit and alias dialogs, copy
// and print: their handlers and the states the toolbar shows.
#include "dialog_commands.h"

#include <QApplication>
#include <QFileInfo>
#include <memory>

#include "command_table.h"
#include "driver_transmitter.h"
#include "list_commands.h"
#include "main_frame.h"
#include "monitor_runtime.h"
#include "mqtt_report_text.h"
#include "my_status_bar.h"
#include "resource_texts.h"
#include "settings_sheets.h"
#include "soapy_source.h"
#include "tamsa_doc.h"
#include "tamsa_view.h"

namespace varlo {

namespace {

// What every sheet and dialog command shares; lives as long as the command table's handlers.
struct DialogCommands {
    explicit DialogCommands(const DialogContext& c)
        : context(c),
          transmitter(c.runtime.Driver()),
          pocsag(Sheets()),
          general(Sheets()),
          print(c.printer) {}

    SheetContext Sheets() {
        SheetContext s;
        DialogContext& c = context;
        s.doc = &c.doc;
        // 1310 goes to the document (save and apply); 32821 to the view's Update.
        s.sendCommand = [&c](int id) {
            if (!c.commands.HasHandler(id) || !c.commands.Send(id))
                c.doc.OnCommand(id);
        };
        s.networkSettingsApplied = [&c] { c.runtime.ApplyNetworkSettings(); };
        s.driverOpen = [&c] { return c.runtime.Driver().IsOpen(); };
        s.deviceNames = [&c] {
            const auto& names = c.runtime.Capture().deviceNames;
            return std::vector<std::string>(names.begin(), names.end());
        };
        s.serialPorts = [] { return ListSerialPorts(); };
        s.sdrDevices = [] {
            std::string error;
            std::vector<std::pair<std::string, std::string>> devices;
            for (const SdrDeviceInfo& d : ListSdrDevices(error))
                devices.emplace_back(d.args, d.label);
            return devices;
        };
        s.sdrMeasuredError = [&c](double& ppm, double& hz) {
            const SdrInput::Status status = c.runtime.Sdr().GetStatus();
            if (!status.error.measured)
                return false;
            ppm = status.error.ppm;
            hz = status.error.hz;
            return true;
        };
        s.overrunCount = [&c] { return static_cast<unsigned>(c.runtime.Capture().overrunCount); };
        s.mqttStatistic = [&c] {
            const MqttCounters n = c.runtime.Mqtt().Counters();
            MqttStatistic figures{n.published, n.waiting, n.dropped, n.lost, {}};
            if (MqttReport report; c.runtime.LastMqttReport(report))
                figures.report = MqttReportLine(report).toStdString();
            return figures;
        };
        return s;
    }

    ListCommandContext List() {
        ListCommandContext l;
        DialogContext& c = context;
        l.doc = &c.doc;
        l.parent = &c.frame;
        l.selectedRows = [&c] { return c.view.SelectedRows(); };
        l.progressStart = [&c](qint64 maximum) {
            c.frame.StatusBar()->BeginProgress(QString(), 0, maximum);
        };
        l.progressStep = [&c](qint64 value) {
            c.frame.StatusBar()->StepProgress(value);
            // Every 64th entry: keep the window drawn during a long copy.
            if ((value & 0x3FFF) == 0)
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        l.progressEnd = [&c] { c.frame.StatusBar()->EndProgress(); };
        return l;
    }

    QString DocumentTitle() const {
        const std::string& path = context.doc.PathName();
        return path.empty() ? QString::fromUtf8(res::DialogText(0, "untitled"))
                            : QFileInfo(QString::fromStdString(path)).fileName();
    }

    DialogContext context;  // a copy: the caller's goes away after the installation
    CDriverTransmitter transmitter;
    CSet pocsag;
    CSetGeneral general;
    CPrintCommands print;
};

}  // namespace

void InstallDialogCommands(DialogContext& context) {
    CommandTable& t = context.commands;
    auto d = std::make_shared<DialogCommands>(context);
    t.SetHandler(res::kCmdCopy, [d] { CopyCommand(d->List()); });
    t.SetHandler(res::kCmdPrint, [d] { d->print.Print(d->List(), d->DocumentTitle()); });
    t.SetHandler(res::kCmdPrintPreview, [d] { d->print.Preview(d->List(), d->DocumentTitle()); });
    t.SetHandler(res::kCmdPrintSetup, [d] { d->print.Setup(&d->context.frame); });
    // Enabled with the serial path on; pressed while the driver sends.
    CTamsaDoc* doc = &context.doc;
    MonitorRuntime* runtime = &context.runtime;
    t.SetHandler(res::kCmdTransmit, [d] { TransmitCommand(d->List(), d->transmitter); });
    t.SetChecked(res::kCmdTransmit, [doc, runtime] {
        return doc->Holders().hardware.usecom != 0 && runtime->Driver().TransmitState() != 0;
    });
    t.SetEnabled(res::kCmdTransmit, [doc] { return doc->Holders().hardware.usecom != 0; });
    t.SetHandler(res::kCmdPocsagProperties, [d] { d->pocsag.Show(&d->context.frame); });
    t.SetHandler(res::kCmdGeneralProperties, [d] { d->general.Show(&d->context.frame); });
    // The status bar's input pane: the POCSAG sheet on the page where inputs are switched on.
    t.SetHandler(res::kCmdInputSettings, [d] {
        d->pocsag.SelectPage(CSet::kHardware);
        d->pocsag.Show(&d->context.frame);
    });
    t.SetHandler(res::kCmdEntryProperties, [d] { AliasCommand(d->List()); });
}

}  // namespace varlo
