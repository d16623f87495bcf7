// Tip of the day.
#include "tip_dlg.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstring>
#include <ctime>

#include "build_config.h"
#include "icons.h"
#include "message_box.h"
#include "qt_texts.h"
#include "regular_file.h"

namespace varlo {
namespace {

// fgets gets a buffer one larger than this, for its terminating zero, so a longer line comes back
// in pieces of up to 999 characters.
constexpr int kLineLimit = 999;

// A line counts as a comment when it starts with a blank, a tab, a line end or ';', or is empty,
// so a tip must start in the first column.
bool IsComment(const char* line) {
    return line[0] == ' ' || line[0] == '\t' || line[0] == '\n' || line[0] == '\r' ||
           line[0] == ';' || line[0] == '\0';
}

}  // namespace

TipsFile::~TipsFile() {
    if (file_ != nullptr)
        std::fclose(file_);
}

bool TipsFile::Open(const QString& path) {
    path_ = path;
    int error = 0;
    file_ = OpenRegularFile(QFile::encodeName(path).toStdString(), error);
    return file_ != nullptr;
}

// Empty when no file is open or fstat fails; ctime_r ends its text with a line end, which
// trimmed() removes before the constructor compares it with the stored "TimeStamp".
QString TipsFile::TimeStamp() const {
    struct stat st {};
    if (file_ == nullptr || fstat(fileno(file_), &st) != 0)
        return {};
    char buf[64] = {};
    const time_t t = st.st_mtime;
    ctime_r(&t, buf);
    return QString::fromLatin1(buf).trimmed();
}

bool TipsFile::Seek(long position) {
    return file_ != nullptr && std::fseek(file_, position, SEEK_SET) == 0;
}

// Reading starts one byte before `position`, so a line end there stops it at `position` itself;
// e.g. with "ab\ncd\n", position 3 lands on 'c', while position 4 reads 'c', 'd' and '\n' and
// lands at 6.
bool TipsFile::SeekLine(long position) {
    if (position <= 0)
        return Seek(0);
    if (!Seek(position - 1))
        return false;
    int c = std::fgetc(file_);
    while (c != EOF && c != '\n')
        c = std::fgetc(file_);
    // Running into the end of the file still counts as success unless a read error was flagged;
    // the next call of Next then wraps to the start.
    return c != EOF || !std::ferror(file_);
}

long TipsFile::Position() const {
    return file_ != nullptr ? std::ftell(file_) : 0;
}

// One rewind is allowed per call: the first end of file seeks back to 0 and reading goes on, a
// second means a whole pass found no tip line.
TipsFile::ReadResult TipsFile::Next(QString& tip) {
    if (file_ == nullptr)
        return ReadResult::kError;
    char line[kLineLimit + 1];
    bool wrapped = false;
    for (;;) {
        if (std::fgets(line, sizeof line, file_) == nullptr) {
            if (wrapped) {
                tip.clear();
                return ReadResult::kEmpty;
            }
            wrapped = true;
            if (std::fseek(file_, 0, SEEK_SET) != 0)
                return ReadResult::kError;
            continue;
        }
        if (IsComment(line))
            continue;
        // trimmed() drops the line end fgets kept, and any trailing blanks.
        tip = QString::fromUtf8(line).trimmed();
        return ReadResult::kTip;
    }
}

QString TipsFileName() {
    return res::CurrentLanguage() == res::Language::kGerman ? QStringLiteral("tipsde.txt")
                                                            : QStringLiteral("tipseng.txt");
}

QStringList TipsSearchPaths(const QString& name) {
    // Never the working folder: whoever can write there would choose what the program shows.
    const QString exe = QCoreApplication::applicationDirPath();
    return {QDir(exe).filePath(QLatin1String(kRelativeDataDir) + QLatin1Char('/') + name),
            QDir(exe).filePath(name)};
}

CTipDlg::CTipDlg(std::unique_ptr<QSettings> store, const QString& path, QWidget* parent)
    : QDialog(parent), store_(std::move(store)) {
    setObjectName(QStringLiteral("tipDialog"));
    setWindowTitle(res::TrDialog(103, "caption"));
    store_->beginGroup(QStringLiteral("Tip"));
    // StartUp is stored inverted: 0, also the default when absent, means show at start-up;
    // accept() writes it back the same way.
    showAtStartUp_ = store_->value(QStringLiteral("StartUp"), 0).toInt() == 0;
    // Byte offset where the last dialog stopped reading; the destructor writes it back.
    long position = store_->value(QStringLiteral("FilePos"), 0).toInt();

    // The white area: the bulb picture and "Did you know...", then the tip.
    auto* area = new QFrame(this);
    area->setAutoFillBackground(true);
    QPalette pal = area->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    area->setPalette(pal);
    area->setFrameShape(QFrame::StyledPanel);
    auto* picture = new QLabel(area);
    picture->setPixmap(LogoPixmap(48));
    auto* heading = new QLabel(res::Tr(res::kStrDidYouKnow), area);
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    heading->setFont(big);
    tip_ = new QLabel(area);
    tip_->setTextFormat(Qt::PlainText);  // a tip is text, never markup that loads files
    tip_->setWordWrap(true);
    tip_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tip_->setMinimumSize(360, 100);
    auto* head = new QHBoxLayout;
    head->addWidget(picture);
    head->addWidget(heading, 1);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->addLayout(head);
    areaLayout->addWidget(tip_, 1);

    startUp_ = new QCheckBox(res::TrDialog(103, "1001"), this);
    next_ = new QPushButton(res::TrDialog(103, "1002"), this);
    auto* close = new QPushButton(res::TrDialog(103, "1"), this);
    close->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(startUp_, 1);
    buttons->addWidget(next_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(area, 1);
    layout->addLayout(buttons);
    connect(next_, &QPushButton::clicked, this, &CTipDlg::NextTip);
    connect(close, &QPushButton::clicked, this, &CTipDlg::accept);
    startUp_->setChecked(showAtStartUp_);

    QString file = path;
    // Without a given path the first search path that exists is taken, the data folder before the
    // program's own folder.
    if (file.isEmpty()) {
        for (const QString& candidate : TipsSearchPaths(TipsFileName())) {
            if (QFileInfo::exists(candidate)) {
                file = candidate;
                break;
            }
        }
    }
    // With no file the dialog still opens, showing the missing-tips text with Next disabled; file_
    // stays closed, so the destructor leaves FilePos alone.
    if (file.isEmpty() || !file_.Open(file)) {
        tip_->setText(res::Tr(res::kStrTipsMissing));
        next_->setEnabled(false);
        return;
    }
    const QString stamp = file_.TimeStamp();
    // When the file's change time differs from the stored one, the stored offset belongs to other
    // contents, so reading restarts at 0 and the new time is kept.
    if (stamp != store_->value(QStringLiteral("TimeStamp")).toString()) {
        position = 0;
        store_->setValue(QStringLiteral("TimeStamp"), stamp);
    }
    // On a failed seek the warning is shown and no tip is loaded, but the file stays open, so the
    // destructor still stores its position.
    if (!file_.SeekLine(position)) {
        AskUser(this, QMessageBox::Warning, res::Tr(res::kStrTipsUnreadable));
        return;
    }
    NextTip();
}

CTipDlg::~CTipDlg() {
    // The position is just after the last tip read, so the next dialog opens with the following
    // tip.
    if (file_.IsOpen())
        store_->setValue(QStringLiteral("FilePos"), static_cast<int>(file_.Position()));
    store_->endGroup();
}

// kEmpty shows an empty text, since Next cleared the string; only kError keeps the previous tip
// and warns.
void CTipDlg::NextTip() {
    QString tip;
    if (file_.Next(tip) == TipsFile::ReadResult::kError) {
        AskUser(this, QMessageBox::Warning, res::Tr(res::kStrTipsUnreadable));
        return;
    }
    tip_->setText(tip);
}

void CTipDlg::accept() {
    showAtStartUp_ = startUp_->isChecked();
    // Stored inverted, as the constructor reads it: a checked box writes 0.
    store_->setValue(QStringLiteral("StartUp"), showAtStartUp_ ? 0 : 1);
    QDialog::accept();
}

}  // namespace varlo
