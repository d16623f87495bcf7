// Qt conveniences over the resource texts: the same lookups returning QString, and the
// language chosen from the system locale. Main thread of the desktop program.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include "resource_texts.h"

namespace varlo::res {

inline QString Tr(int id) {
    return QString::fromUtf8(Text(id));
}
inline QString TrPrompt(int id) {
    return QString::fromStdString(StatusPrompt(id));
}
inline QString TrToolTip(int id) {
    return QString::fromStdString(ToolTip(id));
}
inline QString TrDialog(int dialog, const char* key) {
    return QString::fromUtf8(DialogText(dialog, key));
}
inline QStringList TrList(int dialog, int control) {
    QStringList items;
    for (const std::string& item : DialogList(dialog, control))
        items << QString::fromStdString(item);
    return items;
}

// German when the user's locale (LANG, LC_ALL, LC_MESSAGES) is German, English otherwise.
inline Language LanguageFromSystemLocale() {
    return LanguageFromLocaleName(QLocale::system().name().toStdString());
}

}  // namespace varlo::res
