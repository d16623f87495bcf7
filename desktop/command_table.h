// The command table of the desktop program: one QAction per command id, its text, prompt,
// tool tip and shortcuts from the resource texts, its icon, and the handler and state
// functions the window parts register. A command without a handler is greyed. Menus,
// toolbar, context menus and accelerators all trigger through here. Main thread only.
#pragma once

#include <QAction>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <functional>
#include <vector>

#include "resource_texts.h"

namespace varlo {

class CommandTable : public QObject {
    Q_OBJECT

  public:
    using Handler = std::function<void()>;
    using State = std::function<bool()>;

    struct Row {
        int id = 0;
        Handler handler;  // empty: the command is greyed (no effect)
        State checked;    // set: the action is checkable and shows this state
        State enabled;    // set: enabled only while this is true (and a handler exists)
        QIcon icon;
    };

    explicit CommandTable(QObject* parent = nullptr);

    // Registers or replaces a command's handler and states. Safe to call at any time; the
    // action keeps its place in menus and toolbars.
    void Set(const Row& row);
    void SetHandler(int id, Handler handler);
    void SetChecked(int id, State checked);
    void SetEnabled(int id, State enabled);
    void SetIcon(int id, const QIcon& icon);

    // The action of `id`, created with its texts on first use (main menu text, else the
    // context menu's; status tip and tool tip from the prompt; shortcuts from the
    // accelerator table).
    QAction* Action(int id);
    bool HasHandler(int id) const;

    // "Send": runs the handler now when the command is enabled; false when it did not run.
    bool Send(int id);
    // "Post": runs it from the event loop.
    void Post(int id);

    // Re-evaluates every checked and enabled state (after each command and on a timer, as
    // the framework's idle update does).
    void UpdateStates();

    // Fills `menu` with the items of a menu resource's first pop-up (the context menu): fresh
    // actions with that menu's texts, enabled like the commands (and `allow` where given),
    // posting the command when chosen.
    void FillPopup(QMenu* menu, const std::vector<res::MenuRow>& rows,
                   const std::function<bool(int id)>& allow = {});

  signals:
    void commandRan(int id);

  private:
    struct Entry {
        QAction* action = nullptr;
        Handler handler;
        State checked;
        State enabled;
    };
    Entry& EntryFor(int id);
    void UpdateState(int id, Entry& e);

    QHash<int, Entry> entries_;
};

}  // namespace varlo
