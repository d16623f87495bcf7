// CSplashWnd: the start-up window (logo, a line, the version, the notice about amateur-radio
// use), shown centred without a caption and closed about 5 s later. Main thread only.
#pragma once

#include <QWidget>

namespace varlo {

class CSplashWnd : public QWidget {
    Q_OBJECT

  public:
    explicit CSplashWnd(QWidget* owner = nullptr);
    // Shows it centred and painted at once.
    void ShowNow();
};

}  // namespace varlo
