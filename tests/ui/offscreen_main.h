#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

namespace tw::test {

// Runs the Qt Test `Test` on the offscreen platform (unless another is asked for), with a
// settings store of its own, set before anything reads where the store lives.
template <typename Test>
int runOffscreen(int argc, char* argv[]) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace tw::test
