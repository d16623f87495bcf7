// Message boxes and file dialogs of the sheets and dialogs, behind one replaceable object so
// that tests can answer them. The default shows real QMessageBox and QFileDialog windows.
// Main thread of the desktop program.
#pragma once

#include <QString>

class QWidget;

namespace varlo {

// What a file dialog is asked to show.
struct FileDialogRequest {
    QString filter;         // "Filter (*.txt)"; empty: every file
    QString defaultSuffix;  // "txt"; empty: none
    QString initialName;    // "*.txt"; a pattern here only narrows the listing
    QString directory;      // where to start; empty: the current folder
    bool confirmOverwrite = false;
};

class Prompter {
  public:
    virtual ~Prompter() = default;
    // A message with an OK button; the caption is the application title.
    virtual void Message(QWidget* parent, const QString& text) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool AskOkCancel(QWidget* parent, const QString& text) = 0;
    // File dialogs; an empty result when the user cancelled.
    virtual QString OpenFile(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual QString SaveFile(QWidget* parent, const FileDialogRequest& request) = 0;
};

// The prompter in use: the real one unless a test installed another.
Prompter& CurrentPrompter();
// Installs `prompter` (not owned; null restores the real one).
void SetPrompter(Prompter* prompter);

}  // namespace varlo
