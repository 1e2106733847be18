// The preview card of a link under a message's text: site, title,
// description and picture of the page, opening the page in the browser when
// tapped. Painted, not a widget.
//
// Pictures: a path beginning with one "/" is joined to the server's HTTP base
// and carries the session's header only when the joined address is one of
// the server's own media addresses (nobody signed in: no picture); "//host"
// paths are refused; any other picture is fetched as it is, and only over
// http or https.
#pragma once

#include <optional>

#include <QtCore/QCache>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include "kestu_message.pb.h"

class QPainter;
class QWidget;

namespace kestu {

class KestuSkin;

class LinkPictures : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    static constexpr int kMaxWidth = 1200;

    struct Fetch {
        QUrl url;
        bool bearer = false;
        bool operator==(const Fetch&) const = default;
    };
    // How a preview's picture is fetched, or none when it is not.
    static std::optional<Fetch> plan(const QString& imageUrl);

    // The picture when it is at hand; otherwise starts fetching it (once) and
    // gives a null image. A failed picture stays null.
    QImage picture(const QString& imageUrl);
    bool failed(const QString& imageUrl) const { return _failed.contains(imageUrl); }
    // Puts a picture in place of fetching it (pictures made here, scenes).
    void offer(const QString& imageUrl, const QImage& picture);
    void clear();

signals:
    // A picture arrived (or failed): rows showing it measure again.
    void ready(const QString& imageUrl);

private:
    void fetch(const QString& imageUrl, const Fetch& how);

    QCache<QString, QImage> _pictures{64 * 1024 * 1024};
    QSet<QString> _asked;
    QSet<QString> _failed;
};

LinkPictures& linkPictures();

class LinkCard {
public:
    explicit LinkCard(LinkPreview preview);

    const LinkPreview& preview() const { return _preview; }
    // The site name is YouTube or Twitch, in any letter case.
    bool isVideo() const;

    // The height at a width (6 of space above included).
    double measure(double width);
    // The next measure lays the card out anew (its picture came in).
    void measureAgain() { _width = -1; }
    void paint(QPainter& painter, QPointF topLeft, const KestuSkin& skin) const;
    // Opens the page: only http and https addresses, in the browser; a
    // failure to start it shows a notice while `context` is still there.
    void open(QWidget* context) const;

private:
    LinkPreview _preview;
    double _width = -1;
    double _height = 0;
    double _pictureTop = 0;
    double _pictureHeight = 0;
};

}  // namespace kestu
