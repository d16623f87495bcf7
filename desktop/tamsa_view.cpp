// The monitor list view and its commands.
#include "tamsa_view.h"

#include <QApplication>
#include <QDateTime>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QProxyStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "command_table.h"
#include "find_dialog.h"
#include "icons.h"
#include "list_search.h"
#include "message_box.h"
#include "mode_presets.h"
#include "monitor_model.h"
#include "monitor_table.h"
#include "qt_texts.h"
#include "record_format.h"
#include "settings.h"
#include "tamsa_doc.h"
#include "text_codec.h"

namespace varlo {
namespace {

// The application's style without the header's sort arrow.
class NoHeaderArrowStyle : public QProxyStyle {
  public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_IndicatorHeaderArrow)
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// The mode buttons, in the order of the presets.
const int kModeCommands[4] = {res::kCmdModeQuix, res::kCmdModeTmobil, res::kCmdModeTelmi,
                              res::kCmdModeAuto};

const struct {
    int command;
    int rxbitrate;
} kRates[] = {
    {res::kCmdRate2400, 0},
    {res::kCmdRate1200, 1},
    {res::kCmdRate512, 2},
    {res::kCmdRateAuto, 3},
};

const char* const kDefaultFontName = "MS Sans Serif";

// Bounds of stored list values, which a hand-edited file may carry to any extreme: a column
// wider than this or a font outside these heights is of no use on any screen.
constexpr int kMaxColumnWidth = 4000;
constexpr int kMinFontPixels = 4;
constexpr int kMaxFontPixels = 200;
constexpr int kDefaultFontHeight = 8;

bool IsStandInFont(const FontValues& f) {
    return f.name == kDefaultFontName && f.height == -kDefaultFontHeight;
}

// The list font of the settings. The untouched default names a Windows font at a Windows
// size; it stands for the desktop's own font here.
QFont FontFromSettings(const FontValues& f) {
    if (IsStandInFont(f))
        return QApplication::font();
    QFont font(QString::fromStdString(f.name));
    // abs() of the smallest int is undefined: clamp in 64 bits.
    font.setPixelSize(static_cast<int>(std::clamp<long long>(
        std::llabs(static_cast<long long>(f.height)), kMinFontPixels, kMaxFontPixels)));
    font.setWeight(static_cast<QFont::Weight>(f.weight <= 0 ? 400 : std::clamp(f.weight, 1, 1000)));
    font.setItalic(f.italic != 0);
    return font;
}

int CharHeight(const QFont& font) {
    return QFontInfo(font).pixelSize();
}

}  // namespace

CTamsaView::CTamsaView(CTamsaDoc& doc, CommandTable& commands, QWidget* parent)
    : QWidget(parent), doc_(doc), commands_(commands) {
    setObjectName(QStringLiteral("monitorView"));
    tree_ = new MonitorTable(this);
    tree_->setObjectName(QStringLiteral("monitorList"));
    tree_->setShowGrid(false);
    tree_->setWordWrap(false);
    tree_->verticalHeader()->hide();
    tree_->horizontalHeader()->setHighlightSections(false);
    tree_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setSortingEnabled(false);
    tree_->setIconSize(QSize(16, 16));
    QPalette pal = tree_->palette();
    pal.setColor(QPalette::Base, QColor(128, 128, 128));
    pal.setColor(QPalette::Text, Qt::black);
    tree_->setPalette(pal);

    model_ = new MonitorModel(doc_.Monitor(), this);
    search_ = new ListSearch(doc_.Monitor().Entries(), this);
    connect(search_, &ListSearch::finished, this, &CTamsaView::FindEnded);
    model_->SetHeaders({res::Tr(res::kStrColTime), res::Tr(res::kStrColSource),
                        res::Tr(res::kStrColType), res::Tr(res::kStrColRate),
                        res::Tr(res::kStrColAddress), res::Tr(res::kStrColAlias),
                        res::Tr(res::kStrColFunction), res::Tr(res::kStrColMessage)});
    QVariantList icons;
    for (int mode = 0; mode < 5; ++mode)
        icons << QVariant::fromValue(ModeIcon(mode));
    model_->SetModeDecorations(icons);
    tree_->setModel(model_);

    QHeaderView* header = tree_->horizontalHeader();
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The indicator shows the last sort; a rebuild lists in arrival order again.
    header->setSortIndicatorShown(false);
    // The style's own arrow is not drawn: the header text carries it (see SetSortMark).
    auto* style = new NoHeaderArrowStyle;
    style->setParent(header);
    header->setStyle(style);
    // A long list sorts in the background; the header shows a sort once it is in force.
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int column) { doc_.Monitor().StartSortByColumn(column); });
    connect(&doc_, &CTamsaDoc::sortApplied, header, [this, header](int column, bool ascending) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        model_->SetSortMark(column, ascending);
    });
    connect(&doc_, &CTamsaDoc::monitorRebuilt, header, [this, header] {
        header->setSortIndicatorShown(false);
        model_->SetSortMark(-1, true);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);

    tree_->installEventFilter(this);
    connect(tree_, &QTableView::doubleClicked, this,
            [this](const QModelIndex&) { commands_.Send(res::kCmdEntryProperties); });
    connect(tree_, &QTableView::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenu(tree_->viewport()->mapToGlobal(pos)); });
    connect(&doc_, &CTamsaDoc::scrollToEndRequested, tree_, &QTableView::scrollToBottom);
    connect(&doc_, &CTamsaDoc::messageRequested, this, [this](int id) {
        if (id == kStrFilterReminder)
            messageBox_.ShowMessage(id);
    });

    confirmDelete = [this] {
        return AskUser(this, QMessageBox::Question, res::Tr(res::kStrReallyDelete),
                       QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    reportNoMatch = [this] {
        AskUser(this, QMessageBox::Critical, res::Tr(res::kStrNoFurtherMatches));
    };
}

QTableView* CTamsaView::Tree() const {
    return tree_;
}

CTamsaView::~CTamsaView() {
    ShutDown();
    if (find_)
        delete find_.data();
}

void CTamsaView::InstallCommands() {
    CommandTable& c = commands_;
    c.Set({res::kCmdFind, [this] { OnFind(); }, {}, {}, {}});
    c.Set({res::kCmdDelete, [this] { OnDelete(); }, {}, {}, {}});
    c.Set({res::kCmdUpdate, [this] { OnUpdate(); }, {}, {}, {}});
    c.Set({res::kCmdFont, [this] { OnFont(); }, {}, {}, {}});
    c.Set({res::kCmdStop,
           [this] { OnStop(); },
           [this] { return doc_.Monitor().Stopped(); },
           {},
           CommandIcon(res::kCmdStop)});
    for (int i = 0; i < 4; ++i) {
        const ModePreset& m = kModePresets[i];
        c.Set({kModeCommands[i],
               [this, &m] {
                   ApplyModePreset(m, doc_.Holders());
                   doc_.SaveSettings();
               },
               [this, &m] { return ModeInForce(m, doc_.Holders().decoder); },
               {},
               CommandIcon(kModeCommands[i])});
    }
    for (const auto& r : kRates) {
        const int rate = r.rxbitrate;
        c.Set({r.command,
               [this, rate] {
                   doc_.Holders().decoder.rxbitrate = rate;
                   doc_.Engine().rateMask = CEngine::RateMaskFromRxBitRate(rate);
                   doc_.SaveSettings();
               },
               [this, rate] { return doc_.Holders().decoder.rxbitrate == rate; },
               {},
               CommandIcon(r.command)});
    }
    // DCD and the channel indicators only show a state; clicking them does nothing.
    c.Set({res::kCmdDcd,
           [] {},
           {},
           [this] {
               return (serialActivity_ && serialActivity_()) || doc_.Engine().IsCarrierDetected();
           },
           CommandIcon(res::kCmdDcd)});
    for (int channel = 0; channel < 2; ++channel) {
        const int id = channel == 0 ? res::kCmdLevelLeft : res::kCmdLevelRight;
        c.Set({id,
               [] {},
               {},
               [this, channel] {
                   for (int slot = 0; slot < 3; ++slot) {
                       if (doc_.Engine().Decoder(channel, slot).quality > 0)
                           return true;
                   }
                   return false;
               },
               CommandIcon(id)});
    }
}

void CTamsaView::FirstInitialUpdate() {
    doc_.StartUp();
    ApplyFontSettings();
    ApplyColumnWidths();
    tree_->scrollToBottom();
}

void CTamsaView::ApplyFontSettings() {
    SetListFont(FontFromSettings(doc_.Holders().document.font));
}

void CTamsaView::SetListFont(const QFont& font) {
    tree_->setFont(font);
    // One text line per row, as the list control has.
    tree_->SetRowHeight(QFontMetrics(font).height() + 4);
}

std::vector<int> CTamsaView::ScaledDefaultWidths(const int (&widths)[8], int charHeight) {
    const DocumentValues defaults;
    std::vector<int> out(std::begin(widths), std::end(widths));
    if (charHeight <= kDefaultFontHeight)
        return out;
    for (int c = 0; c < 8; ++c) {
        if (widths[c] == defaults.col[c])
            out[c] = static_cast<int>(static_cast<long long>(widths[c]) * charHeight /
                                      kDefaultFontHeight);
    }
    return out;
}

void CTamsaView::ApplyColumnWidths() {
    // The default widths were made for an 8-pixel font: with the desktop's font standing in
    // for it they grow with its height. Widths the user changed are kept as they are.
    const DocumentValues& d = doc_.Holders().document;
    const DocumentValues defaults;
    std::vector<int> widths(std::begin(d.col), std::end(d.col));
    if (IsStandInFont(d.font)) {
        widths = ScaledDefaultWidths(d.col, std::abs(CharHeight(tree_->font())));
        // The Time column holds the call's icon beside the time: at its default width it
        // gets room for both (a time with wide digits, in the language's format).
        if (d.col[kColTime] == defaults.col[kColTime]) {
            // The widest time of the year: a two-digit day in each month (month names
            // differ in width), late in the day.
            const QFontMetrics metrics(tree_->font());
            int widest = 0;
            for (int month = 1; month <= 12; ++month) {
                CMsg sample;
                sample.time =
                    QDateTime(QDate(2026, month, 28), QTime(23, 58, 58)).toSecsSinceEpoch();
                widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(
                                              CMonitorList::ColumnText(sample, {}, kColTime))));
            }
            const int icon = tree_->style()->pixelMetric(QStyle::PM_SmallIconSize);
            widths[kColTime] = std::max(widths[kColTime], widest + icon + 20);
        }
    }
    QHeaderView* header = tree_->horizontalHeader();
    for (int c = 0; c < 8; ++c) {
        // A negative width is no width the list ever stored: the column's default stands in.
        const int width = widths[c] < 0 ? defaults.col[c] : std::min(widths[c], kMaxColumnWidth);
        header->resizeSection(c, width);
        autoWidths_[c] = d.col[c] == defaults.col[c] ? width : -1;
    }
}

void CTamsaView::StoreFontAndWidths() {
    const QFont font = tree_->font();
    FontValues& f = doc_.Holders().document.font;
    if (font != QApplication::font() || f.name != kDefaultFontName || f.height != -8) {
        f.name = font.family().left(31).toStdString();
        f.height = -CharHeight(font);
        f.weight = font.weight();
        f.italic = font.italic() ? 1 : 0;
        f.charSet = 0;
    }
    const DocumentValues defaults;
    for (int c = 0; c < 8; ++c) {
        const int width = tree_->horizontalHeader()->sectionSize(c);
        doc_.Holders().document.col[c] = width == autoWidths_[c] ? defaults.col[c] : width;
    }
}

void CTamsaView::ShutDown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    messageBox_.close();
    doc_.StopTick();
    StoreFontAndWidths();
    doc_.SaveSettings();
    doc_.ShutDown();
}

std::vector<size_t> CTamsaView::SelectedRows() const {
    std::vector<size_t> rows;
    for (const QModelIndex& i : tree_->selectionModel()->selectedRows())
        rows.push_back(static_cast<size_t>(i.row()));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// --- Find ---------------------------------------------------------------------------------

void CTamsaView::OnFind() {
    findStart_ = 0;
    if (find_) {
        find_->raise();
        find_->activateWindow();
        return;
    }
    find_ = new CFindDialog(findText_, this);
    connect(find_, &CFindDialog::findNext, this, &CTamsaView::StartFind);
    find_->show();
}

void CTamsaView::StartFind(const QString& text) {
    findText_ = text.toLower();
    // The list folds the needle and the cells by the same Windows-1252 rule; Unicode's lower
    // case of the needle alone could differ from it.
    std::string needle;
    std::string bad;
    Utf8ToCp1252(text.toStdString(), needle, bad);
    search_->Cancel();
    if (needle.empty()) {
        FindEnded(-1);
        return;
    }
    search_->Start(std::move(needle), static_cast<size_t>(findStart_));
}

bool CTamsaView::FindRunning() const {
    return search_->Running();
}

bool CTamsaView::FindNext(const QString& text) {
    lastFindHit_ = false;
    StartFind(text);
    search_->Finish();
    return lastFindHit_;
}

void CTamsaView::FindEnded(long long hit) {
    lastFindHit_ = hit >= 0;
    if (hit < 0) {
        findStart_ = 0;
        if (reportNoMatch)
            reportNoMatch();
        return;
    }
    const QModelIndex index = model_->index(static_cast<int>(hit), 0);
    tree_->scrollTo(index, QAbstractItemView::PositionAtTop);
    // Entries selected before stay selected.
    tree_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    findStart_ = static_cast<int>(hit) + 1;
}

// --- Delete, Update, Stop, Font -------------------------------------------------------------

void CTamsaView::OnDelete() {
    if (SelectedRows().empty())
        return;
    if (confirmDelete && !confirmDelete())
        return;
    // Taken after the question, which may have let a sort end.
    doc_.Monitor().Delete(SelectedRows());
}

void CTamsaView::OnUpdate() {
    doc_.OnCommand(kIdUpdate);
}

void CTamsaView::OnStop() {
    doc_.OnCommand(kIdStop);
}

std::vector<int> CTamsaView::WidthsForCharHeight(int h, int timeTextLength) {
    const int factors[8] = {timeTextLength, 6, 7, 5, 7, 7, 7, 300};
    std::vector<int> widths(8);
    for (int c = 0; c < 8; ++c)
        widths[c] = static_cast<int>((static_cast<long long>(h) * factors[c]) % 65536);
    return widths;
}

void CTamsaView::ApplyChosenFont(const QFont& font) {
    SetListFont(font);
    const int h = std::abs(CharHeight(font));
    const int timeLength =
        static_cast<int>(QString::fromStdString(FormatTime(std::time(nullptr))).size());
    const std::vector<int> widths = WidthsForCharHeight(h, timeLength);
    for (int c = 0; c < 8; ++c)
        tree_->horizontalHeader()->resizeSection(c, widths[c]);
}

void CTamsaView::OnFont() {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, tree_->font(), this);
    if (ok)
        ApplyChosenFont(font);
}

// --- Context menu and keys ------------------------------------------------------------------

void CTamsaView::OnContextMenu(const QPoint& globalPos) {
    QMenu menu(this);
    commands_.FillPopup(&menu, res::ContextMenu(), [this](int id) {
        // Transmitting needs the serial transceiver.
        return id != res::kCmdTransmit || doc_.Holders().hardware.usecom != 0;
    });
    menu.exec(globalPos);
}

bool CTamsaView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commands_.Send(res::kCmdEntryProperties);
            return true;
        }
        if (key == Qt::Key_Delete) {
            commands_.Send(res::kCmdDelete);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace varlo
