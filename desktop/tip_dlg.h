// CTipDlg: "Tip of the Day" with tips read one line at a time from tipseng.txt or tipsde.txt
// (comment lines skipped, wrapping at the end), its place in the file kept in the "Tip"
// group ("StartUp", "FilePos", "TimeStamp"). TipsFile is the reading without widgets.
// Main thread only.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>

namespace varlo {

class TipsFile {
  public:
    enum class ReadResult { kTip, kEmpty, kError };

    ~TipsFile();
    bool Open(const QString& path);
    bool IsOpen() const { return file_ != nullptr; }
    // The file's change time as text ("Sun Dec 13 18:38:30 2026"), trailing blanks cut.
    QString TimeStamp() const;
    bool Seek(long position);
    // Seeks to `position`, then on to the start of the next line unless a line starts there:
    // a position kept from another file (the other language's) never starts mid-line.
    bool SeekLine(long position);
    long Position() const;
    // The next tip line (with its line end), wrapping to the start at the end of the file;
    // kEmpty after a whole pass without a tip; kError when going back to the start failed.
    ReadResult Next(QString& tip);

  private:
    std::FILE* file_ = nullptr;
    QString path_;
};

// The tips file's name for the current language, and where it is found: the data folder at
// its place relative to the program (share/varlo when installed, its mirror in the build
// tree), then the program's own folder.
QString TipsFileName();
QStringList TipsSearchPaths(const QString& fileName);

class CTipDlg : public QDialog {
    Q_OBJECT

  public:
    // `store` holds the "Tip" group; `path` empty = the first existing search path.
    CTipDlg(std::unique_ptr<QSettings> store, const QString& path = QString(),
            QWidget* parent = nullptr);
    ~CTipDlg() override;

    // The show-at-start-up flag ("StartUp" 0).
    bool ShowAtStartUp() const { return showAtStartUp_; }
    QString TipText() const { return tip_->text(); }
    void NextTip();
    QCheckBox* StartUpBox() const { return startUp_; }
    QPushButton* NextButton() const { return next_; }

    void accept() override;

  private:
    std::unique_ptr<QSettings> store_;
    TipsFile file_;
    bool showAtStartUp_ = true;
    QLabel* tip_;
    QCheckBox* startUp_;
    QPushButton* next_;
};

}  // namespace varlo
