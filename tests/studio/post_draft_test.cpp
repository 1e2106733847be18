// The post draft's rules: the fifteen-media limit, moves that only take
// effect within the media, the layout cycle, emptiness, and which files count
// as videos.
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

#include "app/media/media.h"
#include "app/studio/post_draft.h"

namespace kestu::tests {
namespace {

// The prefix keeps two batches apart, and the number gives each file's place in its batch:
// numberedFiles(2, "old") yields /pics/old0.jpg and /pics/old1.jpg. A count of 0 yields an empty
// list.
QStringList numberedFiles(int count, const char* prefix = "p")
{
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << QStringLiteral("/pics/%1%2.jpg").arg(QLatin1String(prefix)).arg(i);
    return files;
}

TEST(PostDraftMedia, AddingStopsAtFifteenAndAlwaysNotifies)
{
    struct Case {
        int before;
        int added;
        int kept;
    };
    // In the second row only one of three new files fits, so p0 lands at place 14 and the other
    // two are dropped. The last row adds an empty list and still expects a signal.
    const Case cases[] = {{0, 20, 15}, {14, 3, 15}, {15, 2, 15}, {0, 0, 0}};
    for (const Case& c : cases) {
        PostDraft draft;
        draft.add(numberedFiles(c.before, "old"));
        // The spy starts after the first batch, so it counts only the second add(): one signal per
        // call, however many files were kept.
        QSignalSpy changes(&draft, &PostDraft::changed);
        draft.add(numberedFiles(c.added));
        EXPECT_EQ(draft.media().size(), c.kept) << c.before << "+" << c.added;
        EXPECT_EQ(changes.size(), 1) << c.before << "+" << c.added;
        // The first files are the ones kept, in order.
        if (c.kept > c.before)
            EXPECT_EQ(draft.media().at(c.before), QStringLiteral("/pics/p0.jpg"));
    }
}

TEST(PostDraftMedia, MovesTakeEffectOnlyInsideTheMedia)
{
    struct Case {
        int from;
        int to;
        QStringList result;
        bool notified;
    };
    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // The target is the place the item has after the move: taking "a" from 0 to 2 gives b, c, a. A
    // target equal to the media count, as in 2 -> 3, is refused and does not mean "append".
    const Case cases[] = {
        {0, 2, {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}, true},
        {2, 0, {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}, true},
        {2, 3, abc, false},
        {1, 1, abc, false},
        {-1, 0, abc, false},
        {3, 0, abc, false},
    };
    for (const Case& c : cases) {
        PostDraft draft;
        draft.add(abc);
        // With the song the draft holds four items, so place 3 would exist if audio shared the
        // numbering. The rows 2 -> 3 and 3 -> 0 show that it does not.
        draft.addAudio(QStringLiteral("song.mp3"));
        QSignalSpy changes(&draft, &PostDraft::changed);
        draft.move(c.from, c.to);
        EXPECT_EQ(draft.media(), c.result) << c.from << "->" << c.to;
        EXPECT_EQ(changes.size(), c.notified ? 1 : 0) << c.from << "->" << c.to;
    }
}

TEST(PostDraftMedia, RemovalsAndEmptiness)
{
    PostDraft draft;
    // Text made only of whitespace leaves the draft empty.
    draft.setText(QStringLiteral(" \n\t "));
    EXPECT_TRUE(draft.isEmpty());
    draft.addDocument(QStringLiteral("/docs/a.pdf"));
    draft.addDocument(QStringLiteral("/docs/b.pdf"));
    // The same path may be attached twice. Removing it takes out the first match only, so a, b, a
    // becomes b, a.
    draft.addDocument(QStringLiteral("/docs/a.pdf"));
    EXPECT_FALSE(draft.isEmpty());
    draft.removeDocument(QStringLiteral("/docs/a.pdf"));
    EXPECT_EQ(draft.documents(), (QStringList{QStringLiteral("/docs/b.pdf"), QStringLiteral("/docs/a.pdf")}));
    draft.add({QStringLiteral("x.jpg"), QStringLiteral("y.jpg")});
    draft.addAudio(QStringLiteral("s.mp3"));
    draft.removeAt(0);
    draft.removeAudioAt(0);
    // One media file is left by now, so place 5 is out of range and the call must change nothing.
    draft.removeAt(5);
    EXPECT_EQ(draft.media(), QStringList{QStringLiteral("y.jpg")});
    EXPECT_TRUE(draft.audio().isEmpty());
}

TEST(PostDraftLayout, CyclesAndMendsUnknownValues)
{
    PostDraft draft;
    EXPECT_EQ(draft.layout(), QStringLiteral("carousel"));
    const char* order[] = {"mosaic", "film", "carousel"};
    for (const char* next : order) {
        draft.cycleLayout();
        EXPECT_EQ(draft.layout(), QLatin1String(next));
    }
    // An unknown layout cycles to "carousel", not to the second step. Names are matched by case:
    // had "Mosaic" counted as "mosaic", the next layout would be "film".
    for (const char* stored : {"", "grid", "Mosaic"}) {
        draft.setLayout(QLatin1String(stored));
        draft.cycleLayout();
        EXPECT_EQ(draft.layout(), QStringLiteral("carousel")) << stored;
    }
}

TEST(StudioFileKinds, OneTableTellsVideosAndTheirTypes)
{
    struct Case {
        const char* name;
        bool video;
        const char* mime;
    };
    // The MOV row shows that the extension's case does not matter. A name without an extension
    // gets the general binary type.
    const Case cases[] = {
        {"/home/u/clip.MOV", true, "video/quicktime"},
        {"/home/u/clip.3gp", true, "video/3gpp"},
        {"/home/u/clip.mkv", true, "video/x-matroska"},
        {"/home/u/clip.avi", true, "video/x-msvideo"},
        {"/home/u/clip.m4v", true, "video/mp4"},
        {"/home/u/clip.webm", true, "video/webm"},
        {"/home/u/photo.jpeg", false, "image/jpeg"},
        {"/home/u/noextension", false, "application/octet-stream"},
        // A folder's dot is no extension.
        {"/home/u/trip.mp4/readme", false, "application/octet-stream"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(isVideoFileName(name), c.video) << c.name;
        EXPECT_EQ(mimeFromName(name), QLatin1String(c.mime)) << c.name;
    }
}

}  // namespace
}  // namespace kestu::tests
