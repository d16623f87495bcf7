// varlo: the desktop POCSAG monitor. Sets up the Qt application, the language, and runs
// the application object.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "qt_texts.h"
#include "tamsa_app.h"

namespace {

void SetNames() {
    QCoreApplication::setOrganizationName(QStringLiteral("Quenmarsh"));
    QCoreApplication::setApplicationName(QStringLiteral("varlo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARLO_VERSION));
}

}  // namespace

int main(int argc, char** argv) {
    varlo::AppOptions options;
    int exitCode = 0;
    {
        // The command line is read before any display is needed, so --help and --version
        // work without one.
        QCoreApplication parsing(argc, argv);
        SetNames();
        if (!varlo::CTamsaApp::ParseCommandLine(QCoreApplication::arguments(), options, exitCode))
            return exitCode;
    }
    QApplication app(argc, argv);
    SetNames();
    QApplication::setQuitOnLastWindowClosed(false);

    varlo::res::SetLanguage(varlo::res::LanguageFromSystemLocale());
    // Qt's own dialogs (file, font) in the same language, where its translations are installed.
    QTranslator qtTexts;
    if (varlo::res::CurrentLanguage() == varlo::res::Language::kGerman &&
        qtTexts.load(QStringLiteral("qtbase_de"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    varlo::CTamsaApp varloApp;
    if (!varloApp.InitInstance(options, exitCode))
        return exitCode;
    return app.exec();
}
