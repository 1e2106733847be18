// Runs GoogleTest inside a QApplication, so tests can use widgets, timers and
// sockets. Widget tests run on the offscreen platform unless told otherwise.
// After every test the process-wide services are put back (singletons.h).
#include <gtest/gtest.h>

#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>

#include "tests/support/singletons.h"

namespace {

class ResetAfterEachTest : public ::testing::EmptyTestEventListener {
    // Runs once the test's fixture is destroyed.
    void OnTestEnd(const ::testing::TestInfo&) override { kestu::tests::resetSingletons(); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keep tests away from the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetAfterEachTest);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
