// GoogleTest entry point with the QApplication the widgets need (offscreen platform).
#include <gtest/gtest.h>

#include <QApplication>

#include "resource_texts.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    varlo::res::SetLanguage(varlo::res::Language::kEnglish);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
