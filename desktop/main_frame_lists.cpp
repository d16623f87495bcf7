// The main window's list files: open, save, the save at the session's end, closing and
// dropped files.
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
#include "main_frame.h"
#include "message_box.h"
#include "my_status_bar.h"
#include "qt_texts.h"
#include "tamsa_doc.h"
#include "tamsa_view.h"

namespace varlo {

// --- Lists ------------------------------------------------------------------------------------

bool CMainFrame::OpenList(const QString& path) {
    // The save question comes first, so cancelling it leaves everything unchanged and returns
    // false.
    if (!SaveModified())
        return false;
    bool append = false;
    // The append question is asked only when the list holds messages. Otherwise, or on No, the
    // file is not appended.
    if (!(doc_.MessageList().Count() == 0)) {
        append = AskUser(this, QMessageBox::Question, res::Tr(res::kStrAppendToList),
                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    // This is called for a line with a format error. It puts the line number in place of "%d" in
    // the text and returns whether the user answered Yes.
    const ListFormatQuestion question = [this](uint64_t line, ListLineError) {
        QString text = res::Tr(res::kStrFormatError);
        text.replace(QStringLiteral("%d"), QString::number(line));
        return AskUser(this, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    // encodeName converts the path into the local file name encoding the document expects.
    const ListLoadResult r =
        doc_.OpenDocument(QFile::encodeName(path).toStdString(), append, question);
    // The title is updated before the result is checked, on success and on failure alike.
    UpdateTitle();
    // A refused file leaves the open list as it was and stays out of the recent files.
    if (r.status != ListLoadResult::kOk && r.status != ListLoadResult::kStopped) {
        ShowError(res::TrDialog(0, "openfailed").replace(QStringLiteral("%s"), path) +
                  QLatin1Char('\n') + QString::fromStdString(ListLoadErrorText(r)));
        return false;
    }
    AddRecent(path);
    return true;
}

bool CMainFrame::SaveList(const QString& path) {
    const ListSaveResult r = doc_.SaveDocument(QFile::encodeName(path).toStdString());
    UpdateTitle();
    // On failure the message names the path, and the file stays out of the recent files.
    if (!r.ok) {
        ShowError(res::TrDialog(0, "savefailed").replace(QStringLiteral("%s"), path));
        return false;
    }
    AddRecent(path);
    return true;
}

bool CMainFrame::SaveModified() {
    if (!doc_.IsModified())
        return true;
    const QString path = QString::fromStdString(doc_.PathName());
    const QString name = path.isEmpty() ? res::TrDialog(0, "untitled") : QFileInfo(path).fileName();
    const auto answer = AskUser(this, QMessageBox::Question,
                                res::TrDialog(0, "savechanges").replace(QStringLiteral("%s"), name),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Cancel returns false, No returns true without saving, and Yes goes on to save.
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::No)
        return true;
    // Save may go through Save As. If that dialog is cancelled or the save fails, the list stays
    // modified and false is returned.
    commands_.Send(res::kCmdFileSave);
    return !doc_.IsModified();
}

QString CMainFrame::SaveForSessionEnd() {
    if (!doc_.IsModified())
        return {};
    QString path = QString::fromStdString(doc_.PathName());
    // An unnamed list gets a time-stamped name in the data folder. If that file exists, "-2", "-3"
    // and so on are added until a name is free.
    if (path.isEmpty()) {
        QDir dir(doc_.DataDir());
        // The data folder is created if it does not exist yet.
        dir.mkpath(QStringLiteral("."));
        const QString stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        path = dir.filePath(QStringLiteral("varlo-%1.kvx").arg(stamp));
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = dir.filePath(QStringLiteral("varlo-%1-%2.kvx").arg(stamp).arg(n));
    }
    const ListSaveResult r = doc_.SaveDocument(QFile::encodeName(path).toStdString());
    if (!r.ok) {
        // At the session's end there is no dialog, so results are reported only on stderr.
        std::fprintf(stderr, "varlo: cannot save the list to %s\n", qPrintable(path));
        return {};
    }
    std::fprintf(stderr, "varlo: list saved to %s\n", qPrintable(path));
    std::fflush(stderr);
    AddRecent(path);
    return path;
}

void CMainFrame::CloseWithoutQuestion() {
    // With this flag set, closeEvent skips the save question.
    closingWithoutQuestion_ = true;
    close();
}

void CMainFrame::ShutDownWindow() {
    if (shutDown_)
        return;
    shutDown_ = true;
    SavePlacement();
    if (tray_)
        tray_->hide();
    statusBar_->StopUptime();
    view_->ShutDown();
    doc_.SetHasMainWindow(false);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // When the user cancels the save question, the close is refused and the window stays open.
    if (!closingWithoutQuestion_ && !SaveModified()) {
        event->ignore();
        return;
    }
    ShutDownWindow();
    event->accept();
    // The quit is queued, so it runs only after this event has returned and the window has closed.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// --- Dropped files ------------------------------------------------------------------------------

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    // The drag is accepted when at least one URL is a local file.
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
        }
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    QStringList files;
    // URLs that are not local files are skipped.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    event->acceptProposedAction();
    // Opened after the drop has finished, each like File Open.
    QTimer::singleShot(0, this, [this, files] {
        activateWindow();
        for (const QString& f : files)
            OpenList(f);
    });
}

}  // namespace varlo
