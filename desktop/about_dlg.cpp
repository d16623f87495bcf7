// About box.
#include "about_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "icons.h"
#include "qt_texts.h"

namespace varlo {

// Every widget and layout is parented to the dialog, so they go with it. The Update and Feedback
// buttons pass the ids 32811 and 32812 to the copied `command`; these are the same numbers their
// labels are looked up by. Those two buttons leave the dialog open.
CAboutDlg::CAboutDlg(std::function<void(int)> command, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(res::TrDialog(100, "caption"));
    auto* logo = new QLabel(this);
    logo->setPixmap(LogoPixmap(96));
    auto* name = new QLabel(res::TrDialog(100, "name"), this);
    QFont big = name->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.6);
    name->setFont(big);
    // A read-only line edit rather than a label, so the version can still be selected and copied.
    auto* version = new QLineEdit(res::TrDialog(100, "1017"), this);
    version->setReadOnly(true);
    version->setMaximumWidth(120);
    auto* update = new QPushButton(res::TrDialog(100, "32811"), this);
    auto* feedback = new QPushButton(res::TrDialog(100, "32812"), this);
    auto* ok = new QPushButton(res::TrDialog(100, "1"), this);
    // As the default button, OK is pressed by Enter.
    ok->setDefault(true);
    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(version);
    text->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(logo);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(update);
    buttons->addWidget(feedback);
    buttons->addStretch();
    buttons->addWidget(ok);
    // Parented to the dialog, this layout becomes its top layout and takes ownership of the nested
    // rows.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // Only OK closes the dialog.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(update, &QPushButton::clicked, this, [command] { command(32811); });
    connect(feedback, &QPushButton::clicked, this, [command] { command(32812); });
}

}  // namespace varlo
