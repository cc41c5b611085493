#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>

namespace
{

QtMessageHandler QtDefaultHandler = nullptr;

// QAbstractItemModelTester in its Warning mode only logs what it finds, under the
// category "qt.modeltest", and goes on through the rest of the test. Each such warning
// fails the test that is running, so that a model breaking its contract never passes
// and every complaint is listed, not only the first.
void FailOnModelTesterWarnings(QtMsgType Type, const QMessageLogContext &Context,
                               const QString &Message)
{
    if ((Type == QtWarningMsg || Type == QtCriticalMsg) && Context.category &&
        std::strcmp(Context.category, "qt.modeltest") == 0)
        ADD_FAILURE() << "the model tester found: " << Message.toStdString();
    QtDefaultHandler(Type, Context, Message);
}

} // namespace

// The window tests own a QApplication, offscreen unless told otherwise, so that
// widgets, models and QTest input events work as in the program.
int main(int argc, char **argv)
{
    // Test discovery runs the program without the test environment: never open a
    // real window unless a platform is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QtDefaultHandler = qInstallMessageHandler(FailOnModelTesterWarnings);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
