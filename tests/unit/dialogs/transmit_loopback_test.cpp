// The Transmit command end to end: the call entered in CTxDialog is sent by the driver's
// transmit side on an emulated port, carried over a wire to a second driver instance and
// decoded by the program's serial receive path into the same document, where it must stand
// beside its TXMSG record with the same address, function and text.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "dialog_fixture.h"
#include "driver_transmitter.h"
#include "list_commands.h"
#include "serial_receiver.h"
#include "serial_wire.h"
#include "tx_dialog.h"

namespace varlo {
namespace {

using test::Wire;

constexpr uint16_t kPortBase = 0x3F8;  // emulated port index 0

void RecordMcr(void* context, double seconds, uint8_t mcr) {
    static_cast<std::vector<McrChange>*>(context)->push_back({seconds, mcr});
}

struct TxCase {
    const char* name;
    int encode;  // the dialog's list: beep, numeric, alphanumeric
    int rate;    // the dialog's list: 2400, 1200, 512 bit/s
    uint32_t bitRate;
    const char* address;
    int function;
    const char* message;
    const char* decoded;  // the text the receiving side shows
};

class TransmitLoopback : public test::DialogTest, public ::testing::WithParamInterface<TxCase> {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        Settings& s = doc->Holders();
        s.hardware.usecom = 1;
        s.hardware.errcor = 1;
        // Beep, Num, Alpha, Alpha for function bits 0..3, so each call keeps its kind.
        s.decoder.fct0 = 0, s.decoder.fct1 = 1, s.decoder.fct2 = 2, s.decoder.fct3 = 2;
        s.document.TransTbl.clear();
        doc->ApplySettings();
        list.doc = doc.get();
    }

    ListCommandContext list;
};

TEST_P(TransmitLoopback, TheDialogsCallIsDecodedBackFromTheSerialLine) {
    const TxCase c = GetParam();

    // The sending side: the program's driver with its port set up for the call's rate.
    CKvxClient sender;
    CEngine unused;
    CSerialReceiver senderPath(sender, unused);
    ASSERT_TRUE(senderPath.OpenAndCheckDriver(KVX_LIBRARY));
    const KvxHarness& tx = sender.Harness();
    ASSERT_TRUE(tx.HasEmulation());
    ASSERT_EQ(tx.emuEnable(1u), 0u);
    std::vector<McrChange> changes;
    tx.emuSetOutput(kPortBase, &RecordMcr, &changes);
    SerialSettings port;
    port.port = 0;
    port.irq = 1;
    port.usecom = 1;
    port.txdelay = doc->Holders().encoder.txdelay;
    port.pttinv = doc->Holders().encoder.pttinv;
    ASSERT_TRUE(senderPath.OpenSerialPort(port));
    tx.emuRunUntil(0.02);

    CDriverTransmitter transmitter(sender);
    const double start = tx.emuNow();
    ASSERT_TRUE(TransmitCommand(list, transmitter, [&](QWidget& w) {
        auto& dialog = dynamic_cast<CTxDialog&>(w);
        dialog.Address()->setText(c.address);
        dialog.Function()->setCurrentIndex(c.function);
        dialog.Message()->setText(c.message);
        dialog.Encode()->setCurrentIndex(c.encode);
        dialog.BitRate()->setCurrentIndex(c.rate);
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    }));
    ASSERT_EQ(transmitter.LastAnswer(), 1u);
    for (double t = start + 0.01; sender.TransmitState() != 0 || sender.PttState() != 0;
         t += 0.01) {
        // A whole packet at 512 bit/s with its preamble lasts about 22 s.
        ASSERT_LT(t, start + 60.0) << "the transmission did not end";
        tx.emuRunUntil(t);
    }
    tx.emuSetOutput(kPortBase, nullptr, nullptr);
    senderPath.Shutdown();
    std::vector<McrChange> trace{{start, 0}};
    for (const McrChange& m : changes) {
        if (m.time < start)
            trace.front().mcr = m.mcr;
        else
            trace.push_back(m);
    }

    // The wire: noise, the transmission 1 % slow with some jitter, noise.
    Wire wire;
    wire.clock = 1.01;
    wire.jitter = 0.05;
    double t = wire.Noise(0, 0.7, c.bitRate);
    t = wire.Transmission(trace, doc->Holders().encoder.txinv, port.pttinv, t, c.bitRate);
    t = wire.Noise(t, 0.4, c.bitRate);

    // The receiving side: a second driver instance feeding the document's engine.
    CKvxClient receiver;
    CSerialReceiver receiverPath(receiver, doc->Engine());
    ASSERT_TRUE(receiverPath.OpenAndCheckDriver(test::SecondInstancePath(KVX_LIBRARY)));
    const KvxHarness& rx = receiver.Harness();
    ASSERT_EQ(rx.emuEnable(1u), 0u);
    rx.emuSetInput(kPortBase, &Wire::Input, &wire);
    SerialSettings in;
    in.port = 0;
    in.usecom = 1;
    in.errcor = 1;
    in.rxbitrate = 3;  // automatic
    ASSERT_TRUE(receiverPath.OpenSerialPort(in));
    for (double poll = 0.1; poll < t + 1.0; poll += 0.1) {
        rx.emuRunUntil(poll);
        receiverPath.PollSerialReceiver();
    }
    rx.emuSetInput(kPortBase, nullptr, nullptr);
    receiverPath.Shutdown();

    ASSERT_EQ(doc->MessageList().Count(), 2u);
    const CMsg& sent = doc->MessageList()[0];
    const CMsg& heard = doc->MessageList()[1];
    EXPECT_EQ(sent.Mode(), kModeTx);
    EXPECT_NE(heard.Mode(), kModeTx);
    EXPECT_EQ(heard.Source(), kSourceCom);
    EXPECT_EQ(heard.rateIndex, sent.rateIndex);
    EXPECT_EQ(heard.address, sent.address);
    EXPECT_EQ(heard.address, std::stoul(c.address));
    EXPECT_EQ(heard.function, sent.function);
    EXPECT_EQ(heard.msgType, sent.msgType);
    EXPECT_EQ(heard.text.substr(0, std::string(c.decoded).size()), c.decoded);
}

INSTANTIATE_TEST_SUITE_P(Calls, TransmitLoopback,
                         ::testing::Values(TxCase{"Alpha1200", 2, 1, 1200, "1234567", 3,
                                                  "Fire at the mill", "Fire at the mill"},
                                           TxCase{"Numeric512", 1, 2, 512, "4711", 1, "0815-4711",
                                                  "0815-4711"},
                                           TxCase{"Beep2400", 0, 0, 2400, "2097151", 0, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varlo
