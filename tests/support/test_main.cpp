#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program owns a QCoreApplication, so that Qt's file, locale and
// thread facilities behave as they do in the programs.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
