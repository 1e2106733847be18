/*
 * Drives the markdown widget with simulated clicks and judges it by its pictures, its heights and
 * the links it asks to open. Links leave through a global set of routes, which the LinkRoutes
 * fixture swaps for recording callbacks before a test and puts back afterwards, so no test starts
 * a browser. A view has to be given a size before it is clicked or compared, which place() does
 * from the view's own height for that width.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include "app/spaces/markdown_lite_view.h"

namespace kestu {
namespace {

// Records what a tap asked of the link routes, and puts the real ones back.
class LinkRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the assignment below, which overwrites the global routes in place.
        _saved = markdownLinkRoutes();
        markdownLinkRoutes() = MarkdownLinkRoutes{
            [this](const QString& link) {
                // Returning true claims the link for the app itself, and the launcher is then not
                // asked. Links with another start return false and go on to the launcher.
                routed.append(link);
                return link.startsWith("https://velk.app/");
            },
            [this](const QUrl& url) {
                launched.append(url);
                return launchSucceeds;
            },
            [this](QWidget* context) { failures.append(context); },
        };
    }
    // The recording callbacks hold a pointer to this fixture, so they must be gone before it is
    // destroyed.
    void TearDown() override { markdownLinkRoutes() = _saved; }

    QStringList routed;
    QList<QUrl> launched;
    QList<QWidget*> failures;
    // Set to false by a test to play a system that couldn't open the address.
    bool launchSucceeds = true;

private:
    MarkdownLinkRoutes _saved;
};

TEST_F(LinkRoutes, WebLinksOpenOutside)
{
    openMarkdownLink(nullptr, "https://example.org/a?b=1");
    openMarkdownLink(nullptr, "http://example.org");
    EXPECT_EQ(launched, (QList<QUrl>{QUrl("https://example.org/a?b=1"), QUrl("http://example.org")}));
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(LinkRoutes, OwnLinksStayInside)
{
    openMarkdownLink(nullptr, "https://velk.app/p/1");
    EXPECT_EQ(routed, QStringList{"https://velk.app/p/1"});
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(LinkRoutes, OtherSchemesAreIgnored)
{
    // Neither list may grow: a link with such a scheme, an empty one or a malformed one is dropped
    // silently, not reported as a failed launch.
    for (const char* link : {"doc:42", "mailto:a@b.org", "file:///etc/passwd", "javascript:x", "", "::"})
        openMarkdownLink(nullptr, link);
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(LinkRoutes, FailureIsReportedWhileTheContextExists)
{
    launchSucceeds = false;
    QWidget context;
    openMarkdownLink(&context, "https://example.org");
    EXPECT_EQ(failures, QList<QWidget*>{&context});
    // The launch fails again, but without a widget there is nowhere to report it, so the count
    // stays at 1.
    openMarkdownLink(nullptr, "https://example.org");
    EXPECT_EQ(failures.size(), 1);
}

// Renders the widget into an image without having to show it on screen.
QImage picture(MarkdownLite& view) { return view.grab().toImage(); }

// A view laid out at a fixed width, as a layout would place it.
void place(MarkdownLite& view, int width = 300) { view.resize(width, view.heightForWidth(width)); }

TEST_F(LinkRoutes, ClickOnLinkOpensIt)
{
    MarkdownLite view("[site](https://example.org/x) after");
    place(view);
    // The view is a single line high, so half its height hits the text, and 6 pixels from the left
    // edge falls within the link's label.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(6, view.height() / 2));
    EXPECT_EQ(launched, QList<QUrl>{QUrl("https://example.org/x")});

    // Far right of the line holds no run.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(view.width() - 2, view.height() / 2));
    EXPECT_EQ(launched.size(), 1);
}

TEST_F(LinkRoutes, ClickOnDocumentLinkDoesNothing)
{
    MarkdownLite view("[page](doc:42)");
    place(view);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(6, view.height() / 2));
    EXPECT_TRUE(launched.isEmpty());
}

// The hidden and the uncovered picture serve as references: later steps must reproduce one or the
// other exactly, so size and style have to stay the same throughout.
TEST_F(LinkRoutes, SpoilerUncoversUntilTheTextChanges)
{
    QTextCharFormat style;
    style.setForeground(QColor(Qt::black));
    MarkdownLite view("||[ab c](https://example.org)||");
    view.setTextStyle(style);
    place(view);
    const QImage hidden = picture(view);

    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(4, view.height() / 2));
    const QImage revealed = picture(view);
    EXPECT_NE(revealed, hidden);
    EXPECT_TRUE(launched.isEmpty());  // a spoiler only uncovers

    // Further clicks on the uncovered spoiler change nothing.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(4, view.height() / 2));
    EXPECT_EQ(picture(view), revealed);
    EXPECT_TRUE(launched.isEmpty());

    view.setText("||[ab c](https://example.org)||");  // the same text keeps it uncovered
    EXPECT_EQ(picture(view), revealed);
    // Going through a different text makes the second call a real change, so the same spoiler
    // comes back covered.
    view.setText("other");
    view.setText("||[ab c](https://example.org)||");
    place(view);
    EXPECT_EQ(picture(view), hidden);
}

TEST(MarkdownLiteView, HeadingsAreTallerAndTextWraps)
{
    MarkdownLite heading("# Title");
    MarkdownLite paragraph("Title");
    EXPECT_GT(heading.heightForWidth(300), paragraph.heightForWidth(300));

    MarkdownLite text("many words that will have to wrap onto further lines when narrow");
    EXPECT_GT(text.heightForWidth(80), text.heightForWidth(1000));
    EXPECT_EQ(MarkdownLite("").heightForWidth(300), 0);

    // A line break inside a paragraph breaks the line.
    EXPECT_GT(MarkdownLite("a\nb").heightForWidth(300), MarkdownLite("a b").heightForWidth(300));
}

TEST(MarkdownLiteView, ListItemsLeaveRoomForTheLabel)
{
    // The same text wraps sooner behind a label.
    const QString words = "alpha beta gamma delta epsilon zeta eta theta iota";
    MarkdownLite item("- " + words);
    MarkdownLite paragraph(words);
    const int oneLine = paragraph.heightForWidth(1000);
    int width = 1000;
    // Narrows the width pixel by pixel to the smallest one that still fits the paragraph on one
    // line; if the words need 310 pixels, the loop stops at 310. The item must wrap at that width,
    // since its label takes some of it. The lower bound guarantees that the loop ends.
    while (width > 1 && paragraph.heightForWidth(width - 1) == oneLine)
        --width;
    EXPECT_EQ(item.heightForWidth(1000), oneLine);
    EXPECT_GT(item.heightForWidth(width), oneLine);
}

}  // namespace
}  // namespace kestu
