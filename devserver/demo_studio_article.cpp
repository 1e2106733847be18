// The demo user's article: a walk told in texts with three pictures between
// them, each mark in the text standing for the picture at its place, so the
// studio reopens it for editing with every picture where it was.
#include <QtCore/QBuffer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Puts one article by alice into the store, at most once. seedStudioArticleOnce looks for an
// article of hers whose text begins with this title. Only when there is none does it draw three
// pictures, store each as a medium she owns and hand their ids to the post in the order they were
// drawn. The title is both the first line of the text and the key of that check, so a changed
// title makes the next run add a second article beside the old one.
const QString kDemoArticleTitle = QStringLiteral("Three huts in two days");

// A lake under a sky of `hue`, with a ridge line of `peaks` peaks.
QByteArray demoArticlePicture(int hue, int peaks)
{
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 520);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 250));
    p.fillRect(QRect(0, 0, 1200, 520), sky);
    QPainterPath ridge;
    ridge.moveTo(0, 520);
    // Even steps are valleys at y 460 and odd steps are peaks, so the line starts and ends in a
    // valley. With three peaks x moves by 200 a step, and the peaks at i = 1, 3 and 5 reach y 260,
    // 220 and 300.
    for (int i = 0; i <= peaks * 2; ++i)
        ridge.lineTo(1200.0 * i / (peaks * 2), i % 2 ? 220 + 40 * (i % 3) : 460);
    ridge.lineTo(1200, 520);
    ridge.closeSubpath();
    // The opposite hue, wrapped because a hue has to stay below 360: 260 + 180 becomes 80.
    p.fillPath(ridge, QColor::fromHsv((hue + 180) % 360, 60, 110));
    QLinearGradient lake(0, 520, 0, 800);
    lake.setColorAt(0, QColor::fromHsv(hue, 140, 170));
    lake.setColorAt(1, QColor::fromHsv(hue, 160, 90));
    p.fillRect(QRect(0, 520, 1200, 280), lake);
    // The painter has to finish with the image before the image is encoded.
    p.end();
    return demoEncoded(image, "JPEG", 85);
}

}  // namespace

void seedStudioArticleOnce(Server& server)
{
    Store& store = server.store();
    const std::uint64_t alice = userIdNamed(store, QStringLiteral("alice"));
    if (alice == 0)
        return;
    if (store
            .value(QStringLiteral("SELECT id FROM posts WHERE author_id = ? AND kind = 'article' AND text LIKE ?"),
                   {qint64(alice), kDemoArticleTitle + QStringLiteral("%")})
            .isValid())
        return;
    std::vector<std::uint64_t> pictures;
    const std::pair<int, int> looks[] = {{205, 3}, {25, 5}, {260, 4}};
    int number = 0;
    for (const auto& [hue, peaks] : looks)
        pictures.push_back(storeMedium(server, alice, demoArticlePicture(hue, peaks), QStringLiteral("image/jpeg"),
                                       QStringLiteral("hut-walk-%1.jpg").arg(++number), 1200, 800));
    // A private use character, which ordinary prose does not contain. The text holds three marks
    // for the three ids in pictures, the first mark for the first id, so another entry in looks
    // needs another mark below.
    const QString mark(QChar(0xE000));
    const QString text = kDemoArticleTitle + QStringLiteral("\nWe left the valley at six, with bread, cheese and "
                                                            "too many maps.\n") +
                         mark + QStringLiteral("\nThe first hut sits above the lake; the keeper lights the stove "
                                               "for anyone who knocks.\n") +
                         mark + QStringLiteral("\nOn the second day the ridge turned gold before the storm.\n") + mark +
                         QStringLiteral("\nWe reached the third hut soaked and very happy.");
    addPost(store, {.ownerId = alice, .authorId = alice, .kind = QStringLiteral("article"), .text = text,
                    .createdAt = nowSeconds() - 5 * 3600, .media = pictures});
}

}  // namespace kestu::devserver
