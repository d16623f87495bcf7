// The English and German texts of the program, and the lookups over them.
#include "resource_texts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace varlo::res {
namespace {

// One entry of the string table. Lookups search by id and fall back to the other language when the
// wanted text is null; only null counts as missing, so a text that is present is returned as it
// is. Texts with a newline hold a status prompt before it and a tool tip after it, which
// StatusPrompt and ToolTip split.
struct StringRow {
    int id;
    const char* en;  // null: no English entry
    const char* de;  // null: no German entry
};

// The string table. "%s" in 32812 is the feedback address.
const StringRow kStrings[] = {
    {107, "Tips file does not exist in the prescribed directory",
     "Die Tips Datei ist im angegebenen Verzeichnis nicht auffindbar"},
    {108, "Trouble reading the tips file", "Kann die Tips Datei nicht lesen"},
    {130, "Append to existing List?", "An bestehende Daten anhängen?"},
    {33453, "No further matches!", "Keine (weiteren) Vorkommnisse gefunden!"},
    {33454, "Could not open the clipboard.", "Zwischenablage konnte nicht geöffnet werden."},
    {33455, "Could not copy data to clipboard",
     "Es konnten keine Daten auf die Zwischenablage kopiert werden."},
    {33459, "Port- and/or interrupt-assignment failed!\r\nCheck driver installation!",
     "Port und/oder Interruptzuweisung schlug fehl!\r\nBitte Treiberinstallation überprüfen!"},
    {33460, "ATTENTION: The file KVX.VXD was not found!\r\nPlease install driver!",
     "Achtung: Die Datei KVX.VXD wurde nicht gefunden!\r\nBitte Treiber installieren!"},
    {33461, "The version of the device driver is out of date\r\nplease install new version!",
     "Die Gerätetreiberversion ist veraltet - bitte neuen installieren!"},
    {33465, "Don`t forget!\r\n\r\nYou have set a filter.",
     "Bitte nicht vergessen!\r\n\r\nEin Filter wurde eingestellt."},
    {33466, "Sorry, there is no selected entry:\nCopy all entries to clipboard?",
     "Es wurde kein Eintrag ausgewählt:\nSollen alle Einträge auf die Zwischenablage kopiert "
     "werden?"},
    {33467, "Sorry, but there are no entries to copy!",
     "Im Monitorfenster befinden sich keine Einträge!"},
    {33468, "Format error in file at line %d!\nContinue loading or stop?",
     "Formatfehler in Datei bei Zeile %d!\n Weiterladen oder Abbrechen?"},
    {33469, "Invalid synchronousword!", "Das eingegebene Synchronwort ist ungültig!"},
    {33471,
     "Could not access the soundcard!\r\nMaybe it is used by another application or it does not "
     "support the desired parameters.",
     "Die Soundkarte kann nicht angesprochen werden.\r\nEntweder ein anderes Gerät greift darauf "
     "zu oder sie unterstützt den Abtastmodus nicht."},
    {33480, "The character translation table %s cannot be opened.",
     "Die Zeichentabelle %s kann nicht geöffnet werden."},
    {33482, "There is no default association for internet destinations.",
     "Es existiert keine Standardverknüpfung mit Internetadressen."},
    {33490, "Really delete list entries?", "Listeneinträge wirklich löschen?"},
    {33491, "TCP/IP Port already in use.", "TCP/IP Port bereits anderweitig in Verwendung."},
    {33492, "Could not open TCP/IP port.", "TCP/IP Port konnte nicht geöffnet werden."},
    {33493, "TCP/IP sockets could not be initialised.",
     "TCP/IP Sockets konnten nicht initialisiert werden."},
    {33494,
     "Remote access was not started: no password is set, so anyone who can reach the port "
     "could log in.\nSet a password on the Options page.",
     "Der Fernzugriff wurde nicht gestartet: Es ist kein Passwort gesetzt, also könnte sich "
     "jeder anmelden, der den Port erreicht.\nBitte auf der Seite Optionen ein Passwort "
     "setzen."},
    {33495,
     "No receiver is enabled, so no calls can arrive.\r\nEnable the sound card or the serial "
     "receiver under Options > POCSAG > Properties, page \"Hardware & Co.\".",
     "Kein Empfänger ist eingeschaltet, daher können keine Rufe ankommen.\r\nSoundkarte oder "
     "seriellen Empfänger einschalten unter Optionen > POCSAG > Eigenschaften, Seite "
     "\"Hardware & Co.\"."},
    {33496, "No receiver enabled", "Kein Empfänger eingeschaltet"},
    {33497, "Stopped", "Angehalten"},
    {33498, "Serial port gone: waiting for it", "Serielle Schnittstelle weg: warte darauf"},
    {33499, "Sorting list", "Sortiere Liste"},
    {106, "Did you know...", "Wußten Sie schon..."},
    {33447, "Time", "Zeit"},
    {33470, "Source", "Quelle"},
    {33448, "Type", "Typ"},
    {33449, "Bit/s", "Bit/s"},
    {33450, "Address", "Adresse"},
    {33484, "Alias", "Alias"},
    {33451, "Function", "Funktion"},
    {33452, "Message", "Nachricht"},
    {33456, "POCSAG Monitorprint", "POCSAG Monitorausdruck"},
    {33457, "File %s", "Datei %s"},
    {33458, "Page %d", "Seite %d"},
    {33462, "Storing document", "Dokument speichern"},
    {33463, "Loading document", "Dokument laden"},
    {33464, "Creating list", "Erstelle Liste"},
    {33479, "Bring Varlo window to top.", "Das Varlo Fenster sichtbar machen."},
    {33481, "Character translation table (*.tbl)", "Zeichensatz-Datei (*.tbl)"},
    {33483, "General Settings", "Allgemeine Einstellungen"},
    {33485, "Messages: 000000 / 000000", "Nachrichten: 000000 / 000000"},
    {33486, "Uptime: 000d 00h 00m", "Uptime: 000d 00h 00m"},
    {33487, "Uptime: %Hh %Mm", "Uptime: %Hh %Mm"},
    {33488, "Uptime: %Dd %Hh %Mm", "Uptime: %Dd %Hh %Mm"},
    {33489, "Messages: ", "Nachrichten: "},
    {57344, "varlo", "varlo"},
    {57345, "Ready", "Bereit"},
    {104, "Displays a Tip of the Day.", "Einen Tagestip anzeigen"},
    {32771, "Start Transmission.\nTransmit", "Aussendung starten.\nSenden"},
    {32773, "Switch to TMOBIL Mode.\nTMOBIL", "Schaltet auf TMOBIL Modus.\nTMOBIL"},
    {32776, "Switch to TelMI Mode.\nTelMI", "Schaltet auf TelMI Modus.\nTelMI"},
    {32777, "Switch to QUIX Mode.\nQUIX", "Schaltet auf QUIX Modus.\nQUIX"},
    {32780, "De-/Encoder Settings.\nProperties",
     "Eigenschaften des POCSAG Protokolls.\nEigenschaften"},
    {32782, "Signals valid reception.\nDCD",
     "Leuchtet auf, sobald ein Signal dekodiert werden kann.\nDCD"},
    {32783, "Switch to 1200Bit/s.\n1200Bit/s", "Schaltet auf 1200Bit/s um.\n1200Bit/s"},
    {32784, "Switch to 2400Bit/s.\n2400Bit/s", "Schaltet auf 2400Bit/s um.\n2400Bit/s"},
    {32785, "Switch to 512Bit/s.\n512Bit/s", "Schaltet auf 512Bit/s um.\n512Bit/s"},
    {32786, "Find text in monitor window.", "Im Monitorfenster nach Text suchen."},
    {32787, "Switch to automatic bitrate detection.\nAuto Bitrate",
     "Die Bitrate automatisch erkennen.\nAutomatische Bitratenerkennung"},
    {32790, "Automatic message type.\nAuto Messagetype",
     "Automatische Pakettyperkennung.\nAuto Messagetype"},
    {32793, "Stop output.\nStop!", "Ausgabe stoppen.\nStop!"},
    {32803, "Level Meter.", "Pegel Anzeige (Soundkarte)."},
    {32805, "Make the Varlo window topmost.", "Immer Oben ... typisch männlich?"},
    {32807, "Hide window when minimized.", "Fenster beim Minimieren verstecken."},
    {32809, "Select to change the font.", "Um den Zeichensatz auszuwählen."},
    {32811, "Check out the Varlo homepage in WWW.", "Zur Varlo Homepage im WWW gehen."},
    {32812, "Send Email to %s", "Email an %s senden."},
    {32814, "Enter Varlo propertypage.\nVarlo Property page",
     "Allgemeine Einstellungen der Software."},
    {32817, "", "Eigenschaften dieses Eintrags ändern."},
    {32820, "Delete list entry.", "Eintrag löschen."},
    {32821, "Rebuilt visual list.", "Liste neu aufbauen."},
    {33475, "Audio level of left channel.\nLevel left",
     "Aussteuerungsanzeige für den linken Kanal.\nPegel links"},
    {33476, "Audio level of right channel.\nLevel right",
     "Aussteuerungsanzeige für den rechten Kanal.\nPegel rechts"},
    // Document template: window title, document name, default file name, filter name,
    // extension, file type id, file type name.
    {128,
     "POCSAG Protocol Monitor\n\nVarlo\nFiletype Varlo (*.kvx)\n.kvx\nVarlo.Document\nVarlo "
     "Document",
     "POCSAG Protokoll Monitor\n\nVarlo\nDateityp Varlo (*.kvx)\n.kvx\nVarlo.Document\nVarlo "
     "Document"},
    // Prompts of the framework's standard commands (status help "\n" tool tip).
    {57600, "Create a new document\nNew", "Erstellt ein neues Dokument\nNeu"},
    {57601, "Open an existing document\nOpen", "Öffnet ein bestehendes Dokument\nÖffnen"},
    {57602, "Close the active document\nClose", "Schließt das aktive Dokument\nSchließen"},
    {57603, "Save the active document\nSave", "Speichert das aktive Dokument\nSpeichern"},
    {57604, "Save the active document with a new name\nSave As",
     "Speichert das aktive Dokument unter einem neuen Namen\nSpeichern unter"},
    {57606, "Change the printer and printing options\nPrint Setup",
     "Ändert die Drucker- und Druckoptionen\nDruckereinrichtung"},
    {57607, "Print the active document\nPrint", "Druckt das aktive Dokument\nDrucken"},
    {57609, "Display full pages\nPrint Preview", "Zeigt ganze Seiten an\nSeitenansicht"},
    {57616, "Open this document", "Öffnet dieses Dokument"},
    {57634, "Copy the selection and put it on the Clipboard\nCopy",
     "Kopiert die Markierung in die Zwischenablage\nKopieren"},
    {57664, "Display program information, version number and copyright\nAbout",
     "Zeigt Programminformationen, Versionsnummer und Copyright an\nInfo"},
    {57665, "Quit the application; prompts to save documents\nExit",
     "Beendet die Anwendung; fragt, ob Dokumente gespeichert werden sollen\nBeenden"},
    {59392, "Show or hide the toolbar\nToggle ToolBar",
     "Blendet die Symbolleiste ein oder aus\nSymbolleiste ein/aus"},
    {59393, "Show or hide the status bar\nToggle StatusBar",
     "Blendet die Statusleiste ein oder aus\nStatusleiste ein/aus"},  // Diagnosis lines of the
                                                                      // decoder health ("%d": bit
                                                                      // rate, dB or ppm, in order).
    {34200, "Signal measurement is switched off", "Die Signalmessung ist ausgeschaltet"},
    {34201, "Serial receiver: its data carry no sound to measure",
     "Serieller Empfänger: seine Daten enthalten keinen Ton zum Messen"},
    {34202, "No input: no samples arrive", "Kein Eingang: es kommen keine Abtastwerte an"},
    {34203, "No signal", "Kein Signal"},
    {34204, "Input is clipping: lower the volume",
     "Der Eingang ist übersteuert: Lautstärke verringern"},
    {34205, "Calls at %d bit/s, but the %d decoder is switched off",
     "Rufe mit %d Bit/s, aber der %d-Decoder ist ausgeschaltet"},
    {34206, "Calls decoded at %d bit/s, but the preamble is cut short: the squelch opens too late",
     "Rufe mit %d Bit/s dekodiert, aber die Präambel ist verkürzt: die Rauschsperre öffnet zu "
     "spät"},
    {34207, "Calls decoded at %d bit/s, but the sender's clock is off by %d ppm",
     "Rufe mit %d Bit/s dekodiert, aber der Takt des Senders weicht um %d ppm ab"},
    {34208, "Weak signal: %d dB above the decoding limit",
     "Schwaches Signal: %d dB über der Dekodiergrenze"},
    {34209, "Weak signal: %d dB below the decoding limit",
     "Schwaches Signal: %d dB unter der Dekodiergrenze"},
    {34210, "Calls decoded at %d bit/s in the other polarity, %d dB above the decoding limit",
     "Rufe mit %d Bit/s in umgekehrter Polarität dekodiert, %d dB über der Dekodiergrenze"},
    {34211, "Calls decoded at %d bit/s in the other polarity",
     "Rufe mit %d Bit/s in umgekehrter Polarität dekodiert"},
    {34212, "Calls decoded at %d bit/s, %d dB above the decoding limit",
     "Rufe mit %d Bit/s dekodiert, %d dB über der Dekodiergrenze"},
    {34213, "Calls decoded at %d bit/s", "Rufe mit %d Bit/s dekodiert"},
    {34214, "Sync words at %d bit/s, but the codewords are damaged: weak signal or interference",
     "Synchronwörter mit %d Bit/s, aber die Codewörter sind beschädigt: schwaches Signal oder "
     "Störungen"},
    {34215, "Sync words at %d bit/s, but only idle codewords: no calls were sent",
     "Synchronwörter mit %d Bit/s, aber nur Füllwörter: es wurden keine Rufe gesendet"},
    {34216, "Weak signal: preamble at %d bit/s, %d dB above the decoding limit",
     "Schwaches Signal: Präambel mit %d Bit/s, %d dB über der Dekodiergrenze"},
    {34217, "Weak signal: preamble at %d bit/s, %d dB below the decoding limit",
     "Schwaches Signal: Präambel mit %d Bit/s, %d dB unter der Dekodiergrenze"},
    {34218, "Preamble at %d bit/s, but no sync word: the sender's clock is off by %d ppm",
     "Präambel mit %d Bit/s, aber kein Synchronwort: der Takt des Senders weicht um %d ppm ab"},
    {34219, "Preamble at %d bit/s, but no sync word: check the sync word setting",
     "Präambel mit %d Bit/s, aber kein Synchronwort: die Einstellung des Synchronworts prüfen"},
    {34220,
     "Preamble at %d bit/s, but no sync word: the sync word setting is not the standard one, "
     "check it",
     "Präambel mit %d Bit/s, aber kein Synchronwort: das eingestellte Synchronwort ist nicht "
     "das übliche, bitte prüfen"},
    {34221, "Signal, but no POCSAG preamble", "Signal, aber keine POCSAG-Präambel"},
    {34222, "No POCSAG preamble on this frequency", "Keine POCSAG-Präambel auf dieser Frequenz"},
    {34223, "Input is clipping: lower the gain",
     "Der Eingang ist übersteuert: Verstärkung verringern"},
    // Decoder states and health figure labels.
    {34230, "off", "aus"},
    {34231, "searching", "sucht"},
    {34232, "preamble", "Präambel"},
    {34233, "synchronised", "synchronisiert"},
    {34234, "receiving", "empfängt"},
    {34235, "as sent", "wie gesendet"},
    {34236, "inverted", "invertiert"},
    {34237, "Diagnosis", "Diagnose"},
    // MQTT output reports (%1 the broker and %2 the detail, or %1 the count or detail alone)
    // and the status pane.
    {34300, "MQTT: connected to the broker at %1, publishing to %2",
     "MQTT: mit dem Broker %1 verbunden, sende nach %2"},
    {34301, "MQTT: cannot reach the broker at %1: %2; calls are kept and sent when it is back",
     "MQTT: Broker %1 nicht erreichbar: %2; die Rufe werden aufbewahrt und gesendet, sobald er "
     "wieder da ist"},
    {34302, "MQTT: lost the broker at %1: %2; calls are kept and sent when it is back",
     "MQTT: Verbindung zum Broker %1 verloren: %2; die Rufe werden aufbewahrt und gesendet, "
     "sobald er wieder da ist"},
    {34303, "MQTT: the broker at %1 refused the connection: %2",
     "MQTT: der Broker %1 hat die Verbindung abgelehnt: %2"},
    {34304, " (it wants a user name and password)", " (er verlangt Benutzername und Passwort)"},
    {34305, " (check the user name and password)", " (Benutzername und Passwort prüfen)"},
    {34306, "MQTT: the queue is full (%1 calls wait for the broker): new calls are dropped",
     "MQTT: die Warteschlange ist voll (%1 Rufe warten auf den Broker): neue Rufe werden "
     "verworfen"},
    {34307, "MQTT: %1 calls were dropped while the queue was full",
     "MQTT: %1 Rufe wurden verworfen, während die Warteschlange voll war"},
    {34308, "MQTT: a call could not be queued: %1",
     "MQTT: ein Ruf konnte nicht eingereiht werden: %1"},
    {34309, "MQTT: %1 calls were not published: the broker did not take them",
     "MQTT: %1 Rufe wurden nicht gesendet: der Broker hat sie nicht angenommen"},
    {34310, "MQTT: the output is off: %1", "MQTT: die Ausgabe ist aus: %1"},
    {34311, "MQTT: connected", "MQTT: verbunden"},
    {34312, "MQTT: no broker", "MQTT: kein Broker"},
    {34313, "MQTT: refused", "MQTT: abgelehnt"},
    {34314, "MQTT: queue full", "MQTT: Warteschlange voll"},
    {34315, "MQTT: off", "MQTT: aus"},
    // The signal view ("%1": a number).
    {34250, "Signal view", "Signalansicht"},
    {34252, "State", "Zustand"},
    {34253, "Polarity", "Polarität"},
    {34254, "Eb/N0 call", "Eb/N0 Ruf"},
    {34255, "Eb/N0 now", "Eb/N0 jetzt"},
    {34256, "Clock ppm", "Takt ppm"},
    {34257, "Preambles", "Präambeln"},
    {34258, "Calls", "Rufe"},
    {34259, "Corrected", "Korrigiert"},
    {34260, "Rejected", "Verworfen"},
    {34261, "Level dBFS", "Pegel dBFS"},
    {34262, "Clipped", "Übersteuert"},
    {34263, "left", "links"},
    {34264, "right", "rechts"},
    {34265, "mono", "mono"},
    {34266, "Input, last 50 ms", "Eingang, letzte 50 ms"},
    {34267, "Eye %1 bit/s", "Auge %1 Bit/s"},
    {34268, "Level (dBFS per 10 s)", "Pegel (dBFS je 10 s)"},
    {34269, "Eb/N0 per reception (dB)", "Eb/N0 je Empfang (dB)"},
    {34270, "Calls per minute", "Rufe pro Minute"},
    {34271, "%1 min", "%1 min"},
    {34272, "no bits", "keine Bits"},
    // The input pane of the status bar and the level bar.
    {34274, "Sound card: %1 (%2)", "Soundkarte: %1 (%2)"},
    {34275, "left and right", "links und rechts"},
    {34276, "Recording: %1", "Aufnahme: %1"},
    {34277, "Serial receiver: %1", "Serieller Empfänger: %1"},
    {34278, "Click to switch the inputs on or off",
     "Klicken, um die Eingänge ein- oder auszuschalten"},
    {34279, "Clipping: lower the volume", "Übersteuert: Lautstärke verringern"},
    {34280, "one channel", "ein Kanal"},
    {34281, "SDR: %1, %2 channels", "SDR: %1, %2 Kanäle"},
    {34282, "IQ recording: %1, %2 channels", "IQ-Aufnahme: %1, %2 Kanäle"},
    {34283, "SDR device gone: %1", "SDR-Gerät getrennt: %1"},
    {34284, "SDR not ready: %1", "SDR nicht bereit: %1"},
    {34285,
     "The SDR device %1 went away (%2).\nThe list is kept; the device is opened again as "
     "soon as it is back.",
     "Das SDR-Gerät %1 ist nicht mehr da (%2).\nDie Liste bleibt erhalten; das Gerät wird wieder "
     "geöffnet, sobald es zurück ist."},
    {34286, "The SDR receiver %1 cannot be used:\n%2",
     "Der SDR-Empfänger %1 kann nicht benutzt werden:\n%2"},
    {34287, "Spectrum", "Spektrum"},
    {34288, "carrier %1", "Träger %1"},
    {34289, "%1, last 50 ms", "%1, letzte 50 ms"},
    {34290, "Shown channel:", "Gezeigter Kanal:"},
    {34291, "the one with a signal", "der mit Signal"},
    {32832, "Show or hide the spectrum and waterfall of the SDR receiver\nSpectrum",
     "Blendet Spektrum und Wasserfall des SDR-Empfängers ein oder aus\nSpektrum"},
    {32830, "Show or hide the signal view\nSignal view",
     "Blendet die Signalansicht ein oder aus\nSignalansicht"},
    {32831, "Switch the inputs on or off\nInputs", "Eingänge ein- oder ausschalten\nEingänge"},
};

// One text of a dialog or page, found by the pair of dialog number and key. The key is a control
// number, a name such as "caption", or "list." followed by a control number for a list whose items
// are separated by newlines. Null texts fall back to the other language as with StringRow.
struct DialogRow {
    int dialog;
    const char* key;
    const char* en;
    const char* de;
};

// FindDialog scans this from the top, so for a repeated pair of dialog and key the first row wins.
// Dialog 0 holds texts that belong to no single dialog. Texts keep their "&" mnemonic marks and
// their "%d", "%s" or "%1" placeholders: nothing in this file fills them, and "&&" stands for one
// visible ampersand.
const DialogRow kDialogs[] = {
    // 0: the framework's own texts.
    {0, "untitled", "Untitled", "Unbenannt"},
    {0, "savechanges", "Save changes to %s?", "Änderungen in %s speichern?"},
    {0, "openfailed", "Cannot open the file %s.", "Die Datei %s kann nicht geöffnet werden."},
    {0, "savefailed", "Cannot save the file %s.", "Die Datei %s kann nicht gespeichert werden."},
    {0, "loadrefused", "The file %1 was not used:\n%2", "Die Datei %1 wurde nicht verwendet:\n%2"},
    {0, "allfiles", "All Files (*)", "Alle Dateien (*)"},
    {0, "toolbar", "Toolbar", nullptr},
    {0, "levelbar", "Level view", nullptr},
    {0, "find.caption", "Find", "Suchen"},
    {0, "find.what", "Fi&nd what:", "&Suchen nach:"},
    {0, "find.next", "&Find Next", "&Weitersuchen"},
    {0, "find.cancel", "Cancel", "Abbrechen"},
    {0, "tray.show", "Show", "Anzeigen"},
    {0, "sessionsaved", "The list was saved to %s", "Die Liste wurde gespeichert unter %s"},
    // Data exchange checks of the dialogs and pages.
    // Qt's standard dialog buttons, as the system's own dialogs label them.
    {0, "button.ok", "OK", "OK"},
    {0, "button.cancel", "Cancel", "Abbrechen"},
    {0, "button.apply", "&Apply", "Ü&bernehmen"},
    {0, "button.help", "&Help", "&Hilfe"},
    {0, "button.yes", "&Yes", "&Ja"},
    {0, "button.no", "&No", "&Nein"},
    {0, "button.close", "Close", "Schließen"},
    {0, "ddx.int", "Please enter an integer.", "Geben Sie eine ganze Zahl ein."},
    {0, "ddx.uint", "Please enter a positive integer.", "Geben Sie eine positive ganze Zahl ein."},
    {0, "ddx.range", "Please enter an integer between %d and %d.",
     "Geben Sie eine ganze Zahl zwischen %d und %d ein."},
    {0, "ddx.chars", "Please enter no more than %d characters.",
     "Geben Sie nicht mehr als %d Zeichen ein."},

    // 100: about box.
    {100, "caption", "About Varlo", "Info über Varlo"},
    {100, "name", "Varlo", "Varlo"},
    {100, "1017", "V2.16", "V2.16"},
    {100, "32811", "&Update?", "&Update?"},
    {100, "32812", "&Feedback!", "&Feedback!"},
    {100, "1", "&OK", "&OK"},
    {100, "subject", "Varlo Feedback V2.16 ", nullptr},

    // 103: tip of the day.
    {103, "caption", "Tip of the Day", "Tip des Tages"},
    {103, "1001", "&Show Tips on StartUp", "&Beim Start anzeigen"},
    {103, "1002", "&Next Tip", "&Nächster Tip"},
    {103, "1", "&Close", "&Schließen"},

    // 106: Options page.
    {106, "caption", "Options", "Zusätze"},
    {106, "group.repeated", "&Repeated Calls", "&Rufwiederholungen"},
    {106, "label.eliminate", "Blank out &repeated calls:", "&Rufwiederholungen ausblenden:"},
    {106, "label.timespan", "Timespan:", "Zeitspanne:"},
    {106, "label.seconds", "seconds", "Sekunden"},
    {106, "1063", "&Jump to end of list with every new message",
     "&Bei neuen Nachrichten Automatisch an das Listenende springen"},
    {106, "1068", "TCP/IP Remote Access on Port:", "&TCP/IP Fernzugriff auf Port:"},
    {106, "label.password", "Remote access &password", "&Passwort für den Fernzugriff"},
    {106, "list.1062", "never\nwith same text\nwith same text & address",
     "Keine\nMit gleichem Text\nMit gleichem Text & Adresse"},
    // The password field never shows the stored password; these are this program's own.
    {106, "password.clear", "C&lear", "&Leeren"},
    {106, "password.keep", "(unchanged)", "(unverändert)"},
    {106, "password.empty", "(empty password)", "(leeres Passwort)"},
    {106, "password.failed", "The password could not be stored.",
     "Das Passwort konnte nicht gespeichert werden."},
    {106, "password.openwarning",
     "Remote access needs a password: without one anyone who can reach the port could log in.",
     "Der Fernzugriff braucht ein Passwort: Ohne Passwort könnte sich jeder anmelden, der den "
     "Port erreicht."},
    {106, "group.mqtt", "&MQTT Output", "&MQTT Ausgabe"},
    {106, "mqtt.enable", "Publish calls to the &broker:", "Rufe an den &Broker senden:"},
    {106, "mqtt.port", "Port:", "Port:"},
    {106, "mqtt.tls", "Use &TLS", "&TLS verwenden"},
    {106, "mqtt.cafile", "CA file:", "CA-Datei:"},
    {106, "mqtt.certfile", "Certificate:", "Zertifikat:"},
    {106, "mqtt.keyfile", "Key file:", "Schlüsseldatei:"},
    {106, "mqtt.user", "User:", "Benutzer:"},
    {106, "mqtt.password", "Password:", "Passwort:"},
    {106, "mqtt.prefix", "Topic prefix:", "Themenpräfix:"},
    {106, "mqtt.station", "Station:", "Station:"},
    {106, "mqtt.choose", "...", "..."},

    // 133: transmit dialog.
    {133, "caption", "Transmit POCSAG Packet ", "POCSAG Paket Senden"},
    {133, "group", "Enter Transmission Data", "Eingabe der Sendedaten"},
    {133, "label.address", "&Address:", "&Adresse:"},
    {133, "label.function", "&Functioncode:", "&Funktionscode:"},
    {133, "label.message", "&Message:", "&Nachricht:"},
    {133, "label.encode", "&Coded as:", "&Kodiert als:"},
    {133, "label.bitrate", "&Bitrate:", "&Bitrate:"},
    {133, "1", "OK", "OK"},
    {133, "2", "Cancel", "Cancel"},
    {133, "list.1006", "Beep\nNumeric\nAlphanumeric", "Nur Piepen\nNumerisch\nAlphanumerisch"},
    {133, "list.1007", "0\n1\n2\n3", "0\n1\n2\n3"},
    {133, "list.1008", "2400 Bit/s\n1200 Bit/s\n512 Bit/s", "2400 Bit/s\n1200 Bit/s\n512 Bit/s"},

    // 136: Decoder page.
    {136, "caption", "Decoder", "Decoder"},
    {136, "group.functionbits", "&Functionbits", "&Funktionsbits"},
    {136, "label.fct0", "&0", "&0"},
    {136, "label.fct1", "&1", "&1"},
    {136, "label.fct2", "&2", "&2"},
    {136, "label.fct3", "&3", "&3"},
    {136, "group.options", "&Options", "&Optionen"},
    {136, "label.bitrate", "&Bitrate:", "&Bitrate:"},
    {136, "1052", "&Skyper Mode ", "&Skyper Modus "},
    {136, "label.table", "Charactertable", "&Zeichentabelle:"},
    {136, "1053", "Charactertable", nullptr},
    {136, "list.1013", "Beep\nNum\nAlpha\nAuto\nIgnore", "Beep\nNum\nAlpha\nAuto\nIgnorieren"},
    {136, "list.1017", "Beep\nNum\nAlpha\nAuto\nIgnore", "Beep\nNum\nAlpha\nAuto\nIgnorieren"},
    {136, "list.1018", "Beep\nNum\nAlpha\nAuto\nIgnore", "Beep\nNum\nAlpha\nAuto\nIgnorieren"},
    {136, "list.1019", "Beep\nNum\nAlpha\nAuto\nIgnore", "Beep\nNum\nAlpha\nAuto\nIgnorieren"},
    {136, "list.1003", "2400 Bit/s\n1200 Bit/s\n512 Bit/s \nAuto",
     "2400 Bit/s\n1200 Bit/s\n512 Bit/s \nAuto"},
    // The demodulator choice is this program's own.
    {136, "label.demod", "&Demodulator:", "&Demodulator:"},
    {136, "list.demod", "Classic\nEnhanced", "Klassisch\nVerbessert"},

    // 137: splash window.
    {137, "1017", "V2.16", "V2.16"},
    {137, "notice",
     "This software is only for non-commercial usage in amateur\nradio environment and on those "
     "frequencies. It is neither\nintended nor allowed to decode and decrypt commercial\n"
     "information and pager services!",
     "Achtung: Es ist nicht erlaubt kommerzielle Funkrufdienste\nauszuwerten! Das Programm darf "
     "nur im Amateurfunkdienst \neingesetzt werden."},

    // 138: Encoder page.
    {138, "caption", "Encoder", "Encoder"},
    {138, "group.txdelay", "TX-&Delay", "TX-&Delay"},
    {138, "group.invert", "&Invert Lines", "&Leitungen invertieren"},
    {138, "1009", "&Transmit Data", "&Sendedaten"},
    {138, "1011", "&PTT Signal", "&PTT Signal"},

    // 140: Hardware page. Its tab shows "Hardware & Co." (a doubled ampersand is one).
    {140, "caption", "Hardware && Co.", "Hardware && Co."},
    {140, "1026", "Enable &COM Port", "&COM Port benutzen"},
    {140, "label.port", "&Port:", "&Port:"},
    {140, "label.irq", "&Interrupt:", "&Interrupt:"},
    {140, "label.rxdata", "&RX-Data", "&RX-Daten:"},
    {140, "1020", "&Monitor Signals", "Signale &Mithören"},
    {140, "1025", "Enable &Soundcard", "&Soundkarte benutzen"},
    {140, "label.channels", "C&hannels:", "&Kanäle:"},
    {140, "1027", "&FIR Filter (audio lowpass)", "&FIR Filter (Audio Tiefpaß)"},
    {140, "group.options", "&Options", "&Optionen"},
    {140, "label.syncword", "Synchronous&word:", "Synchron&wort:"},
    {140, "label.syncdefault", "Default value: 0x7CD215D8", "Standardwert: 0x7CD215D8"},
    {140, "label.device", "&Device:", "&Gerät:"},
    {140, "1028", "&Error correction", "Fehlerkorr&ektur"},
    {140, "list.1000", "0x3F8 (COM1)\n0x2F8 (COM2)\n0x3E8 (COM3)\n0x2E8 (COM4)",
     "0x3F8 (COM1)\n0x2F8 (COM2)\n0x3E8 (COM3)\n0x2E8 (COM4)"},
    {140, "list.1001", "03 (COM 2 | 4)\n04 (COM 1 | 3)\n05  \n07\n09\n10\n11\n12",
     "03 (COM 2 | 4)\n04 (COM 1 | 3)\n05  \n07\n09\n10\n11\n12"},
    {140, "list.1022", "CTS\nDSR", "CTS\nDSR"},
    {140, "list.1032", "1\n2", "1\n2"},
    // The SDR receiver group.
    {140, "sdr.use", "Enable SDR recei&ver", "S&DR-Empfänger benutzen"},
    {140, "sdr.device", "Device (Soap&ySDR):", "Gerät (Soap&ySDR):"},
    {140, "sdr.refresh", "Fi&nd devices", "Geräte s&uchen"},
    {140, "sdr.rate", "Sample ra&te:", "Abtas&trate:"},
    {140, "sdr.center", "Tuned t&o:", "&Abgestimmt auf:"},
    {140, "sdr.center.auto", "between the channels", "zwischen den Kanälen"},
    {140, "sdr.gain", "&Gain:", "&Verstärkung:"},
    {140, "sdr.gainauto", "automatic", "automatisc&h"},
    {140, "sdr.ppm", "&Known tuner error (ppm):", "Bekannter Tunerfeh&ler (ppm):"},
    {140, "sdr.takeppm", "&Use measured", "Messwert &übernehmen"},
    {140, "sdr.measured", "Measured tuner error: %1 ppm (%2 Hz)",
     "Gemessener Tunerfehler: %1 ppm (%2 Hz)"},
    {140, "sdr.notmeasured", "Tuner error: not measured yet", "Tunerfehler: noch nicht gemessen"},
    {140, "sdr.afc", "Automatic fre&quency correction", "Automatische Fre&quenzkorrektur"},
    {140, "sdr.biastee", "&Bias-tee (power to the antenna)", "Bias-T (A&ntennenspeisung)"},
    {140, "sdr.channels", "Pager channe&ls:", "Pager-Kan&äle:"},
    {140, "sdr.col.on", "On", "Ein"},
    {140, "sdr.col.frequency", "Frequency", "Frequenz"},
    {140, "sdr.col.label", "Label", "Bezeichnung"},
    {140, "sdr.badrate", "Please enter a sample rate in Hz, or with k or M (2.4M).",
     "Geben Sie eine Abtastrate in Hz ein, oder mit k oder M (2.4M)."},
    {140, "sdr.badfrequency", "Please enter a frequency in Hz, or with k or M (439.9875M).",
     "Geben Sie eine Frequenz in Hz ein, oder mit k oder M (439.9875M)."},
    {140, "sdr.badlabel",
     "Please enter a label of 1 to 16 characters without quotes, backslashes or tabs.",
     "Geben Sie eine Bezeichnung aus 1 bis 16 Zeichen ohne Anführungszeichen, Backslash oder "
     "Tabulator ein."},
    {140, "sdr.full", "Eight channels are in use: switch one off on the Hardware page first.",
     "Acht Kanäle sind belegt: zuerst einen auf der Seite Hardware entfernen."},
    {140, "sdr.added", "Channel %1 added", "Kanal %1 hinzugefügt"},
    {140, "sdr.unusable", "The SDR receiver cannot be used like this:\n%1",
     "Der SDR-Empfänger kann so nicht benutzt werden:\n%1"},

    // 171: Statistic page.
    {171, "caption", "Statistic", "Statistik"},
    {171, "label.received", "Number of received messages.......................",
     "Gesamtzahl empfanger Nachrichten.............."},
    {171, "label.incorrect", "Number of incorrect messages.......................",
     "Nachrichten mit nicht korrigierbaren Fehlern.."},
    {171, "label.rate", "Decoder success rate....................................",
     "Dekodierungsrate.........................................."},
    {171, "label.overruns", "RX-buffer overruns.........................................",
     "Empfangspufferüberläufe..............................."},
    // Counters of this program's outputs beside the list.
    {171, "label.dropped", "Programs and sounds not started (too many)....",
     "Nicht gestartete Programme und Klänge (zu viele)..."},
    {171, "label.mqtt", "MQTT output:", "MQTT Ausgabe:"},
    {171, "label.mqtt.published", "Calls published.......................................",
     "Gesendete Rufe................................................"},
    {171, "label.mqtt.waiting", "Calls waiting for the broker..................",
     "Auf den Broker wartende Rufe......................"},
    {171, "label.mqtt.dropped", "Calls dropped (queue full)......................",
     "Verworfene Rufe (Warteschlange voll)..........."},
    {171, "label.mqtt.lost", "Calls lost when the output stopped.........",
     "Beim Beenden der Ausgabe verlorene Rufe...."},
    {171, "label.mqtt.report", "Last report:", "Letzte Meldung:"},
    {171, "mqtt.noreport", "none", "keine"},

    // 178: Filter page. The label before the two check boxes has a German text only; the
    // English one is the program's own.
    {178, "caption", "Filter", "Filter"},
    {178, "group.regex", "&Regular expressions delimited by commas",
     "&Reguläre Ausdrücke durch Kommata getrennt"},
    {178, "group.actions", "&Actions", "&Aktionen"},
    {178, "label.filterfct", "Filterfunction", "Filterfunktion"},
    {178, "1055", "&Load", "&Laden"},
    {178, "1057", "&Save", "&Speichern"},
    {178, "label.onhit", "On a hit", "Bei Treffer"},
    {178, "1054", "Put window into foreground", "F&enster in den Vordergrund"},
    {178, "1056", "&Execute file", "&Datei ausführen"},
    {178, "1053", "&Choose", "&Auswählen"},
    {178, "list.1016", "No Filter\nAccept\nReject", "Kein Filter\nDurchlassen\nZurückweisen\n"},
    {178, "filetype", "Filter (*.txt)", nullptr},

    // 180: List Management page.
    {180, "caption", "List Management", "Listenverwaltung"},
    {180, "group.length", "&Length of List", "&Listelänge"},
    {180, "1054", "Cut &visible list to last", "&Sichtbare Liste auf die letzten"},
    {180, "label.entries", "entries", "Einträge kürzen"},
    {180, "1055", "Cut &internal list to last", "&Interne Liste auf die letzten"},
    {180, "group.loadsave", "Load && S&ave", "Laden && S&peichern"},
    {180, "1061", "Load last list at startup", "Letzte Liste beim Start &einladen"},
    {180, "1058", "Save &automatically after", "&Automatisch speichern nach"},
    {180, "label.minutes", "minutes", "Minuten"},

    // 181: list entry properties (alias).
    {181, "caption", "Listentry Properties ", "Eigenschaften für Listeneintrag"},
    {181, "group", "&Assign an alias to a pageraddress (RIC)",
     "&Zuordnung eines Alias und einer Datei zu einer Pageradresse"},
    {181, "label.address", "Address:", "Adresse:"},
    {181, "label.alias", "&Alias:", "&Alias:"},
    {181, "label.file", "&File:", "&Datei:"},
    {181, "1068", "&Choose", "Aus&wählen"},
    {181, "2", "Cancel", "Abbrechen"},
    {181, "3", "&Remove", "&Löschen"},
    {181, "1", "OK", "OK"},

    // 186: self-closing message box; "countdown" is the OK button while it counts down.
    {186, "caption", "Varlo Message", "Varlo Meldung"},
    {186, "1", "OK", "OK"},
    {186, "countdown", "OK %d", "OK %d"},
};

using R = MenuRow;
// Read in order as a tree: each kPopup opens a submenu that the next kEndPopup at its depth
// closes, so "POCSAG" is a submenu inside "Options", and the Options popup needs two kEndPopup
// rows. Item numbers match ids in kStrings, such as 57600 for New. The text after a tab is the
// shortcut shown beside the item, which PlainMenuText removes. Separators carry empty texts.
const std::vector<MenuRow> kMainMenu = {
    {R::kPopup, 0, 0, "&File", "&Datei"},
    {R::kItem, 57600, 0, "&New\tCtrl+N", "&Neu\tStrg+N"},
    {R::kItem, 57601, 0, "&Open...\tCtrl+O", "Ö&ffnen...\tStrg+O"},
    {R::kItem, 57603, 0, "&Save\tCtrl+S", "&Speichern\tStrg+S"},
    {R::kItem, 57604, 0, "Save &As...", "Speichern &unter..."},
    {R::kSeparator, 0, 0, "", ""},
    {R::kItem, 57607, 0, "&Print...\tCtrl+P", "&Drucken...\tStrg+P"},
    {R::kItem, 57609, 0, "Print Pre&view", "Sei&tenansicht"},
    {R::kItem, 57606, 0, "P&rint Setup...", "Drucker&einrichtung..."},
    {R::kSeparator, 0, 0, "", ""},
    {R::kItem, 57616, 0, "Recent File", "Letzte Datei"},
    {R::kSeparator, 0, 0, "", ""},
    {R::kItem, 57665, 0, "E&xit", "&Beenden"},
    {R::kEndPopup, 0, 0, "", ""},
    {R::kPopup, 0, 0, "&Edit", "&Bearbeiten"},
    {R::kItem, 57634, 0, "&Copy\tCtrl+C", "&Kopieren\tStrg+C"},
    {R::kSeparator, 0, 0, "", ""},
    {R::kItem, 32786, 0, "&Search\tCtrl+F", "&Suchen\tStrg+F"},
    {R::kEndPopup, 0, 0, "", ""},
    {R::kPopup, 0, 0, "&View", "&Ansicht"},
    {R::kItem, 59392, 0, "&Toolbar", "&Symbolleiste"},
    {R::kItem, 59393, 0, "&Status Bar", "S&tatusleiste"},
    {R::kItem, 32803, 0, "&Levelbar", "&Pegelleiste"},
    {R::kItem, 32830, 0, "S&ignal View", "Si&gnalansicht"},
    {R::kItem, 32832, 0, "S&pectrum", "Sp&ektrum"},
    {R::kSeparator, 0, 0, "", ""},
    {R::kItem, 32809, 0, "&Font", "S&chriftart"},
    {R::kSeparator, 0, 0, "", ""},
    {R::kItem, 32805, 0, "&Always On Top", "&Always On Top"},
    {R::kItem, 32807, 0, "&Hide Window", "Fenster &verstecken"},
    {R::kItem, 32821, 0, "&Update\tF5", "A&ktualisieren\tF5"},
    {R::kEndPopup, 0, 0, "", ""},
    {R::kPopup, 0, 0, "&Options", "&Optionen"},
    {R::kPopup, 0, 0, "POCSA&G", "&POCSAG"},
    // The shortcut shown here is the one the accelerator table gives to 32814.
    {R::kItem, 32780, 0, "&Properties\tCtrl+E", "&Eigenschaften\tStrg+E"},
    {R::kItem, 32771, 0, "&Transmit\tCtrl+Y", "&Senden\tStrg+Y"},
    {R::kEndPopup, 0, 0, "", ""},
    {R::kItem, 32814, 0, "&Properties", "&Einstellungen"},
    {R::kEndPopup, 0, 0, "", ""},
    {R::kPopup, 0, 0, "&Help", "&Hilfe"},
    {R::kItem, 104, 0, "Tip of the Day...", "Tip des Tages..."},
    {R::kSeparator, 0, 0, "", ""},
    {R::kItem, 57664, 0, "Inf&o about varlo...", "Inf&o über varlo..."},
    {R::kItem, 32811, 0, "Varlo &Update", "Varlo &Update"},
    {R::kItem, 32812, 0, "Varlo &Feedback", "Varlo &Feedback"},
    {R::kEndPopup, 0, 0, "", ""},
};

// The German Exit item carries the close-document command, which in this single-document
// program closes the main window as well.
const std::vector<MenuRow> kContextMenu = {
    {R::kPopup, 0, 0, "Context", "Context"},
    {R::kItem, 57634, 0, "&Copy", "&Kopieren"},
    {R::kItem, 32820, 0, "&Delete", "&Löschen"},
    {R::kItem, 32786, 0, "&Find", "&Suchen"},
    {R::kItem, 32771, 0, "&Transmit", "Sen&den"},
    {R::kItem, 32817, 0, "&Properties", "&Eigenschaften"},
    {R::kItem, 57665, 57602, "E&xit", "&Beenden"},
    {R::kEndPopup, 0, 0, "", ""},
};

// Paste, cut, undo and the pane commands have no handler and stay without effect.
const std::vector<Accelerator> kAccelerators = {
    {"Ctrl+C", 57634},    {"Ctrl+Ins", 57634}, {"Ctrl+E", 32814},    {"Ctrl+F", 32786},
    {"Ctrl+H", 32807},    {"Ctrl+N", 57600},   {"Ctrl+O", 57601},    {"Ctrl+P", 57607},
    {"Ctrl+S", 57603},    {"Ctrl+V", 57637},   {"Shift+Ins", 57637}, {"Ctrl+X", 57635},
    {"Shift+Del", 57635}, {"Ctrl+Y", 32771},   {"Ctrl+Z", 57643},    {"Alt+Backspace", 57643},
    {"F5", 32821},        {"F6", 57680},       {"Shift+F6", 57681},
};

// The language of the lookups that take none: Text, DialogText and DialogList, and through them
// StatusPrompt, ToolTip and DocTemplateField. It is atomic so that SetLanguage on one thread and a
// lookup on another do not race on the value itself. It is English until SetLanguage is called.
std::atomic<Language> gLanguage{Language::kEnglish};

// A linear scan in table order: the first row with the id wins, and an unknown id gives nullptr,
// which Pick turns into an empty text. Each lookup costs at most one pass over the table.
const StringRow* FindString(int id) {
    for (const StringRow& row : kStrings) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// Like FindString, for dialog texts. Both parts must match exactly: the key comparison is
// case-sensitive and covers the whole key, so "Caption" or "capt" finds nothing. The same key in
// two dialogs, such as "1053" in 136 and 178, gives two separate rows.
const DialogRow* FindDialog(int dialog, std::string_view key) {
    for (const DialogRow& row : kDialogs) {
        if (row.dialog == dialog && key == row.key)
            return &row;
    }
    return nullptr;
}

// Chooses the text for `language`: the wanted one when it is not null, else the other language's,
// else an empty literal; a missing row also gives the empty literal. The result is never null and
// points into the static tables or at a literal, so it stays valid for the program's life.
// Example: dialog 0 "toolbar" has no German text, so German gets "Toolbar".
template <class Row>
const char* Pick(const Row* row, Language language) {
    if (row == nullptr)
        return "";
    // Any value other than kGerman counts as English here.
    const char* first = language == Language::kGerman ? row->de : row->en;
    const char* other = language == Language::kGerman ? row->en : row->de;
    if (first != nullptr)
        return first;
    return other != nullptr ? other : "";
}

}  // namespace

// Takes a locale name as QLocale or the environment gives it. It is German only when it starts
// with "de" in either case and either ends there or goes on with '_', '-', '.' or '@': "de",
// "de_AT", "DE-ch", "de.UTF-8" and "de@euro" are German, while "deu", "en_US", "C" and an empty
// name are English.
Language LanguageFromLocaleName(std::string_view name) {
    if (name.size() >= 2 && std::tolower(static_cast<unsigned char>(name[0])) == 'd' &&
        std::tolower(static_cast<unsigned char>(name[1])) == 'e' &&
        (name.size() == 2 || name[2] == '_' || name[2] == '-' || name[2] == '.' || name[2] == '@'))
        return Language::kGerman;
    return Language::kEnglish;
}

// Affects only lookups made later without a language; texts already fetched keep their language,
// and TextIn and DialogTextIn ignore it.
void SetLanguage(Language language) {
    gLanguage = language;
}

// Reads the same atomic that SetLanguage writes; another thread may change it right after the
// read.
Language CurrentLanguage() {
    return gLanguage;
}

// Reads the current language once per call; for a fixed language, such as the one DiagnosisText is
// given, TextIn takes it directly.
const char* Text(int id) {
    return TextIn(id, gLanguage);
}

// Never null: an unknown id gives an empty text, as does a row whose two texts are both null.
const char* TextIn(int id, Language language) {
    return Pick(FindString(id), language);
}

// True as soon as the id has a row, even when the current language's text is empty. This tells an
// unknown id from an empty text, which Text cannot do, since both give "".
bool Has(int id) {
    return FindString(id) != nullptr;
}

// The part before the first newline, or the whole text when there is none. For 32783 ("Switch to
// 1200Bit/s.\n1200Bit/s") this is "Switch to 1200Bit/s."; an unknown id gives an empty string.
std::string StatusPrompt(int id) {
    const std::string_view text = Text(id);
    // find returns npos when there is no newline, and substr(0, npos) keeps everything, so a text
    // without a tip is its own prompt.
    return std::string(text.substr(0, text.find('\n')));
}

// The part after the first newline, or empty when the text has none: 32783 gives "1200Bit/s" and
// 33497 ("Stopped") gives nothing. Only the first newline splits, so any later one stays inside
// the tip.
std::string ToolTip(int id) {
    const std::string_view text = Text(id);
    const size_t cut = text.find('\n');
    // cut + 1 skips the newline itself; a text that ends in a newline gives an empty tip.
    return cut == std::string_view::npos ? std::string() : std::string(text.substr(cut + 1));
}

// Reads the current language once per call, like Text.
const char* DialogText(int dialog, std::string_view key) {
    return DialogTextIn(dialog, key, gLanguage);
}

const char* DialogTextIn(int dialog, std::string_view key, Language language) {
    return Pick(FindDialog(dialog, key), language);
}

// Splits the dialog's row "list.<control>" at each newline, in the current language. Example:
// dialog 133, control 1008 gives "2400 Bit/s", "1200 Bit/s" and "512 Bit/s".
std::vector<std::string> DialogList(int dialog, int control) {
    // The key is built per call, so control 1016 looks up "list.1016"; a negative control gives a
    // key such as "list.-1", which no row has.
    const std::string key = "list." + std::to_string(control);
    const DialogRow* row = FindDialog(dialog, key);
    std::vector<std::string> items;
    // A missing row gives an empty vector, unlike a row whose text is empty, which gives one empty
    // item.
    if (row == nullptr)
        return items;
    // Pick already falls back to the other language, so a list that has only one language's text
    // is still split.
    const std::string_view text = Pick(row, gLanguage);
    size_t from = 0;
    // from moves past one newline per item; when find fails at once, the whole remaining text is
    // the single last item.
    for (;;) {
        // With no further newline cut is npos, and npos minus from is still at least the remaining
        // length, so substr takes the last item to the end.
        const size_t cut = text.find('\n', from);
        items.emplace_back(text.substr(from, cut - from));
        if (cut == std::string_view::npos)
            break;
        from = cut + 1;
    }
    return items;
}

// The tables are static, so the references stay valid for the program's life and every call
// returns the same vector.
const std::vector<MenuRow>& MainMenu() {
    return kMainMenu;
}

const std::vector<MenuRow>& ContextMenu() {
    return kContextMenu;
}

// Drops the shortcut after the first tab and the mnemonic marks: a "&" before a character keeps
// only that character, and "&&" becomes one "&". "Save &As..." gives "Save As...", "Hardware &&
// Co." gives "Hardware & Co.", and a lone "&" at the end is dropped.
std::string PlainMenuText(std::string_view text) {
    // Everything from the first tab on is the shortcut and goes; without a tab find gives npos and
    // the text is kept whole.
    text = text.substr(0, text.find('\t'));
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // For a pair, one "&" is added here and the second is skipped by the step below, so
            // "&&&F" gives "&F".
            if (i + 1 < text.size() && text[i + 1] == '&')
                plain += '&';
            // Moves past the '&' itself; the next character, if there is one, is then taken unless
            // it is the second '&' of a pair, which was already added.
            ++i;
            if (i < text.size() && text[i] != '&')
                plain += text[i];
            continue;
        }
        // Any other character is copied as it stands, including the multi-byte UTF-8 sequences of
        // texts such as "Ö&ffnen", since '&' never occurs inside one.
        plain += text[i];
    }
    return plain;
}

// Several keys may lead to the same id, as "Ctrl+C" and "Ctrl+Ins" both do with 57634.
const std::vector<Accelerator>& Accelerators() {
    return kAccelerators;
}

// Field `field` of the newline-separated document template text in the current language, counting
// from 0. Fields may be empty: for "A\n\nB" field 1 is "" and field 2 is "B". A field past the
// last, such as 3 there, gives an empty string, and a negative one gives field 0, because the loop
// does not run.
std::string DocTemplateField(int field) {
    const std::string_view text = Text(kStrDocTemplate);
    size_t from = 0;
    // Each pass moves from past one newline; running out of newlines before `field` is reached
    // means there is no such field.
    for (int i = 0; i < field; ++i) {
        const size_t cut = text.find('\n', from);
        if (cut == std::string_view::npos)
            return {};
        from = cut + 1;
    }
    // The last field has no newline after it; npos minus from still reaches the end of the text.
    return std::string(text.substr(from, text.find('\n', from) - from));
}

}  // namespace varlo::res
