// Test entry: a QApplication on the offscreen platform for every test binary.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setApplicationName("VokSetup");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
