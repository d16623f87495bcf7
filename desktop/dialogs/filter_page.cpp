// Filter page.
#include "filter_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data_exchange.h"
#include "page_widgets.h"
#include "prompter.h"
#include "qt_texts.h"
#include "settings_store.h"
#include "tamsa_doc.h"

namespace varlo {

namespace {
// Key of this page's texts, passed to every res::TrDialog and res::TrList lookup below.
constexpr int kDialog = 178;

// File dialog settings shared by Load and Save: text files, with txt added to a name typed without
// a suffix; Save turns on the overwrite question on top of these.
FileDialogRequest FilterFileRequest() {
    FileDialogRequest request;
    request.filter = res::TrDialog(kDialog, "filetype");
    request.defaultSuffix = QStringLiteral("txt");
    request.initialName = QStringLiteral("*.txt");
    return request;
}
}  // namespace

// Turns the editor's text into the setting's form: each LF becomes CR LF, so "a\nb" is stored as
// "a\r\nb", then the text is encoded as Cp1252.
std::string FilterFromField(const QString& fieldText) {
    QString text = fieldText;
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return QStringToHolder(text, TextKind::kCp1252);
}

QString FilterForField(const std::string& filter) {
    QString text = HolderToQString(filter, TextKind::kCp1252);
    QString out;
    out.reserve(text.size());
    // A CR starts one line break, which also takes any CRs after it and at most one LF after
    // those; an LF with no CR before it is copied as it is. Example: "a\r\r\nb\rc" gives
    // "a\nb\nc".
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\r')) {
            out += text[i];
            continue;
        }
        int j = i;
        while (j < text.size() && text[j] == QLatin1Char('\r'))
            ++j;
        if (j < text.size() && text[j] == QLatin1Char('\n'))
            ++j;
        out += QLatin1Char('\n');
        // j stops on the first character after the break; i is set one before it because the
        // loop's ++i then steps onto that character.
        i = j - 1;
    }
    return out;
}

std::string FilterFileBytes(const std::string& filter) {
    std::string bytes;
    bytes.reserve(filter.size() + filter.size() / 8);
    // Only an LF gets a CR in front of it; CRs already in the text are kept, so a stored CR LF
    // becomes CR CR LF in the file.
    for (char c : filter) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

CFilter::CFilter(const SheetContext& context, QWidget* parent)
    : CPropertyPage(res::TrDialog(kDialog, "caption"), parent), context_(context) {
    auto* regexGroup = new QGroupBox(res::TrDialog(kDialog, "group.regex"), this);
    auto* regexBox = new QVBoxLayout(regexGroup);
    filter_ = new QPlainTextEdit(regexGroup);
    filter_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves the focus on to the next control instead of putting a tab character into the
    // expressions.
    filter_->setTabChangesFocus(true);
    NameAfter(filter_, res::TrDialog(kDialog, "group.regex"));
    regexBox->addWidget(filter_);

    auto* actionGroup = new QGroupBox(res::TrDialog(kDialog, "group.actions"), this);
    auto* grid = new QGridLayout(actionGroup);
    function_ = new QComboBox(actionGroup);
    function_->addItems(res::TrList(kDialog, 1016));
    auto* functionLabel = BuddyLabel(kDialog, "label.filterfct", function_, actionGroup);
    load_ = new QPushButton(res::TrDialog(kDialog, "1055"), actionGroup);
    save_ = new QPushButton(res::TrDialog(kDialog, "1057"), actionGroup);
    totop_ = new QCheckBox(res::TrDialog(kDialog, "1054"), actionGroup);
    startprg_ = new QCheckBox(res::TrDialog(kDialog, "1056"), actionGroup);
    choose_ = new QPushButton(res::TrDialog(kDialog, "1053"), actionGroup);
    program_ = new QLineEdit(actionGroup);
    ShowReadOnly(program_);
    NameAfter(program_, res::TrDialog(kDialog, "1056"));
    grid->addWidget(functionLabel, 0, 0);
    grid->addWidget(function_, 0, 1);
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(load_);
    fileButtons->addWidget(save_);
    grid->addLayout(fileButtons, 0, 2, 1, 2);
    grid->addWidget(new QLabel(res::TrDialog(kDialog, "label.onhit"), actionGroup), 1, 0);
    grid->addWidget(totop_, 1, 1, 1, 3);
    grid->addWidget(startprg_, 2, 1);
    grid->addWidget(choose_, 2, 2);
    grid->addWidget(program_, 3, 1, 1, 3);
    // Column 3 takes the spare width, so the controls stay packed to the left.
    grid->setColumnStretch(3, 1);

    auto* layout = new QVBoxLayout(this);
    // Stretch 1 gives the expression editor all of the page's spare height.
    layout->addWidget(regexGroup, 1);
    layout->addWidget(actionGroup);

    connect(filter_, &QPlainTextEdit::textChanged, this, &CFilter::Changed);
    connect(function_, &QComboBox::currentIndexChanged, this, &CFilter::Changed);
    connect(totop_, &QCheckBox::toggled, this, &CFilter::Changed);
    connect(startprg_, &QCheckBox::toggled, this, &CFilter::Changed);
    // Changed runs before the dialog opens, so the page counts as modified even when the dialog is
    // cancelled.
    connect(load_, &QPushButton::clicked, this, [this] {
        Changed();
        LoadFilterFile();
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        Changed();
        SaveFilterFile();
    });
    connect(choose_, &QPushButton::clicked, this, [this] {
        Changed();
        ChooseProgram();
    });
}

// With save false the controls are filled from the document's filter settings; with true they are
// written back. Nothing is checked, so both directions return true.
bool CFilter::DoDataExchange(bool save) {
    FilterValues& f = context_.doc->Holders().filter;
    if (!save) {
        filter_->setPlainText(FilterForField(f.filter));
        PutIndex(function_, f.filterfct);
        PutCheck(totop_, f.totop);
        PutCheck(startprg_, f.startprg);
        program_->setText(HolderToQString(f.programname, TextKind::kUtf8));
        return true;
    }
    f.filter = FilterFromField(filter_->toPlainText());
    f.filterfct = TakeIndex(function_);
    f.totop = TakeCheck(totop_);
    f.startprg = TakeCheck(startprg_);
    f.programname = QStringToHolder(program_->text(), TextKind::kUtf8);
    return true;
}

void CFilter::LoadFilterFile() {
    // An empty path means the dialog was cancelled; that case and a file that cannot be opened
    // both end the load without a message and leave the setting as it was.
    const QString path = CurrentPrompter().OpenFile(this, FilterFileRequest());
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    FilterValues& f = context_.doc->Holders().filter;
    // The file's bytes go into the setting as they are; only the field shows them through
    // FilterForField, so the CR CR LF breaks of a saved file appear there as single breaks.
    f.filter.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    filter_->setPlainText(FilterForField(f.filter));
}

void CFilter::SaveFilterFile() {
    FileDialogRequest request = FilterFileRequest();
    request.confirmOverwrite = true;
    const QString path = CurrentPrompter().SaveFile(this, request);
    if (path.isEmpty())
        return;
    QFile file(path);
    // The field is copied into the setting whether or not the file opened; only the write depends
    // on open.
    const bool open = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    FilterValues& f = context_.doc->Holders().filter;
    f.filter = FilterFromField(filter_->toPlainText());
    if (open) {
        const std::string bytes = FilterFileBytes(f.filter);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
}

void CFilter::ChooseProgram() {
    // Any file may be chosen; the path goes at once into the setting and into the read-only field,
    // which DoDataExchange reads back on save.
    const QString path = CurrentPrompter().OpenFile(this, FileDialogRequest{});
    if (path.isEmpty())
        return;
    context_.doc->Holders().filter.programname = QStringToHolder(path, TextKind::kUtf8);
    program_->setText(path);
}

}  // namespace varlo
