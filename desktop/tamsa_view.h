// CTamsaView: the monitor list window, a table of uniform rows (MonitorTable: a row appended
// costs the same at any length of the list) over the monitor's item model, and the
// commands it hosts: Find, Delete, Update, Font, Stop, the decoding mode and bit-rate
// buttons, DCD and the level indicators' states, the context menu, Properties on Enter or
// double-click, the jump to the list end, and the view's part of the shutdown (font and
// column widths into the settings, SaveSettings, ShutDown). Main thread only.
#pragma once

#include <QPointer>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "find_dialog.h"
#include "my_message_box.h"

namespace varlo {

class CTamsaDoc;
class CommandTable;
class CFindDialog;
class MonitorModel;
class MonitorTable;
class ListSearch;

class CTamsaView : public QWidget {
    Q_OBJECT

  public:
    CTamsaView(CTamsaDoc& doc, CommandTable& commands, QWidget* parent = nullptr);
    ~CTamsaView() override;

    // Registers the view's commands in the table.
    void InstallCommands();
    // The first initial update: the document's start-up (settings, monitor preparation,
    // remote server, filter reminder, tick, list built), then font, columns and colours.
    void FirstInitialUpdate();
    // The view's shutdown: message box closed, tick stopped, font and widths stored,
    // SaveSettings, the document's ShutDown. Runs once; later calls do nothing.
    void ShutDown();

    // Receive activity of the serial path for the DCD button (none by default).
    void SetSerialActivity(std::function<bool()> active) { serialActivity_ = std::move(active); }

    QTableView* Tree() const;
    MonitorModel* Model() const { return model_; }
    CMyMessageBox& MessageBox() { return messageBox_; }

    // --- Commands (also reachable through the command table) -----------------------
    void OnFind();
    // One "Find Next" of the find dialog: the search runs in slices of the event loop, then
    // selects the entry found or reports that there is none. A new one drops a running one.
    void StartFind(const QString& text);
    bool FindRunning() const;
    // The same search run to its end at once; true when an entry was found and selected.
    bool FindNext(const QString& text);
    void OnDelete();
    void OnUpdate();
    void OnFont();
    void OnStop();
    void OnContextMenu(const QPoint& globalPos);
    // Column widths after a font change: h is the character height in pixels.
    static std::vector<int> WidthsForCharHeight(int h, int timeTextLength);
    // The widths that are still the defaults, scaled for a font `charHeight` pixels high
    // (the defaults are for 8 pixels); other widths as given.
    static std::vector<int> ScaledDefaultWidths(const int (&widths)[8], int charHeight);
    // Applies a font to the list and resets the column widths from its height.
    void ApplyChosenFont(const QFont& font);

    // Rows of the selected entries, top to bottom (for copy, alias, transmit pre-fill).
    std::vector<size_t> SelectedRows() const;

    int FindStart() const { return findStart_; }
    CFindDialog* FindDialog() const { return find_; }
    // Asks before deleting (33490); replaceable by tests. True = delete.
    std::function<bool()> confirmDelete;
    // Shows "No further matches!"; replaceable by tests.
    std::function<void()> reportNoMatch;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ApplyFontSettings();
    void SetListFont(const QFont& font);
    void ApplyColumnWidths();
    void StoreFontAndWidths();
    void FindEnded(long long hit);

    CTamsaDoc& doc_;
    CommandTable& commands_;
    MonitorTable* tree_;
    MonitorModel* model_;
    CMyMessageBox messageBox_;
    QPointer<CFindDialog> find_;
    QString findText_;
    int findStart_ = 0;
    ListSearch* search_;
    bool lastFindHit_ = false;
    bool shutDown_ = false;
    std::function<bool()> serialActivity_;
    // The widths the view chose itself for columns whose stored width is the default (-1 for
    // the others): left as they are, they are stored as the default again, so the next start
    // fits them anew to its own font and language.
    std::vector<int> autoWidths_ = std::vector<int>(8, -1);
};

}  // namespace varlo
