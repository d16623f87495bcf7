// Command actions, texts and states.
#include "command_table.h"

#include <QKeySequence>
#include <QList>
#include <QMetaObject>

#include "qt_texts.h"

namespace varlo {
namespace {

// The menu text of `id`: the main menu's, else the context menu's, in the current language.
QString MenuTextOf(int id) {
    // Looks in the main menu first and falls back to the context menu, so a command in both takes
    // the main menu's text; an id found in neither gives an empty string.
    const res::Language lang = res::CurrentLanguage();
    for (const auto* menu : {&res::MainMenu(), &res::ContextMenu()}) {
        for (const res::MenuRow& row : *menu) {
            if (row.kind == res::MenuRow::kItem && row.IdIn(lang) == id)
                return QString::fromUtf8(row.TextIn(lang));
        }
    }
    return {};
}

}  // namespace

CommandTable::CommandTable(QObject* parent) : QObject(parent) {}

CommandTable::Entry& CommandTable::EntryFor(int id) {
    // operator[] inserts a default entry for an unknown id, so every id reaching here gets an
    // entry; an existing action is returned unchanged, so its texts are read only once.
    Entry& e = entries_[id];
    if (e.action != nullptr)
        return e;
    auto* action = new QAction(this);
    action->setData(id);
    const QString text = MenuTextOf(id);
    action->setText(text);
    action->setStatusTip(res::TrPrompt(id));
    // The tool tip falls back in order: the tool-tip text, then the menu text with PlainMenuText
    // applied, then the prompt.
    QString tip = res::TrToolTip(id);
    if (tip.isEmpty())
        tip = QString::fromStdString(res::PlainMenuText(text.toStdString()));
    if (tip.isEmpty())
        tip = res::TrPrompt(id);
    action->setToolTip(tip);
    QList<QKeySequence> keys;
    // Every accelerator row for this id adds one shortcut, so a command may have several; with
    // none, the list is empty and the action has no shortcut.
    for (const res::Accelerator& a : res::Accelerators()) {
        if (a.command == id)
            keys << QKeySequence(QString::fromLatin1(a.keys), QKeySequence::PortableText);
    }
    action->setShortcuts(keys);
    // A new action starts greyed; UpdateState enables it only once a handler is set.
    action->setEnabled(false);
    // Triggering goes through Send, which checks the handler and enabled state again before
    // running.
    connect(action, &QAction::triggered, this, [this, id] { Send(id); });
    e.action = action;
    return e;
}

void CommandTable::Set(const Row& row) {
    Entry& e = EntryFor(row.id);
    e.handler = row.handler;
    e.checked = row.checked;
    e.enabled = row.enabled;
    // A null icon in the row keeps the action's current icon, while the handler and both states
    // are replaced even when the row leaves them empty.
    if (!row.icon.isNull())
        e.action->setIcon(row.icon);
    UpdateState(row.id, e);
}

void CommandTable::SetHandler(int id, Handler handler) {
    Entry& e = EntryFor(id);
    e.handler = std::move(handler);
    UpdateState(id, e);
}

void CommandTable::SetChecked(int id, State checked) {
    Entry& e = EntryFor(id);
    e.checked = std::move(checked);
    UpdateState(id, e);
}

void CommandTable::SetEnabled(int id, State enabled) {
    Entry& e = EntryFor(id);
    e.enabled = std::move(enabled);
    UpdateState(id, e);
}

void CommandTable::SetIcon(int id, const QIcon& icon) {
    EntryFor(id).action->setIcon(icon);
}

QAction* CommandTable::Action(int id) {
    return EntryFor(id).action;
}

bool CommandTable::HasHandler(int id) const {
    // constFind, unlike EntryFor, never creates an entry or an action for an unknown id.
    const auto it = entries_.constFind(id);
    return it != entries_.constEnd() && static_cast<bool>(it->handler);
}

bool CommandTable::Send(int id) {
    Entry& e = EntryFor(id);
    // The states are refreshed first, so the check uses the current enabled function rather than
    // the last timer update.
    UpdateState(id, e);
    if (!e.handler || !e.action->isEnabled())
        return false;
    // A copy: the handler may replace itself or close the window.
    const Handler handler = e.handler;
    handler();
    emit commandRan(id);
    // The handler may have changed what other commands allow, so all states are refreshed, not
    // only this one.
    UpdateStates();
    return true;
}

void CommandTable::Post(int id) {
    // A queued call runs Send after the current event finishes (for a popup, after the menu has
    // closed); its result is dropped.
    QMetaObject::invokeMethod(
        this, [this, id] { Send(id); }, Qt::QueuedConnection);
}

void CommandTable::UpdateState(int, Entry& e) {
    // Enabled needs a handler and, when an enabled function is set, that function returning true;
    // with no enabled function, a handler alone is enough.
    const bool enabled = e.handler && (!e.enabled || e.enabled());
    e.action->setEnabled(enabled);
    if (e.checked) {
        e.action->setCheckable(true);
        e.action->setChecked(e.checked());
    }
}

void CommandTable::FillPopup(QMenu* menu, const std::vector<res::MenuRow>& rows,
                             const std::function<bool(int id)>& allow) {
    // Refreshing first makes the popup copy up-to-date enabled states from the command actions.
    UpdateStates();
    const res::Language lang = res::CurrentLanguage();
    for (const res::MenuRow& row : rows) {
        if (row.kind == res::MenuRow::kSeparator) {
            menu->addSeparator();
            continue;
        }
        // Rows other than items and separators add nothing to the popup.
        if (row.kind != res::MenuRow::kItem)
            continue;
        const int id = row.IdIn(lang);
        // QMenu::addAction creates a new action owned by the menu, not the command's own action,
        // so the popup gets the context menu's text.
        QAction* action = menu->addAction(QString::fromUtf8(row.TextIn(lang)));
        action->setStatusTip(res::TrPrompt(id));
        action->setEnabled(Action(id)->isEnabled() && (!allow || allow(id)));
        // Choosing posts the command, so it runs after the popup has closed.
        connect(action, &QAction::triggered, this, [this, id] { Post(id); });
    }
}

void CommandTable::UpdateStates() {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        UpdateState(it.key(), it.value());
}

}  // namespace varlo
