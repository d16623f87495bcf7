// The main window: its commands, menus, toolbars, title and recent files.
#include "main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <cstdio>

#include "command_table.h"
#include "icons.h"
#include "message_box.h"
#include "my_status_bar.h"
#include "qt_texts.h"
#include "tamsa_doc.h"
#include "tamsa_view.h"

namespace varlo {
namespace {

const char* const kRecentGroup = "Recent File List";
// kRecentCount caps recent_. The constructor reads only File1 to File4, and AddRecent trims the
// list to this length before it writes it back.
constexpr int kRecentCount = 4;
// The width in pixels of each level-bar slot. The progress bar inside is 6 narrower, which leaves
// room for the holder's 3 px left and right margins.
constexpr int kLevelWidth = 150;

// The toolbar, left to right; 0 is a separator.
const int kToolBar[] = {
    res::kCmdFileNew,
    res::kCmdFileOpen,
    res::kCmdFileSave,
    0,
    res::kCmdModeAuto,
    res::kCmdModeTelmi,
    res::kCmdModeQuix,
    res::kCmdModeTmobil,
    0,
    res::kCmdRateAuto,
    res::kCmdRate512,
    res::kCmdRate1200,
    res::kCmdRate2400,
    0,
    res::kCmdGeneralProperties,
    res::kCmdTransmit,
    res::kCmdDcd,
    0,
    res::kCmdStop,
    res::kCmdCopy,
    res::kCmdPrint,
    res::kCmdAbout,
};

// Qt splits dialog filters at ";;", so this gives two choices: the document template's filter and
// an all-files entry. Open and Save As share it.
QString ListFilter() {
    return QString::fromStdString(res::DocTemplateField(3)) + QStringLiteral(";;") +
           res::TrDialog(0, "allfiles");
}

}  // namespace

CMainFrame::CMainFrame(CTamsaDoc& doc, CommandTable& commands,
                       std::function<std::unique_ptr<QSettings>()> store, QWidget* parent)
    : QMainWindow(parent), doc_(doc), commands_(commands), store_(std::move(store)) {
    setObjectName(QStringLiteral("mainFrame"));
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

    view_ = new CTamsaView(doc_, commands_, this);
    setCentralWidget(view_);
    statusBar_ = new CMyStatusBar(this);
    setStatusBar(statusBar_);

    {
        // The settings object lives only in this block, so it is closed before the rest of the
        // construction. Empty values are skipped, which closes gaps: if only File1 and File3 are
        // set, recent_ holds two entries.
        auto s = store_();
        s->beginGroup(QLatin1String(kRecentGroup));
        for (int i = 1; i <= kRecentCount; ++i) {
            const QString f = s->value(QStringLiteral("File%1").arg(i)).toString();
            if (!f.isEmpty())
                recent_ << f;
        }
        s->endGroup();
    }

    // Commands are set before BuildMenus and BuildToolBars, which only fetch the table's QActions
    // by id.
    view_->InstallCommands();
    InstallCommands();
    BuildMenus();
    BuildToolBars();
    // BuildSignalView uses statusBar_->InputPane(), so it must come after the status bar exists.
    BuildSignalView();
    BuildSpectrumView();
    // ConnectDocument connects the Stop action and ShowLevels uses level_, so it must follow
    // BuildToolBars.
    ConnectDocument();
    // ShutDownWindow clears this flag again.
    doc_.SetHasMainWindow(true);
    doc_.SetCounterPrefix(res::Tr(res::kStrMessagesPrefix));
    UpdateTitle();
    // Only the size of the default rectangle is applied here. The stored placement and show state
    // come later, at first activation.
    resize(WindowPlacement::DefaultRect().size());

    // The framework's idle update of command states.
    auto* states = new QTimer(this);
    // Every 250 ms the table recomputes command states from the state callbacks given to Set.
    states->setInterval(250);
    connect(states, &QTimer::timeout, &commands_, &CommandTable::UpdateStates);
    states->start();
}

CMainFrame::~CMainFrame() {
    // ShutDownWindow guards itself with shutDown_, so this call does nothing when closeEvent has
    // already run it.
    ShutDownWindow();
}

// --- Commands -----------------------------------------------------------------------------

void CMainFrame::InstallCommands() {
    // Each entry is the id, its handler, two optional state callbacks and an optional icon; {}
    // leaves a slot empty.
    CommandTable& c = commands_;
    c.Set({res::kCmdFileNew,
           [this] {
               // If the user cancels the save question, the current list stays and nothing is
               // reset.
               if (!SaveModified())
                   return;
               doc_.NewDocument();
               UpdateTitle();
           },
           {},
           {},
           CommandIcon(res::kCmdFileNew)});
    c.Set({res::kCmdFileOpen,
           [this] {
               const QString path =
                   QFileDialog::getOpenFileName(this, QString(), QString(), ListFilter());
               // An empty path means the dialog was cancelled.
               if (!path.isEmpty())
                   OpenList(path);
           },
           {},
           {},
           CommandIcon(res::kCmdFileOpen)});
    c.Set({res::kCmdFileSave,
           [this] {
               const QString path = QString::fromStdString(doc_.PathName());
               // An unnamed list is routed through the Save As command, so its dialog asks for a
               // name.
               if (path.isEmpty())
                   commands_.Send(res::kCmdFileSaveAs);
               else
                   SaveList(path);
           },
           {},
           {},
           CommandIcon(res::kCmdFileSave)});
    c.Set({res::kCmdFileSaveAs,
           [this] {
               QString path = QFileDialog::getSaveFileName(
                   this, QString(), QString::fromStdString(doc_.PathName()), ListFilter());
               if (path.isEmpty())
                   return;
               // A name typed without a suffix gets ".kvx": "log" becomes "log.kvx", while
               // "log.txt" is kept as typed.
               if (QFileInfo(path).suffix().isEmpty())
                   path += QStringLiteral(".kvx");
               SaveList(path);
           },
           {},
           {},
           {}});
    // Only the first recent file belongs to this command. RebuildRecentMenu adds separate actions
    // for entries 2 to 4.
    c.Set({res::kCmdFileMru1,
           [this] {
               if (!recent_.isEmpty())
                   OpenList(recent_.first());
           },
           {},
           [this] { return !recent_.isEmpty(); },
           {}});
    // Exit and Close both go through close(), so closeEvent still asks about unsaved changes.
    c.Set({res::kCmdExit, [this] { close(); }, {}, {}, {}});
    c.Set({res::kCmdFileClose, [this] { close(); }, {}, {}, {}});
    c.Set({res::kCmdToolbar,
           [this] { ToggleBar(toolBar_); },
           [this] { return toolBar_ != nullptr && toolBar_->isVisibleTo(this); },
           {},
           {}});
    // The checked state comes from levelVisible_, which ToggleBar and the visibilityChanged
    // connection keep current.
    c.Set({res::kCmdLevelBar,
           [this] { ToggleBar(levelBar_); },
           [this] { return levelVisible_; },
           {},
           {}});
    c.Set({res::kCmdStatusBar,
           [this] { statusBar_->setVisible(!statusBar_->isVisibleTo(this)); },
           [this] { return statusBar_->isVisibleTo(this); },
           {},
           {}});
    // SetAlwaysOnTop restores the window's geometry and shows it again after changing the flag.
    c.Set({res::kCmdAlwaysOnTop,
           [this] { SetAlwaysOnTop(!alwaysOnTop_); },
           [this] { return alwaysOnTop_; },
           {},
           {}});
    c.Set({res::kCmdHideWindow,
           [this] { hideWhenMinimized_ = !hideWhenMinimized_; },
           [this] { return hideWhenMinimized_; },
           {},
           {}});
    c.Set({res::kCmdShowInstance, [this] { RestoreFromTray(); }, {}, {}, {}});
    // Accelerators without a handler (cut, paste, undo, panes) exist and do nothing.
    for (int id :
         {res::kCmdCut, res::kCmdPaste, res::kCmdUndo, res::kCmdNextPane, res::kCmdPrevPane})
        addAction(c.Action(id));
    // Icons of the commands whose handlers other windows bring.
    for (int id : {res::kCmdCopy, res::kCmdPrint, res::kCmdAbout, res::kCmdTransmit,
                   res::kCmdGeneralProperties})
        c.SetIcon(id, CommandIcon(id));
}

void CMainFrame::BuildMenus() {
    // The language is read once, so every row of this build uses the same one.
    const res::Language lang = res::CurrentLanguage();
    // stack holds the open popups. kPopup pushes one and kEndPopup pops it, and items and
    // separators go into the innermost popup. This relies on the menu rows being balanced, with no
    // item outside a popup.
    std::vector<QMenu*> stack;
    for (const res::MenuRow& row : res::MainMenu()) {
        switch (row.kind) {
            case res::MenuRow::kPopup: {
                const QString title = QString::fromUtf8(row.TextIn(lang));
                QMenu* menu =
                    stack.empty() ? menuBar()->addMenu(title) : stack.back()->addMenu(title);
                // The first top-level popup is taken as the file menu, which is where
                // RebuildRecentMenu inserts the recent entries.
                if (stack.empty() && fileMenu_ == nullptr)
                    fileMenu_ = menu;
                stack.push_back(menu);
                break;
            }
            case res::MenuRow::kEndPopup:
                stack.pop_back();
                break;
            case res::MenuRow::kSeparator:
                stack.back()->addSeparator();
                break;
            case res::MenuRow::kItem: {
                // The action id is chosen per language, while the recent-file anchor below is
                // matched on row.id.
                QAction* action = commands_.Action(row.IdIn(lang));
                stack.back()->addAction(action);
                addAction(action);  // shortcuts work while the menu bar is hidden too
                if (row.id == res::kCmdFileMru1)
                    recentAnchor_ = action;
                break;
            }
        }
    }
    // This runs after the loop because it needs fileMenu_ and recentAnchor_ from it.
    RebuildRecentMenu();
}

void CMainFrame::BuildToolBars() {
    toolBar_ = new QToolBar(res::TrDialog(0, "toolbar"), this);
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
    // Each 0 in kToolBar becomes a separator.
    for (int id : kToolBar) {
        if (id == 0)
            toolBar_->addSeparator();
        else
            toolBar_->addAction(commands_.Action(id));
    }
    addToolBar(Qt::TopToolBarArea, toolBar_);

    levelBar_ = new QToolBar(res::TrDialog(0, "levelbar"), this);
    levelBar_->setObjectName(QStringLiteral("levelBar"));
    levelBar_->setIconSize(QSize(16, 15));
    levelBar_->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    // Channel 0 is left and 1 is right. A separator goes only before the right channel.
    for (int channel = 0; channel < 2; ++channel) {
        const int id = channel == 0 ? res::kCmdLevelLeft : res::kCmdLevelRight;
        if (channel == 1)
            levelBar_->addSeparator();
        levelBar_->addAction(commands_.Action(id));
        auto* bar = new QProgressBar(levelBar_);
        bar->setObjectName(channel == 0 ? QStringLiteral("levelLeft")
                                        : QStringLiteral("levelRight"));
        // This range matches the clamp ShowLevels applies to incoming values.
        bar->setRange(0, 32767);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setFixedSize(kLevelWidth - 6, 12);
        bar->setToolTip(res::TrToolTip(id));
        bar->setStatusTip(res::TrPrompt(id));
        auto* holder = new QWidget(levelBar_);
        holder->setFixedWidth(kLevelWidth);
        auto* layout = new QHBoxLayout(holder);
        // Margins of 3 px on each side plus the 144 px bar make up kLevelWidth.
        layout->setContentsMargins(3, 5, 3, 5);
        layout->addWidget(bar);
        levelBar_->addWidget(holder);
        // level_ is indexed by channel, as ShowLevels and LevelProgress expect.
        level_[channel] = bar;
    }
    // A row of its own, so the toolbar keeps its whole width.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, levelBar_);
    // The bar was just added visible. From here on the visibilityChanged connection below keeps
    // this flag.
    levelVisible_ = true;
    // isVisibleTo(this) asks relative to the frame, so minimising or hiding the whole window is
    // not taken as the bar being switched off.
    connect(levelBar_, &QToolBar::visibilityChanged, this,
            [this] { levelVisible_ = levelBar_->isVisibleTo(this); });
}

void CMainFrame::ConnectDocument() {
    // The message count goes both to the status bar and to the tray tooltip.
    connect(&doc_, &CTamsaDoc::messageCountChanged, this, [this](const QString& text) {
        statusBar_->SetCounterText(text);
        SetTrayTip(text);
    });
    connect(&doc_, &CTamsaDoc::progressStarted, this, [this](int textId, qint64 from, qint64 to) {
        statusBar_->BeginProgress(res::Tr(textId), from, to);
    });
    connect(&doc_, &CTamsaDoc::progressChanged, statusBar_, &CMyStatusBar::StepProgress);
    connect(&doc_, &CTamsaDoc::progressFinished, statusBar_, &CMyStatusBar::EndProgress);
    connect(&doc_, &CTamsaDoc::idle, this,
            [this] { statusBar_->SetPromptText(res::Tr(res::kStrReady)); });
    connect(&doc_, &CTamsaDoc::bringToFrontRequested, this, [this] { RestoreFromTray(); });
    // Commands posted by the document are queued through the command table.
    connect(&doc_, &CTamsaDoc::commandPosted, &commands_, &CommandTable::Post);
    connect(&doc_, &CTamsaDoc::levelsChanged, this, &CMainFrame::ShowLevels);
    connect(&doc_, &CTamsaDoc::monitorRebuilt, this, &CMainFrame::UpdateTitle);
    connect(&doc_, &CTamsaDoc::settingsApplied, this, &CMainFrame::UpdateInputPane);
    // Toggling Stop is mirrored in the status bar.
    connect(commands_.Action(res::kCmdStop), &QAction::toggled, statusBar_,
            &CMyStatusBar::SetStopped);
}

// --- Title, recent files, bars -----------------------------------------------------------------

void CMainFrame::UpdateTitle() {
    const QString path = QString::fromStdString(doc_.PathName());
    // An unnamed list shows the "untitled" text. A path such as "lists/a.kvx" shows "a.kvx",
    // followed by " - " and template field 0.
    const QString name = path.isEmpty() ? res::TrDialog(0, "untitled") : QFileInfo(path).fileName();
    setWindowTitle(name + QStringLiteral(" - ") + QString::fromStdString(res::DocTemplateField(0)));
}

void CMainFrame::AddRecent(const QString& path) {
    // Paths are stored absolute, so a relative and an absolute form of the same file count as one
    // entry.
    const QString full = QFileInfo(path).absoluteFilePath();
    // An existing entry moves to the front. With [A,B,C,D], adding C gives [C,A,B,D]; adding E
    // gives [E,A,B,C,D], which is trimmed to [E,A,B,C].
    recent_.removeAll(full);
    recent_.prepend(full);
    while (recent_.size() > kRecentCount)
        recent_.removeLast();
    auto s = store_();
    s->beginGroup(QLatin1String(kRecentGroup));
    // Removing the empty key inside the group clears all its keys, so FileN entries beyond the new
    // count do not survive.
    s->remove(QString());
    for (int i = 0; i < recent_.size(); ++i)
        s->setValue(QStringLiteral("File%1").arg(i + 1), recent_[i]);
    s->endGroup();
    RebuildRecentMenu();
}

void CMainFrame::RebuildRecentMenu() {
    // Nothing is done before BuildMenus has run, or when the menu has no recent-file row.
    if (fileMenu_ == nullptr || recentAnchor_ == nullptr)
        return;
    // The actions from the last rebuild are removed and deleted so that they do not pile up in the
    // menu.
    for (QAction* a : recentActions_) {
        fileMenu_->removeAction(a);
        delete a;
    }
    recentActions_.clear();
    // The first entry is the command 57616 itself; the others open their files.
    recentAnchor_->setVisible(true);
    // With no recent files, the anchor gets back its own text from the menu table.
    if (recent_.isEmpty()) {
        for (const res::MenuRow& row : res::MainMenu()) {
            if (row.kind == res::MenuRow::kItem && row.id == res::kCmdFileMru1)
                recentAnchor_->setText(QString::fromUtf8(row.TextIn(res::CurrentLanguage())));
        }
        return;
    }
    // The "&1 " prefix makes the digit the entry's mnemonic.
    recentAnchor_->setText(QStringLiteral("&1 ") + recent_[0]);
    QAction* before = nullptr;
    const QList<QAction*> actions = fileMenu_->actions();
    // Later entries go right after the anchor, in order. If the anchor is last, before stays null
    // and insertAction appends them.
    const int at = actions.indexOf(recentAnchor_);
    if (at >= 0 && at + 1 < actions.size())
        before = actions[at + 1];
    for (int i = 1; i < recent_.size(); ++i) {
        // For example, recent_[1] = "/d/b.kvx" becomes the entry "&2 /d/b.kvx".
        auto* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(recent_[i]), fileMenu_);
        a->setStatusTip(res::TrPrompt(res::kCmdFileMru1));
        // The path is captured by value, so later changes to recent_ do not change what this
        // action opens.
        const QString path = recent_[i];
        connect(a, &QAction::triggered, this, [this, path] { OpenList(path); });
        fileMenu_->insertAction(before, a);
        recentActions_ << a;
    }
}

void CMainFrame::ToggleBar(QToolBar* bar) {
    bar->setVisible(!bar->isVisibleTo(this));
    if (bar == levelBar_)
        levelVisible_ = bar->isVisibleTo(this);
}

void CMainFrame::SetAlwaysOnTop(bool on) {
    alwaysOnTop_ = on;
    // Changing a window flag hides a shown widget in Qt. The visibility and geometry are kept
    // first so the window can be put back where it was.
    const bool visible = isVisible();
    const QRect g = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        setGeometry(g);
        show();
    }
}

void CMainFrame::ShowError(const QString& text) {
    AskUser(this, QMessageBox::Warning, text);
}

}  // namespace varlo
