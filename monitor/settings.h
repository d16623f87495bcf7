// The settings holders: every user setting as a data member of the object that edits it
// (pages, transmit dialog, document), with its default as the member's initial value, and
// the one table that names each value, its group and its order in the configuration store.
// Owned by the document; main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace varlo {

// How a text setting is held: record-side texts (filter, transmit text, password) as
// Windows-1252 bytes so they meet record texts byte for byte; paths and font names as UTF-8.
enum class TextKind { kCp1252, kUtf8 };

struct TxDialogValues {  // CTxDialog
    int adr = 1234567;
    int encode = 0;
    int txbitrate = 1;
    int fct = 0;
    std::string msg = "0123456789";
};

struct DecoderValues {  // CDecoder page
    int rxbitrate = 3;
    int skyper = 0;
    int fct0 = 3, fct1 = 3, fct2 = 3, fct3 = 3;
    int demod = 1;  // 0 classic demodulator, 1 enhanced (soft decisions)
};

struct EncoderValues {  // CEncoder page
    int txinv = 0;
    int pttinv = 1;
    int txdelay = 20;
};

struct HardwareValues {  // CHardware page
    int port = 1;
    int irq = 0;  // stored as `int`: 0..7 stand for IRQ 3, 4, 5, 7, 9, 10, 11, 12
    int syncword = 0x7CD215D8;
    std::string syncwordText;  // what the page edits; never stored, rebuilt as "0x%X"
    // The stored `syncword` was no valid codeword: the default is in force, and the stored
    // value is not overwritten until a different, valid sync word is saved. Never stored.
    bool storedSyncwordInvalid = false;
    int cardnum = -1;
    int usesndcrd = 0;
    int usecom = 0;
    int debug = 0;
    int rxline = 0;
    int errcor = 0;
    int firflt = 0;
    int channels = 0;
    std::string comdevice;  // serial device path overriding `port`; empty = /dev/ttyS<port>
};

struct ListManagerValues {  // CListManager page
    int autosave = 0;
    int autosavenum = 0;
    int cutinternalist = 0;
    int cutinternalistnum = 0;
    int cutvislist = 0;
    int cutvislistnum = 0;
    int autoload = 0;
};

struct FilterValues {  // CFilter page
    int totop = 0;
    int filterfct = 0;
    std::string filter;  // Windows-1252
    std::string programname;
    int startprg = 0;
};

struct OptionsValues {  // COptions page
    int jumptolistend = 1;
    int eliminatecalls = 0;
    int eliminatecalls_timespan = 60;
    int enabletcpip = 0;
    std::string password;  // Windows-1252
    int tcpipport = 8000;
};

// The MQTT output: every shown call published to a broker. Not on any page of the original
// sheets; the names are this program's own.
struct MqttValues {
    int enable = 0;
    std::string host = "localhost";  // UTF-8
    int port = 1883;
    int tls = 0;
    std::string cafile;    // TLS: the CA certificates; empty = the system's CA directory
    std::string certfile;  // TLS client certificate (PEM), optional
    std::string keyfile;   // its private key (PEM)
    std::string user;      // empty: no login
    // Sent to the broker, so it cannot be kept as a hash; the settings file is written
    // readable by its owner only. Never logged or shown.
    std::string password;
    std::string prefix = "varlo";  // topics are <prefix>/<station>/...
    std::string station;           // empty: the machine's host name
};

// An SDR receiver through SoapySDR: the device, its tuning and up to eight pager channels.
// Not on any page of the original sheets; the names are this program's own. Frequencies,
// rates and the ppm correction are kept as the user typed them ("439.9875M", "2.4M").
struct SdrChannelValues {
    std::string freq;   // empty: the slot is unused
    std::string label;  // empty: the frequency in MHz
    int on = 1;
};

struct SdrValues {
    int usesdr = 0;
    std::string device = "driver=rtlsdr";  // a SoapySDR argument string
    std::string rate = "2.4M";
    std::string center;  // empty: between the channels, clear of the tuner's DC spike
    int gainauto = 1;
    int gain = 30;  // dB, when not automatic
    std::string ppm = "0";
    int biastee = 0;
    int afc = 1;
    static constexpr int kChannels = 8;
    SdrChannelValues ch[kChannels];
};

struct FontValues {
    std::string name = "MS Sans Serif";  // at most 31 characters
    int height = -8;
    int weight = 400;
    int italic = 0;   // one byte
    int charSet = 0;  // one byte
};

struct DocumentValues {    // CTamsaDoc
    std::string TransTbl;  // default: default.tbl in the per-user data directory
    std::string lastlistname;
    int col[8] = {90, 50, 0, 40, 60, 60, 60, 1000};
    FontValues font;
};

struct Settings {
    TxDialogValues tx;
    DecoderValues decoder;
    EncoderValues encoder;
    HardwareValues hardware;
    int type = 3;  // held by the POCSAG sheet itself
    ListManagerValues listManager;
    FilterValues filter;
    OptionsValues options;
    DocumentValues document;
    MqttValues mqtt;
    SdrValues sdr;
};

// Settings with every default; `dataDir` is where default.tbl lives.
Settings DefaultSettings(const std::string& dataDir);

// Calls `visit` for every stored value in store order, with the group ("Settings", "Window"
// or "Mqtt"), the value name, the holder in `s` and its default in `d`:
//   visit(group, name, int& value, int def)
//   visit(group, name, std::string& value, const std::string& def, TextKind kind)
template <class Visitor>
void VisitSettings(Settings& s, const Settings& d, Visitor&& visit) {
    const char* S = "Settings";
    const char* W = "Window";
    const TextKind cp = TextKind::kCp1252;
    const TextKind u8 = TextKind::kUtf8;
    visit(S, "rxbitrate", s.decoder.rxbitrate, d.decoder.rxbitrate);
    visit(S, "skyper", s.decoder.skyper, d.decoder.skyper);
    visit(S, "fct0", s.decoder.fct0, d.decoder.fct0);
    visit(S, "fct1", s.decoder.fct1, d.decoder.fct1);
    visit(S, "fct2", s.decoder.fct2, d.decoder.fct2);
    visit(S, "fct3", s.decoder.fct3, d.decoder.fct3);
    visit(S, "txinv", s.encoder.txinv, d.encoder.txinv);
    visit(S, "pttinv", s.encoder.pttinv, d.encoder.pttinv);
    visit(S, "txdelay", s.encoder.txdelay, d.encoder.txdelay);
    visit(S, "port", s.hardware.port, d.hardware.port);
    visit(S, "int", s.hardware.irq, d.hardware.irq);
    visit(S, "syncword", s.hardware.syncword, d.hardware.syncword);
    visit(S, "cardnum", s.hardware.cardnum, d.hardware.cardnum);
    visit(S, "usesndcrd", s.hardware.usesndcrd, d.hardware.usesndcrd);
    visit(S, "usecom", s.hardware.usecom, d.hardware.usecom);
    visit(S, "debug", s.hardware.debug, d.hardware.debug);
    visit(S, "rxline", s.hardware.rxline, d.hardware.rxline);
    visit(S, "errcor", s.hardware.errcor, d.hardware.errcor);
    visit(S, "firflt", s.hardware.firflt, d.hardware.firflt);
    visit(S, "channels", s.hardware.channels, d.hardware.channels);
    visit(S, "adr", s.tx.adr, d.tx.adr);
    visit(S, "encode", s.tx.encode, d.tx.encode);
    visit(S, "txbitrate", s.tx.txbitrate, d.tx.txbitrate);
    visit(S, "fct", s.tx.fct, d.tx.fct);
    visit(S, "msg", s.tx.msg, d.tx.msg, cp);
    visit(S, "TransTbl", s.document.TransTbl, d.document.TransTbl, u8);
    visit(S, "type", s.type, d.type);
    static const char* const kCols[8] = {"Col0", "Col1", "Col2", "Col3",
                                         "Col4", "Col5", "Col6", "Col7"};
    for (int i = 0; i < 8; ++i)
        visit(W, kCols[i], s.document.col[i], d.document.col[i]);
    visit(W, "FontName", s.document.font.name, d.document.font.name, u8);
    visit(W, "FontHeight", s.document.font.height, d.document.font.height);
    visit(W, "FontWeight", s.document.font.weight, d.document.font.weight);
    visit(W, "FontItalic", s.document.font.italic, d.document.font.italic);
    visit(W, "FontCharSet", s.document.font.charSet, d.document.font.charSet);
    visit(S, "totop", s.filter.totop, d.filter.totop);
    visit(S, "filterfct", s.filter.filterfct, d.filter.filterfct);
    visit(S, "filter", s.filter.filter, d.filter.filter, cp);
    visit(S, "programname", s.filter.programname, d.filter.programname, u8);
    visit(S, "startprg", s.filter.startprg, d.filter.startprg);
    visit(S, "autoload", s.listManager.autoload, d.listManager.autoload);
    visit(S, "lastlistname", s.document.lastlistname, d.document.lastlistname, u8);
    visit(S, "autosave", s.listManager.autosave, d.listManager.autosave);
    visit(S, "autosavenum", s.listManager.autosavenum, d.listManager.autosavenum);
    visit(S, "cutinternalist", s.listManager.cutinternalist, d.listManager.cutinternalist);
    visit(S, "cutinternalistnum", s.listManager.cutinternalistnum, d.listManager.cutinternalistnum);
    visit(S, "cutvislist", s.listManager.cutvislist, d.listManager.cutvislist);
    visit(S, "cutvislistnum", s.listManager.cutvislistnum, d.listManager.cutvislistnum);
    visit(S, "eliminatecalls", s.options.eliminatecalls, d.options.eliminatecalls);
    visit(S, "eliminatecalls_timespan", s.options.eliminatecalls_timespan,
          d.options.eliminatecalls_timespan);
    visit(S, "jumptolistend", s.options.jumptolistend, d.options.jumptolistend);
    visit(S, "enabletcpip", s.options.enabletcpip, d.options.enabletcpip);
    visit(S, "tcpipport", s.options.tcpipport, d.options.tcpipport);
    visit(S, "password", s.options.password, d.options.password, cp);
    visit(S, "comdevice", s.hardware.comdevice, d.hardware.comdevice, u8);
    visit(S, "demod", s.decoder.demod, d.decoder.demod);
    const char* M = "Mqtt";
    visit(M, "mqttenable", s.mqtt.enable, d.mqtt.enable);
    visit(M, "mqtthost", s.mqtt.host, d.mqtt.host, u8);
    visit(M, "mqttport", s.mqtt.port, d.mqtt.port);
    visit(M, "mqtttls", s.mqtt.tls, d.mqtt.tls);
    visit(M, "mqttcafile", s.mqtt.cafile, d.mqtt.cafile, u8);
    visit(M, "mqttcertfile", s.mqtt.certfile, d.mqtt.certfile, u8);
    visit(M, "mqttkeyfile", s.mqtt.keyfile, d.mqtt.keyfile, u8);
    visit(M, "mqttuser", s.mqtt.user, d.mqtt.user, u8);
    visit(M, "mqttpassword", s.mqtt.password, d.mqtt.password, u8);
    visit(M, "mqttprefix", s.mqtt.prefix, d.mqtt.prefix, u8);
    visit(M, "mqttstation", s.mqtt.station, d.mqtt.station, u8);
    const char* R = "Sdr";
    visit(R, "usesdr", s.sdr.usesdr, d.sdr.usesdr);
    visit(R, "sdrdevice", s.sdr.device, d.sdr.device, u8);
    visit(R, "sdrrate", s.sdr.rate, d.sdr.rate, u8);
    visit(R, "sdrcenter", s.sdr.center, d.sdr.center, u8);
    visit(R, "sdrgainauto", s.sdr.gainauto, d.sdr.gainauto);
    visit(R, "sdrgain", s.sdr.gain, d.sdr.gain);
    visit(R, "sdrppm", s.sdr.ppm, d.sdr.ppm, u8);
    visit(R, "sdrbiastee", s.sdr.biastee, d.sdr.biastee);
    visit(R, "sdrafc", s.sdr.afc, d.sdr.afc);
    static const char* const kFreq[8] = {"sdrfreq1", "sdrfreq2", "sdrfreq3", "sdrfreq4",
                                         "sdrfreq5", "sdrfreq6", "sdrfreq7", "sdrfreq8"};
    static const char* const kLabel[8] = {"sdrlabel1", "sdrlabel2", "sdrlabel3", "sdrlabel4",
                                          "sdrlabel5", "sdrlabel6", "sdrlabel7", "sdrlabel8"};
    static const char* const kOn[8] = {"sdron1", "sdron2", "sdron3", "sdron4",
                                       "sdron5", "sdron6", "sdron7", "sdron8"};
    for (int i = 0; i < SdrValues::kChannels; ++i) {
        visit(R, kFreq[i], s.sdr.ch[i].freq, d.sdr.ch[i].freq, u8);
        visit(R, kLabel[i], s.sdr.ch[i].label, d.sdr.ch[i].label, cp);
        visit(R, kOn[i], s.sdr.ch[i].on, d.sdr.ch[i].on);
    }
}

// The sync word text check of a save: two characters or fewer, a value of 0, values beyond
// 32 bits and values that are not valid codewords are refused. "0x"/"0X" starts a
// hexadecimal number, anything else is read as a signed decimal number (digits up to the
// first other character count).
bool ParseSyncWordText(const std::string& text, uint32_t& value);

// "0x%X" of the sync word.
std::string SyncWordText(int syncword);

}  // namespace varlo
