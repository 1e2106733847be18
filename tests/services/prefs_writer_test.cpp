/*
 * Checks that PrefsWriter turns values into text away from the calling thread and hands the
 * results to the preference store. The encodings can be held at a semaphore, which lets a test
 * queue newer values or replace the store while one is still running. Then the gate is opened, and
 * the test waits until the writer is idle or calls finish().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>

#include "app/core/prefs.h"
#include "app/core/prefs_writer.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::TempAppFolder;
using tests::waitUntil;

// An encoding that waits until the test lets it go.
PrefsWriter::Encode heldText(QString text, std::shared_ptr<QSemaphore> gate, std::shared_ptr<std::atomic<bool>> onUi)
{
    // Taken when heldText is called, on the test's thread; the returned function compares it with
    // the thread it later runs on.
    QThread* ui = QThread::currentThread();
    return [text, gate, onUi, ui]() -> std::optional<QString> {
        if (QThread::currentThread() == ui)
            *onUi = true;
        // A null gate means the encoding doesn't wait.
        if (gate)
            gate->acquire();
        return text;
    };
}

TEST(PrefsWriter, EncodesOnAWorkerAndOnlyTheNewestOfEachKeyFollows)
{
    TempAppFolder folder;
    PrefsWriter writer;
    auto gate = std::make_shared<QSemaphore>(0);
    auto onUi = std::make_shared<std::atomic<bool>>(false);
    writer.write(QStringLiteral("kestu.a"), heldText(QStringLiteral("a1"), gate, onUi));
    // While the first is encoded: two newer texts of a, one of b.
    writer.write(QStringLiteral("kestu.a"), heldText(QStringLiteral("a2"), gate, onUi));
    writer.write(QStringLiteral("kestu.b"), heldText(QStringLiteral("b1"), gate, onUi));
    writer.write(QStringLiteral("kestu.a"), heldText(QStringLiteral("a3"), gate, onUi));
    EXPECT_FALSE(prefs().contains(QStringLiteral("kestu.a")));
    EXPECT_FALSE(writer.idle());
    // More permits than there are encodings, so none of them stays blocked.
    gate->release(10);
    EXPECT_TRUE(waitUntil([&] { return writer.idle(); }));
    // Four writes give three encodings, since a2 is replaced by a3 while a1 is still held.
    EXPECT_EQ(writer.encodings(), 3);  // a1, then a3 and b1
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.a")), QStringLiteral("a3"));
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.b")), QStringLiteral("b1"));
    EXPECT_FALSE(*onUi);
}

TEST(PrefsWriter, FinishWritesEverythingAskedForAtOnce)
{
    TempAppFolder folder;
    PrefsWriter writer;
    auto onUi = std::make_shared<std::atomic<bool>>(false);
    writer.write(QStringLiteral("kestu.a"), heldText(QStringLiteral("a1"), nullptr, onUi));
    writer.write(QStringLiteral("kestu.a"), heldText(QStringLiteral("a2"), nullptr, onUi));
    // An encoding without a value leaves its key absent.
    writer.write(QStringLiteral("kestu.b"), [] { return std::optional<QString>(); });  // nothing to write
    writer.finish();
    EXPECT_TRUE(writer.idle());
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.a")), QStringLiteral("a2"));
    EXPECT_FALSE(prefs().contains(QStringLiteral("kestu.b")));
}

TEST(PrefsWriter, AStoreReplacedMeanwhileGetsNothing)
{
    TempAppFolder folder;
    PrefsWriter writer;
    auto gate = std::make_shared<QSemaphore>(0);
    auto onUi = std::make_shared<std::atomic<bool>>(false);
    writer.write(QStringLiteral("kestu.a"), heldText(QStringLiteral("old"), gate, onUi));
    folder.restart();  // another store now, as after a switch of folder
    // Released only after the restart. Any earlier, "old" could reach the first store, be saved
    // when that one closes, and be read by the next.
    gate->release();
    writer.finish();
    EXPECT_FALSE(prefs().contains(QStringLiteral("kestu.a")));
}

}  // namespace
}  // namespace kestu
