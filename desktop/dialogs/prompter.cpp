// The real message boxes and file dialogs.
#include "prompter.h"

#include <QFileDialog>
#include <QMessageBox>

#include "qt_texts.h"
#include "standard_buttons.h"

namespace varlo {
namespace {

QString Caption() {
    return res::Tr(57344);
}

class WidgetPrompter : public Prompter {
  public:
    void Message(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::Information, Caption(), text, QMessageBox::Ok, parent);
        // The buttons get their standard texts before the box is shown.
        SetStandardButtonTexts(box);
        box.exec();
    }
    bool AskOkCancel(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::Question, Caption(), text,
                        QMessageBox::Ok | QMessageBox::Cancel, parent);
        // OK is the default, so Enter confirms.
        box.setDefaultButton(QMessageBox::Ok);
        SetStandardButtonTexts(box);
        return box.exec() == QMessageBox::Ok;
    }
    QString OpenFile(QWidget* parent, const FileDialogRequest& request) override {
        QFileDialog dialog(parent, QString(), request.directory, request.filter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return Run(dialog, request);
    }
    QString SaveFile(QWidget* parent, const FileDialogRequest& request) override {
        QFileDialog dialog(parent, QString(), request.directory, request.filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.confirmOverwrite)
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        return Run(dialog, request);
    }

  private:
    static QString Run(QFileDialog& dialog, const FileDialogRequest& request) {
        if (!request.defaultSuffix.isEmpty())
            dialog.setDefaultSuffix(request.defaultSuffix);
        // A name containing '*' is not preselected. Any other non-empty name is put in the
        // file-name field.
        if (!request.initialName.isEmpty() && !request.initialName.contains(QLatin1Char('*')))
            dialog.selectFile(request.initialName);
        // Rejection and an empty selection both give an empty string, which callers treat as
        // cancel.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    }
};

// The real prompter is created on first use and lives until the program ends.
WidgetPrompter& Real() {
    static WidgetPrompter real;
    return real;
}

// This is not owned. While it is null, CurrentPrompter returns the real one.
Prompter* installed = nullptr;

}  // namespace

Prompter& CurrentPrompter() {
    return installed ? *installed : Real();
}

void SetPrompter(Prompter* prompter) {
    installed = prompter;
}

}  // namespace varlo
