// Decoder page.
#include "decoder_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "data_exchange.h"
#include "page_widgets.h"
#include "prompter.h"
#include "qt_texts.h"
#include "tamsa_doc.h"
#include "text_format.h"

namespace varlo {

namespace {
constexpr int kDialog = 136;
constexpr int kFctIds[4] = {1013, 1017, 1018, 1019};
}  // namespace

QString TableBaseName(const std::string& path) {
    // completeBaseName drops only the last suffix, so "a/b.c.tbl" gives "b.c"; an empty path gives
    // an empty name.
    return QFileInfo(QString::fromStdString(path)).completeBaseName();
}

CDecoder::CDecoder(const SheetContext& context, QWidget* parent)
    : CPropertyPage(res::TrDialog(kDialog, "caption"), parent), context_(context) {
    auto* fctGroup = new QGroupBox(res::TrDialog(kDialog, "group.functionbits"), this);
    auto* fctForm = new QFormLayout(fctGroup);
    static const char* const kLabels[4] = {"label.fct0", "label.fct1", "label.fct2", "label.fct3"};
    // Combo i is filled from list kFctIds[i] and labelled with kLabels[i], so the two arrays must
    // stay in the same order.
    for (int i = 0; i < 4; ++i) {
        fct_[i] = new QComboBox(fctGroup);
        fct_[i]->addItems(res::TrList(kDialog, kFctIds[i]));
        fctForm->addRow(BuddyLabel(kDialog, kLabels[i], fct_[i], fctGroup), fct_[i]);
        connect(fct_[i], &QComboBox::currentIndexChanged, this, &CDecoder::Changed);
    }

    auto* optGroup = new QGroupBox(res::TrDialog(kDialog, "group.options"), this);
    auto* optForm = new QFormLayout(optGroup);
    rate_ = new QComboBox(optGroup);
    rate_->addItems(res::TrList(kDialog, 1003));
    optForm->addRow(BuddyLabel(kDialog, "label.bitrate", rate_, optGroup), rate_);
    skyper_ = new QCheckBox(res::TrDialog(kDialog, "1052"), optGroup);
    optForm->addRow(skyper_);
    demod_ = new QComboBox(optGroup);
    // The demodulator choices come as one text split at line breaks, one entry per line.
    demod_->addItems(res::TrDialog(kDialog, "list.demod").split(QLatin1Char('\n')));
    optForm->addRow(BuddyLabel(kDialog, "label.demod", demod_, optGroup), demod_);
    table_ = new QPushButton(optGroup);
    auto* tableLabel = BuddyLabel(kDialog, "label.table", table_, optGroup);
    optForm->addRow(tableLabel, table_);
    connect(rate_, &QComboBox::currentIndexChanged, this, &CDecoder::Changed);
    connect(skyper_, &QCheckBox::toggled, this, &CDecoder::Changed);
    connect(demod_, &QComboBox::currentIndexChanged, this, &CDecoder::Changed);
    connect(table_, &QPushButton::clicked, this, [this] {
        // The page is marked changed before the file dialog opens, so it stays marked even when
        // the choice is cancelled or fails.
        Changed();
        ChooseTable();
    });

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(fctGroup, 1);
    layout->addWidget(optGroup, 1);
    // The button shows the current table's base name from the start, before any data exchange.
    ShowTableName();
}

bool CDecoder::DoDataExchange(bool save) {
    DecoderValues& d = context_.doc->Holders().decoder;
    int* fct[4] = {&d.fct0, &d.fct1, &d.fct2, &d.fct3};
    if (!save) {
        for (int i = 0; i < 4; ++i)
            PutIndex(fct_[i], *fct[i]);
        PutIndex(rate_, d.rxbitrate);
        PutCheck(skyper_, d.skyper);
        PutIndex(demod_, d.demod);
        ShowTableName();
        return true;
    }
    // Saving never refuses; a list with no choice stores -1, and the table path is not written
    // here because ChooseTable stores it itself.
    for (int i = 0; i < 4; ++i)
        *fct[i] = TakeIndex(fct_[i]);
    d.rxbitrate = TakeIndex(rate_);
    d.skyper = TakeCheck(skyper_);
    d.demod = TakeIndex(demod_);
    return true;
}

bool CDecoder::OnApply() {
    // The document saves and applies all settings through this command; without a sendCommand the
    // apply does nothing, yet it still reports success.
    if (context_.sendCommand)
        context_.sendCommand(kIdApplySettings);
    return true;
}

void CDecoder::ShowTableName() {
    table_->setText(TableBaseName(context_.doc->Holders().document.TransTbl));
}

void CDecoder::ChooseTable() {
    FileDialogRequest request;
    request.filter = res::Tr(33481);
    request.defaultSuffix = QStringLiteral("tbl");
    request.initialName = QStringLiteral("*.tbl");
    // The dialog opens in the folder of the table currently in use.
    request.directory =
        QFileInfo(QString::fromStdString(context_.doc->Holders().document.TransTbl)).absolutePath();
    const QString path = CurrentPrompter().OpenFile(this, request);
    // An empty path means the user cancelled; nothing changes.
    if (path.isEmpty())
        return;
    // Each wrong line asks whether to go on; the table takes effect at once.
    auto question = [this](int line) {
        return CurrentPrompter().AskOkCancel(this, FormatText(res::Tr(33468), line));
    };
    const std::string chosen = path.toStdString();
    // The path is stored only when the load succeeds; on failure the message names the path and
    // the old table name stays.
    if (context_.doc->Engine().characterTable.LoadFile(chosen, question)) {
        context_.doc->Holders().document.TransTbl = chosen;
        ShowTableName();
    } else {
        CurrentPrompter().Message(this, FormatText(res::Tr(33480), path));
    }
}

}  // namespace varlo
