// What the whole-program tests under Xvfb share: the environment of a run of varlo with a
// home of its own under `root`, in language `lang`, on the real X display; and a free port.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTcpServer>

namespace varlo::test {

inline QProcessEnvironment XvfbEnvironment(const QString& root, const QString& lang) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root + "/home");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    env.insert("XDG_DATA_HOME", root + "/home/.local/share");
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    env.insert("LANG", lang);
    env.insert("LC_ALL", lang);
    env.remove("QT_QPA_PLATFORM");
    return env;
}

inline quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace varlo::test
