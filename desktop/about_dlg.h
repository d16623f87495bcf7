// CAboutDlg: "About Varlo" with the logo, the version and the Update and Feedback buttons,
// which run the main window's commands 32811 and 32812. Main thread only.
#pragma once

#include <QDialog>
#include <functional>

namespace varlo {

class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    // `command` runs a command id of the main window.
    CAboutDlg(std::function<void(int)> command, QWidget* parent = nullptr);
};

}  // namespace varlo
