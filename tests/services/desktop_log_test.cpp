#include <new>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include "app/core/desktop_log.h"
#include "app/core/exception_name.h"
#include "app/core/secret_store.h"
#include "tests/support/await.h"
#include "tests/support/temp_app_folder.h"

// An exception type of a nested namespace, outside the test's own.
namespace outer::inner {
struct OddFailure : std::runtime_error {
    OddFailure()
        : std::runtime_error("odd")
    {
    }
};
}  // namespace outer::inner

namespace kestu {
namespace {

using tests::await;
using tests::TempAppFolder;

QByteArray logFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A log in the test's folder whose clock stands still.
std::unique_ptr<DesktopLog> quietLog(const QString& folder, QDateTime at = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)))
{
    DesktopLog::Options options;
    options.folder = folder;
    options.console = false;
    options.clock = [at] { return at; };
    return std::make_unique<DesktopLog>(options);
}

TEST(DesktopLog, OneStampedLinePerCallInAPrivateFile)
{
    TempAppFolder folder;
    auto log = quietLog(folder.path());
    log->write("before the file is open");
    EXPECT_FALSE(QFile::exists(folder.file("kestu.log")));

    ASSERT_TRUE(log->open());
    log->write("socket: connected");
    log->write("error: boom\n#0 main");
    log->flush();
    EXPECT_EQ(logFileBytes(folder.file("kestu.log")), "2024-03-05T07:08:09 start v0.0.2.9_26\n"
                                                   "2024-03-05T07:08:09 socket: connected\n"
                                                   "2024-03-05T07:08:09 error: boom\n#0 main\n");
    EXPECT_EQ(tests::fileMode(folder.file("kestu.log")), 0600);
}

TEST(DesktopLog, LinesFromManyThreadsStayWholeAndInOrder)
{
    TempAppFolder folder;
    auto log = quietLog(folder.path());
    ASSERT_TRUE(log->open());
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                log->write(QStringLiteral("t%1 line %2 %3").arg(t).arg(i).arg(QString(40, QChar('x'))));
        });
    for (auto& thread : threads)
        thread.join();
    log->flush();

    const QList<QByteArray> lines = logFileBytes(folder.file("kestu.log")).split('\n');
    ASSERT_EQ(lines.size(), 1 + kThreads * kLines + 1);  // start line, ours, the empty rest
    int next[kThreads] = {};
    const QRegularExpression shape(QStringLiteral("^2024-03-05T07:08:09 t(\\d) line (\\d+) x{40}$"));
    for (int i = 1; i <= kThreads * kLines; ++i) {
        const auto m = shape.match(QString::fromUtf8(lines[i]));
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]++) << "each thread's lines keep their order";
    }
}

TEST(DesktopLog, AtStartALogOfMoreThanOneMebibyteBecomesTheOldLog)
{
    for (const qint64 size : {kLogRotateBytes, kLogRotateBytes + 1}) {
        SCOPED_TRACE(size);
        TempAppFolder folder;
        QByteArray previous(size - 1, 'p');
        previous.append('\n');
        writeBytes(folder.file("kestu.log"), previous);
        writeBytes(folder.file("kestu.log.old"), "older\n");

        auto log = quietLog(folder.path());
        ASSERT_TRUE(log->open());
        log->flush();
        const bool rotated = size > kLogRotateBytes;
        EXPECT_EQ(logFileBytes(folder.file("kestu.log.old")), rotated ? previous : QByteArray("older\n"));
        EXPECT_EQ(QFileInfo(folder.file("kestu.log")).size(),
                  rotated ? 38 : size + 38);  // the start line is 38 bytes
    }
}

TEST(DesktopLog, ALogThatGrowsPastOneMebibyteWhileRunningIsRotatedWithoutLosingALine)
{
    TempAppFolder folder;
    auto log = quietLog(folder.path());
    ASSERT_TRUE(log->open());
    const QString filler(1000, QChar('f'));
    constexpr int kLines = 1500;  // about 1.5 MB
    for (int i = 0; i < kLines; ++i)
        log->write(QStringLiteral("%1 %2").arg(i, 5, 10, QChar('0')).arg(filler));
    log->flush();

    const QByteArray old = logFileBytes(folder.file("kestu.log.old"));
    const QByteArray current = logFileBytes(folder.file("kestu.log"));
    EXPECT_GT(old.size(), kLogRotateBytes);
    EXPECT_LT(old.size(), kLogRotateBytes + 1100) << "rotated as soon as it passed the limit";
    EXPECT_LE(current.size(), kLogRotateBytes);
    EXPECT_EQ(tests::fileMode(folder.file("kestu.log")), 0600);

    QList<QByteArray> lines = (old + current).split('\n');
    lines.removeLast();
    ASSERT_EQ(lines.size(), kLines + 1);
    for (int i = 0; i < kLines; ++i)
        EXPECT_TRUE(
            lines[i + 1].startsWith("2024-03-05T07:08:09 " + QByteArray::number(i).rightJustified(5, '0') + " f"))
            << i;
}

TEST(DesktopLog, StartupMarksCountFromTheFirstMark)
{
    TempAppFolder folder;
    auto log = quietLog(folder.path());
    ASSERT_TRUE(log->open());
    log->startupMark("entry");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    log->startupMark("main ready");
    log->flush();
    const QStringList lines = QString::fromUtf8(logFileBytes(folder.file("kestu.log"))).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], "2024-03-05T07:08:09 startup: entry +0ms");
    const auto m = QRegularExpression("^2024-03-05T07:08:09 startup: main ready \\+(\\d+)ms$").match(lines[2]);
    ASSERT_TRUE(m.hasMatch()) << lines[2].toStdString();
    EXPECT_GE(m.captured(1).toInt(), 5);
}

// A stage that comes round again (the chat list reloaded after a reconnect)
// is not start-up any more: each stage is marked once.
TEST(DesktopLog, EachStartupStageIsMarkedOnce)
{
    TempAppFolder folder;
    auto log = quietLog(folder.path());
    ASSERT_TRUE(log->open());
    log->startupMark("chat list from server (3)");
    log->startupMark("main ready");
    log->startupMark("chat list from server (4)");
    log->startupMark("main ready");
    log->flush();
    const QString text = QString::fromUtf8(logFileBytes(folder.file("kestu.log")));
    EXPECT_EQ(text.count("startup: chat list from server (3) +"), 1);
    EXPECT_EQ(text.count("startup: chat list from server"), 1);
    EXPECT_EQ(text.count("startup: main ready +"), 1);
}

TEST(DesktopLog, ExceptionTypesAreNamedAsInTheSource)
{
    EXPECT_EQ(exceptionTypeName(std::runtime_error("x")), QStringLiteral("std::runtime_error"));
    EXPECT_EQ(exceptionTypeName(std::bad_alloc()), QStringLiteral("std::bad_alloc"));
    EXPECT_EQ(exceptionTypeName(outer::inner::OddFailure()), QStringLiteral("outer::inner::OddFailure"));
    // Named by the dynamic type, not the reference's.
    const std::exception& seen = outer::inner::OddFailure();
    EXPECT_EQ(exceptionTypeName(seen), QStringLiteral("outer::inner::OddFailure"));
}

TEST(DesktopLog, MediaMemoryHasItsFixedForm)
{
    const auto m = QRegularExpression("^rss=(\\d+)MiB peakRss=(\\d+)MiB$").match(mediaMemory());
    ASSERT_TRUE(m.hasMatch()) << mediaMemory().toStdString();
    EXPECT_GE(m.captured(2).toInt(), m.captured(1).toInt());
    EXPECT_GT(m.captured(2).toInt(), 0);
}

TEST(Redaction, SecretLookingValuesLoseTheirValueAndKeepTheirKey)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Authorization: Bearer eyJhbGci.payload.sig", "Authorization: Bearer [redacted]"},
        {"bearer\tabc", "bearer\t[redacted]"},
        {"token=abc123; path=/", "token=[redacted]; path=/"},
        {R"({"password": "hunter 2", "user": "ann"})", R"({"password": [redacted], "user": "ann"})"},
        {"password = 'pa ss'", "password = [redacted]"},
        {"credential:xyz,next", "credential:[redacted],next"},
        {"access_token=a&refresh-token=b", "access_token=[redacted]&refresh-token=[redacted]"},
        {"Session Token: s1 idtoken: s2", "Session Token: [redacted] idtoken: [redacted]"},
        {"FCM_TOKEN=f APNS-token=a API KEY=k ClientSecret=c",
         "FCM_TOKEN=[redacted] APNS-token=[redacted] API KEY=[redacted] ClientSecret=[redacted]"},
        {"<token>abc</token>", "<token>abc</token>"},
        // Glued to a word before it: no word boundary, no match.
        {"my_token=abc xtoken=def 9password=ghi", "my_token=abc xtoken=def 9password=ghi"},
        {"tokens are fine", "tokens are fine"},
        // Passwords, one-time codes and OAuth codes under the names they travel by.
        {R"(current_password: "old" new_password: "new")", R"(current_password: [redacted] new_password: [redacted])"},
        {R"(code_login_request { email: "a@b.c" code: "123456" })",
         R"(code_login_request { email: "a@b.c" code: "123456" })"},
        {"otp: 123456 one-time code: 654321", "otp: [redacted] one-time code: [redacted]"},
        {R"(authorization_code: "4/0Ab" dev_code: "1234")", R"(authorization_code: [redacted] dev_code: [redacted])"},
        {"GET /callback?code=4/0AbCd&state=xyz", "GET /callback?code=[redacted]&state=xyz"},
        {"code_verifier=verif", "code_verifier=[redacted]"},
        {"account_tokens: \"t1\"", "account_tokens: [redacted]"},
        {"socket: closed, code=1006", "socket: closed, code=1006"},
        // Key words that are not followed by ":" or "=" leave the line as it is.
        {"secrets: no secret service; keeping secrets in the private file",
         "secrets: no secret service; keeping secrets in the private file"},
        {"the code verifier was sent, keys rotated", "the code verifier was sent, keys rotated"},
        {"TOKENS\t: v1 API-Key\"=k2", "TOKENS\t: [redacted] API-Key\"=[redacted]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redactSecrets(QString::fromUtf8(c.in), {}), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(redactSecrets(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), {}), "ab") << "NULs go";
}

TEST(Redaction, KnownSecretsAreReplacedWhereverTheyStand)
{
    EXPECT_EQ(redactSecrets("resume as abcDEF123 then abcDEF123x", {"abcDEF123"}),
              "resume as [redacted] then [redacted]x");
    EXPECT_EQ(redactSecrets("ABCDEF123", {"abcDEF123"}), "ABCDEF123") << "exact and case-sensitive";
    EXPECT_EQ(redactSecrets("nothing here", {""}), "nothing here");
}

TEST(DesktopLog, LinesAreRedactedBeforeTheyAreWritten)
{
    TempAppFolder folder;
    auto log = quietLog(folder.path());
    ASSERT_TRUE(log->open());
    log->addSecret("tok-123456789");
    log->addSecret("tok-123456789-longer");
    log->write("session: resumed with tok-123456789-longer and tok-123456789");
    log->write("api: LoginRequest { password: \"hunter2\" }");
    log->flush();
    const QByteArray text = logFileBytes(folder.file("kestu.log"));
    EXPECT_TRUE(text.contains("session: resumed with [redacted] and [redacted]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("api: LoginRequest { password: [redacted] }\n"));
    EXPECT_FALSE(text.contains("tok-123") || text.contains("hunter2"));
}

TEST(DesktopLog, TheSecretStoreTellsTheLogEverySecretItHandles)
{
    TempAppFolder folder;
    await(secretStore().write("kestu.session.token", "written-secret-1"));
    EXPECT_TRUE(desktopLog().secrets().contains("written-secret-1"));
    EXPECT_EQ(redactSecrets("x written-secret-1", desktopLog().secrets()), "x [redacted]");
}

TEST(LogTail, LastLinesWithoutTrailingBlankLines)
{
    TempAppFolder folder;
    EXPECT_EQ(await(readLogTail(40)), "no log on this platform");

    setDesktopLog(quietLog(folder.path()));
    initDesktopLog();
    for (int i = 1; i <= 9; ++i)
        dlog(QStringLiteral("line %1").arg(i));
    dlog("last\n\n  \n");

    const QString all = await(readLogTail(40));
    const QStringList lines = all.split('\n');
    ASSERT_EQ(lines.size(), 11) << all.toStdString();  // the start line, 9 lines, "last"
    EXPECT_EQ(lines.last(), "2024-03-05T07:08:09 last");

    const QString three = await(readLogTail(3));
    EXPECT_EQ(three, "2024-03-05T07:08:09 line 8\n2024-03-05T07:08:09 line 9\n2024-03-05T07:08:09 last");
}

TEST(LogTail, RedactsTheTokensOfEveryStoredAccount)
{
    TempAppFolder folder;
    // A log from before these tokens were known to it.
    writeBytes(folder.file("kestu.log"), "2024-01-01T00:00:00 resumed tok-account-one\n"
                                         "2024-01-01T00:00:01 switched to tok-account-two\n");
    await(secretStore().write("kestu.accounts.1.token", "tok-account-one"));
    await(secretStore().write("kestu.accounts.2.token", "tok-account-two"));
    folder.restart();  // a new run: the log has not seen the tokens yet
    setDesktopLog(quietLog(folder.path()));
    initDesktopLog();

    const QString tail = await(readLogTail(150));
    EXPECT_TRUE(tail.contains("resumed [redacted]")) << tail.toStdString();
    EXPECT_TRUE(tail.contains("switched to [redacted]"));
    EXPECT_FALSE(tail.contains("tok-account"));
}

TEST(DiagnosticReport, FailsWithoutALog)
{
    TempAppFolder folder;
    try {
        await(readDiagnosticReport("x"));
        FAIL() << "no error";
    } catch (const DiagnosticLogError& e) {
        EXPECT_STREQ(e.what(), "no diagnostic log");
    }
}

TEST(DiagnosticReport, HeaderSectionsAndEveryAccountsTokenRedacted)
{
    TempAppFolder folder;
    writeBytes(folder.file("kestu.log.old"), "2024-01-01T00:00:00 old run with tok-other-account\n");
    await(secretStore().write("kestu.accounts.2.token", "tok-other-account"));
    folder.restart();
    setDesktopLog(quietLog(folder.path()));
    initDesktopLog();
    dlog("socket: resumed with tok-current token=abc");

    const QString report = QString::fromUtf8(await(readDiagnosticReport("tok-current")));
    const QStringList lines = report.split('\n');
    ASSERT_GE(lines.size(), 8) << report.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Velk v0.0.2.9_26 — linux ")) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^Collected at \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z; "
                                   "app timestamps local \\(offset -?\\d+ minutes\\)$")
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "--- kestu.log.old ---");
    EXPECT_EQ(lines[4], "2024-01-01T00:00:00 old run with [redacted]");
    EXPECT_EQ(lines[6], "--- kestu.log ---");
    EXPECT_EQ(lines[7], "2024-03-05T07:08:09 start v0.0.2.9_26");
    EXPECT_EQ(lines[8], "2024-03-05T07:08:09 socket: resumed with [redacted] token=[redacted]");
}

TEST(DiagnosticReport, WithoutAnOldLogThereIsNoOldSection)
{
    TempAppFolder folder;
    writeBytes(folder.file("kestu.log"), "one\n");
    const QString report = QString::fromUtf8(buildDiagnosticReport(folder.file("kestu.log"), "HEADER\n", {}));
    EXPECT_EQ(report, "HEADER\n\n--- kestu.log ---\none\n");
}

TEST(DiagnosticReport, ALongFileIsCutToItsTailAtALineStart)
{
    TempAppFolder folder;
    const QString path = folder.file("kestu.log");
    writeBytes(path, "first line\nsecond line\nthird \xff line\n");
    EXPECT_EQ(readLogFileTail(path, 1000), QString::fromUtf8("first line\nsecond line\nthird \xef\xbf\xbd line\n"));
    EXPECT_EQ(readLogFileTail(path, 20), QString::fromUtf8("[Earlier bytes omitted]\nthird \xef\xbf\xbd line\n"));
    writeBytes(path, "no line feed at all");
    EXPECT_EQ(readLogFileTail(path, 5), "[Earlier bytes omitted]\nt all");
    EXPECT_THROW(readLogFileTail(folder.file("missing"), 5), std::runtime_error);

    // The real limit: a current log larger than 6 MiB.
    QByteArray big;
    QByteArray lastEntry;
    for (int i = 0; big.size() <= 6 * 1024 * 1024 + 100; ++i) {
        lastEntry = "entry " + QByteArray::number(i) + " " + QByteArray(90, 'e') + "\n";
        big += lastEntry;
    }
    writeBytes(path, big);
    const QString report = QString::fromUtf8(buildDiagnosticReport(path, "H\n", {}));
    const QString start = QStringLiteral("H\n\n--- kestu.log ---\n[Earlier bytes omitted]\nentry ");
    EXPECT_TRUE(report.startsWith(start)) << report.left(80).toStdString();
    EXPECT_LE(report.size(), 6 * 1024 * 1024 + start.size());
    EXPECT_TRUE(report.endsWith(QString::fromUtf8(lastEntry)));
}

}  // namespace
}  // namespace kestu
