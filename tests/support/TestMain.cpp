#ifdef QELM_LOGIC_TESTS
#include <QCoreApplication>
#else
#include <QApplication>
#endif
#include <gtest/gtest.h>

// One application for every test of an executable; offscreen in CI. The
// logic tests of the checked build need no widgets.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef QELM_LOGIC_TESTS
    QCoreApplication app(argc, argv);
#else
    QApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
