// The program's own pictures: the program icon (varlo.svg), the logo for splash and about
// box, the toolbar and level bar buttons and the five mode icons of the list, drawn here.
// Main thread (needs a QGuiApplication).
#pragma once

#include <QIcon>
#include <QPixmap>

namespace varlo {

QIcon ProgramIcon();
// The logo at `size` pixels square.
QPixmap LogoPixmap(int size);
// The picture of a toolbar or level bar command; null for commands without one.
QIcon CommandIcon(int commandId);
// The list icon of a record mode (0 QUIX, 1 TMOBIL, 2 TELMI, 3 automatic, 4 own transmission).
QIcon ModeIcon(int mode);

}  // namespace varlo
