// A tabbed settings sheet with OK, Cancel and Apply, and the page base class. A page's
// controls are filled from its settings when its tab is first shown and taken back (and
// checked) when the user leaves the tab, presses OK or presses Apply; a refused value keeps
// the user on the page. Every page the user has seen is applied on OK and Apply.
// Main thread of the desktop program.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QDialogButtonBox;
class QPushButton;
class QTabWidget;

namespace varlo {

class CPropertyPage : public QWidget {
    Q_OBJECT

  public:
    explicit CPropertyPage(const QString& title, QWidget* parent = nullptr);

    const QString& Title() const { return title_; }

    // save = false: settings into the controls. save = true: controls into the settings, with
    // the page's checks; false when a value was refused (the page has shown why and selected
    // the field), and the settings checked before it may already have taken their new values.
    virtual bool DoDataExchange(bool save) = 0;
    // Runs for every page the user has seen when the sheet is applied (OK or Apply), after
    // the active page's values were taken back; false keeps the sheet open.
    virtual bool OnApply() { return true; }
    // The page became the active one (also the first time, after the controls were filled).
    virtual void OnSetActive() {}

    // Marks the sheet changed, which makes Apply available. Ignored while controls are filled.
    void SetModified();
    bool IsInitialised() const { return initialised_; }

  signals:
    void modified();

  protected:
    // Connect a control's change signal here.
    void Changed() { SetModified(); }
    // Shows `message` about `field`, then selects the field.
    void Refuse(QWidget* field, const QString& message);

  private:
    friend class CPropertySheet;
    QString title_;
    bool initialised_ = false;
    bool filling_ = false;
};

class CPropertySheet : public QDialog {
    Q_OBJECT

  public:
    explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr);

    // The sheet does not own the pages' objects beyond the widget tree: pages become children
    // of the tab widget.
    void AddPage(CPropertyPage* page);
    void SetActivePage(int index);
    int ActiveIndex() const;
    CPropertyPage* Page(int index) const { return pages_[index]; }
    int PageCount() const { return static_cast<int>(pages_.size()); }
    QPushButton* ApplyButton() const { return apply_; }

    // What the buttons do, callable by tests and keyboard alike.
    bool PressApply();
    void PressOk();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnTabChanged(int index);
    bool Activate(int index);
    bool TakeBackActive();
    bool ApplyAll();

    QTabWidget* tabs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* apply_ = nullptr;
    std::vector<CPropertyPage*> pages_;
    int current_ = -1;
    bool switching_ = false;
};

}  // namespace varlo
