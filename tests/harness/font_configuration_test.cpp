// Fontconfig's configuration is loaded by the processes whose tests lay out
// text, and by no other: CTest starts one process per test, and most lay
// out none. The child points fontconfig at a configuration file that does
// not exist, so that loading one prints fontconfig's complaint.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>

namespace {

constexpr char kFontChildFlag[] = "KESTU_FONT_CONFIGURATION_CHILD";

// Runs only in the child: lays out a line of text, or nothing, and passes.
TEST(FontConfiguration, InnerLaysOutTextOrNone)
{
    const QString what = qEnvironmentVariable(kFontChildFlag);
    if (what.isEmpty())
        GTEST_SKIP() << "runs inside the font configuration test";
    if (what == QLatin1String("text"))
        EXPECT_GE(QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("Velk")), 0);
}

// What the child printed, once it ended with `exitCode`; empty if it hung.
QString fontConfigurationChild(const QString& what, int& exitCode)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFontChildFlag), what);
    env.insert(QStringLiteral("FONTCONFIG_FILE"), QDir(QDir::tempPath()).filePath(QStringLiteral("absent-fonts.conf")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=FontConfiguration.InnerLaysOutTextOrNone")});
    exitCode = -1;
    if (!child.waitForFinished(60'000)) {
        child.kill();
        child.waitForFinished();
        return {};
    }
    exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return QString::fromLocal8Bit(child.readAll());
}

TEST(FontConfiguration, IsLoadedOnlyByAProcessThatLaysOutText)
{
    if (!qEnvironmentVariableIsEmpty(kFontChildFlag))
        GTEST_SKIP();
    struct Case {
        const char* what;
        bool loads;
    };
    // Text shows that the child's complaint is seen when it loads one.
    for (const Case& c : {Case{"none", false}, Case{"text", true}}) {
        int exitCode = -1;
        const QString output = fontConfigurationChild(QString::fromLatin1(c.what), exitCode);
        EXPECT_EQ(exitCode, 0) << c.what << ": " << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << c.what << ": " << output.toStdString();
        EXPECT_EQ(output.contains(QStringLiteral("Fontconfig")), c.loads) << c.what << ": " << output.toStdString();
    }
}

}  // namespace
