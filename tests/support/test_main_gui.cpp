#include <QApplication>
#include <gtest/gtest.h>

// The window tests own a QApplication, offscreen unless told otherwise, so that
// widgets, models and QTest input events work as in the program.
int main(int argc, char **argv)
{
    // Test discovery runs the program without the test environment: never open a
    // real window unless a platform is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
