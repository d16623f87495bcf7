// Find dialog.
#include "find_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "qt_texts.h"

namespace varlo {

// Modeless and deleted when closed: it reports each Find Next press through findNext rather than
// through a dialog result, so no pointer to it may be used after it closes.
CFindDialog::CFindDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("findDialog"));
    setWindowTitle(res::TrDialog(0, "find.caption"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* label = new QLabel(res::TrDialog(0, "find.what"), this);
    edit_ = new QLineEdit(text, this);
    label->setBuddy(edit_);
    next_ = new QPushButton(res::TrDialog(0, "find.next"), this);
    // As the default button, Enter in the field presses Find Next.
    next_->setDefault(true);
    auto* cancel = new QPushButton(res::TrDialog(0, "find.cancel"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit_, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(next_);
    buttons->addWidget(cancel);
    buttons->addStretch();
    // The text field at the height of the first button, as in the find dialogs users know.
    auto* fields = new QVBoxLayout;
    fields->addLayout(row);
    fields->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);
    // The pre-filled text is selected, so typing replaces it.
    edit_->selectAll();
    // Find Next is enabled only while the field holds text, both now and after every edit, so
    // findNext is not sent with an empty text.
    next_->setEnabled(!text.isEmpty());
    connect(edit_, &QLineEdit::textChanged, this,
            [this](const QString& t) { next_->setEnabled(!t.isEmpty()); });
    connect(next_, &QPushButton::clicked, this, [this] { emit findNext(edit_->text()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

}  // namespace varlo
