// The emote field offscreen: an emote is one character for the caret and
// Backspace, copying gives tokens, pasted tokens become pictures; emote
// pictures come through the server's proxy with the bearer.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtTest/QTest>

#include "app/emotes/emote_field.h"
#include "app/emotes/emote_views.h"
#include "app/emotes/net_picture.h"
#include "tests/support/emote_fixture.h"

namespace kestu {
namespace {

const QString kToken = QStringLiteral("<:wave:01ABCDEFGHJK>");

QByteArray png(QColor color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int emoteObjects(const EmoteField& field)
{
    int count = 0;
    for (QTextBlock block = field.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().objectType() == EmoteField::emoteObjectType)
                count += it.fragment().length();
    return count;
}

class EmoteFieldTest : public tests::SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        server.onHttp("GET", "/emotes/img", [](const tests::HttpRequest&) {
            return tests::HttpResponse{200, {{"Content-Type", "image/png"}}, png(Qt::red)};
        });
    }
    void TearDown() override
    {
        // Fetches still running would outlive the fake clock their time
        // limits are on.
        for (const QString id : {"01ABCDEFGHJK", "09ZYXWVUTSRQ", "ZZZZZZZZZZ"})
            for (const double size : {21.6, 27.0, 48.0})
                if (NetPicture* picture = netPictures().find(emotePictureUrl(id, size > 48)))
                    tests::waitUntil([&] { return picture->state() != NetPicture::State::loading; });
        SignedInMediaTest::TearDown();
    }
    EmoteTextController controller;
};

TEST_F(EmoteFieldTest, AnEmoteIsOneCharacterForCaretAndBackspace)
{
    controller.setWireText("ab" + kToken + "c");
    EmoteField field(controller);
    field.resize(300, 80);
    field.show();
    EXPECT_EQ(emoteObjects(field), 1);
    EXPECT_EQ(field.displayText(), controller.text());
    EXPECT_EQ(field.textCursor().position(), 4);

    // The caret steps over the emote in one move.
    QTest::keyClick(&field, Qt::Key_Left);
    EXPECT_EQ(controller.selectionBase(), 3);
    QTest::keyClick(&field, Qt::Key_Left);
    EXPECT_EQ(controller.selectionBase(), 2);
    QTest::keyClick(&field, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(controller.selectionBase(), 2);
    EXPECT_EQ(controller.selectionExtent(), 3);

    // Backspace after the emote takes it whole.
    QTest::keyClick(&field, Qt::Key_Right);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(controller.wireText(), "abc");
    EXPECT_EQ(emoteObjects(field), 0);
}

// A field whose deletion is still pending when its controller goes (the
// composer is deleted later than the chat it wrote to) edits nothing more and
// goes quietly.
TEST_F(EmoteFieldTest, AFieldOutlivingItsControllerEditsNothingAndGoesQuietly)
{
    auto owned = std::make_unique<EmoteTextController>();
    owned->setWireText("ab");
    auto* field = new EmoteField(*owned);
    field->show();
    owned.reset();
    QTest::keyClicks(field, "cd");
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    field->paste();
    EXPECT_EQ(field->displayText(), QStringLiteral("abcd"));
    delete field;
}

TEST_F(EmoteFieldTest, CopyGivesTokensAndPastedTokensShowPictures)
{
    controller.setWireText("hi " + kToken + "!");
    EmoteField field(controller);
    QClipboard* clipboard = QGuiApplication::clipboard();
    field.selectAll();
    field.copy();
    EXPECT_EQ(clipboard->text(), "hi " + kToken + "!");

    // Only part of the text: the emote alone.
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(3);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
    field.copy();
    EXPECT_EQ(clipboard->text(), kToken);

    // Pasting tokens over the selection.
    clipboard->setText(" and <:other:09ZYXWVUTSRQ> too");
    field.paste();
    EXPECT_EQ(controller.wireText(), "hi  and <:other:09ZYXWVUTSRQ> too!");
    EXPECT_EQ(emoteObjects(field), 1);
    EXPECT_EQ(field.textCursor().position(), 3 + 10);

    // Text set from outside shows as pictures too.
    controller.insertEmote({"01ABCDEFGHJK", "wave", {}});
    EXPECT_EQ(emoteObjects(field), 2);
}

// What the document reported changed: position, characters removed, added.
struct FieldEdit {
    int at = 0;
    int removed = 0;
    int added = 0;
    bool operator==(const FieldEdit&) const = default;
};

// A change from the controller edits only the span that differs from the
// document, so typing or pasting into a long draft costs the edit's size.
TEST_F(EmoteFieldTest, ControllerChangesEditOnlyTheSpanThatDiffers)
{
    const QString e = EmoteTextController::fromWire(kToken);
    struct Case {
        const char* name;
        QString before;  // display text
        QString after;
        FieldEdit edit;
        int emotes;
    };
    const Case cases[] = {
        {"typed at the end", "ab", "abc", {2, 0, 1}, 0},
        {"typed before an emote", "a" + e + "b", "ax" + e + "b", {1, 0, 1}, 1},
        {"emote put in the middle", "hello world", "hello " + e + " world", {6, 0, 2}, 1},
        {"selection replaced", "one two three", "one 2 three", {4, 3, 1}, 0},
        {"one of two emotes removed", "a" + e + e + "b", "a" + e + "b", {2, 1, 0}, 1},
        {"one emoji for another", QStringLiteral("a\U0001F600b"), QStringLiteral("a\U0001F603b"), {1, 2, 2}, 0},
        {"a line break typed", "ab", "a\nb", {1, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.setText(c.before);
        EmoteField field(controller);
        std::vector<FieldEdit> edits;
        QObject::connect(field.document(), &QTextDocument::contentsChange, &field,
                         [&edits](int at, int removed, int added) { edits.push_back({at, removed, added}); });
        const int caret = int(c.after.size());
        controller.setValue(c.after, caret, caret);
        EXPECT_EQ(field.displayText(), c.after);
        EXPECT_EQ(emoteObjects(field), c.emotes);
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(edits[0], c.edit);
        EXPECT_EQ(field.textCursor().position(), caret);
    }
}

// A long text pasted into a draft goes into the document as one edit at the
// caret; the emotes around it and in it stay pictures. (The composer refuses
// a paste over the message limit; a field of its own takes what is pasted.)
TEST_F(EmoteFieldTest, ALongPasteIsOneEditAtTheCaret)
{
    QString big;
    for (int line = 0; big.size() < (1 << 16); ++line)
        big += QStringLiteral("line %1 of the pasted log, with words enough to wrap twice or so\n").arg(line);
    const QString tokens = kToken.repeated(3000);
    struct Case {
        const char* name;
        QString pasted;
        int emotes;
        int at;  // where the edit starts: after what the draft and the paste share
    };
    const Case cases[] = {{"plain text", big, 1, 6},
                          {"text and an emote", big + kToken + big, 2, 6},
                          {"thousands of emotes, the first like the draft's", tokens, 3001, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.setWireText("draft " + kToken + " end");
        EmoteField field(controller);
        field.resize(400, 200);
        field.show();
        QTextCursor cursor = field.textCursor();
        cursor.setPosition(6);
        field.setTextCursor(cursor);
        std::vector<FieldEdit> edits;
        QObject::connect(field.document(), &QTextDocument::contentsChange, &field,
                         [&edits](int at, int removed, int added) { edits.push_back({at, removed, added}); });
        QGuiApplication::clipboard()->setText(c.pasted);
        field.paste();

        EXPECT_EQ(controller.wireText(), "draft " + c.pasted + kToken + " end");
        EXPECT_EQ(field.displayText(), controller.text());
        EXPECT_EQ(emoteObjects(field), c.emotes);
        const int added = int(EmoteTextController::fromWire(c.pasted).size());
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(edits[0], (FieldEdit{c.at, 0, added}));
        EXPECT_EQ(field.textCursor().position(), 6 + added);
    }
}

TEST_F(EmoteFieldTest, PicturesComeThroughTheProxyAndAFailureShowsTheName)
{
    setEmotePictureBase("https://emotes.example/emote/");
    NetPicture* picture = emotePicture("01ABCDEFGHJK", 40 * 1.2);
    ASSERT_TRUE(tests::waitUntil([&] { return picture->state() != NetPicture::State::loading; }));
    EXPECT_EQ(picture->state(), NetPicture::State::ready);
    EXPECT_FALSE(picture->frame().isNull());
    const auto requests = server.httpRequests("/emotes/img");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].path.endsWith("01ABCDEFGHJK%2F2x.webp"));
    EXPECT_EQ(requests[0].header("authorization"), "Bearer tok");
    // Asked again: no second fetch. Above 48 the big picture.
    emotePicture("01ABCDEFGHJK", 40);
    emotePicture("01ABCDEFGHJK", 48.5);
    ASSERT_TRUE(tests::waitUntil([&] { return server.httpRequests("/emotes/img").size() == 2; }));
    EXPECT_TRUE(server.httpRequests("/emotes/img")[1].path.endsWith("4x.webp"));

    // A picture that cannot be had: the field measures ":name:" instead.
    server.onHttp("GET", "/emotes/img", [](const tests::HttpRequest&) { return tests::HttpResponse{404, {}, {}}; });
    controller.setWireText("<:gone:ZZZZZZZZZZ>");
    EmoteField field(controller);
    NetPicture* gone = emotePicture("ZZZZZZZZZZ", field.emoteSize());
    ASSERT_TRUE(tests::waitUntil([&] { return gone->state() == NetPicture::State::failed; }));
    EXPECT_TRUE(emotePictureFailed("ZZZZZZZZZZ", field.emoteSize()));
}

TEST(EmoteFieldSize, EmotesAreOneAndAThirdTimesTheFont)
{
    EmoteTextController controller;
    EmoteField field(controller);
    QFont font = field.font();
    font.setPixelSize(20);
    field.setFont(font);
    EXPECT_DOUBLE_EQ(field.emoteSize(), 27.0);
}

TEST(NetPictures, OnlyWebAddressesAreFetched)
{
    for (const QString& bad : {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://x/y.png"),
                               QStringLiteral("javascript:alert(1)"), QStringLiteral("")}) {
        NetPicture* picture = netPictures().get(bad);
        EXPECT_EQ(picture->state(), NetPicture::State::failed) << bad.toStdString();
    }
    EXPECT_EQ(netPictures().fetches(), 0);
}

}  // namespace
}  // namespace kestu
