// The read-only view of a light-markdown text, and where its tapped links go.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QWidget>

#include "app/spaces/markdown_lite.h"

class QUrl;

namespace kestu {

// Where a tapped link goes. The application plugs in its own-link router and
// the notice for a link that cannot be opened; tests replace the launcher.
struct MarkdownLinkRoutes {
    // Opens one of the application's own links (post, invite, profile) inside
    // the application; true when it did.
    std::function<bool(const QString& link)> routeOwnLink;
    // Opens a web address in the system's browser; false when that failed.
    std::function<bool(const QUrl& url)> launch;
    // Tells the user that a link could not be opened, near `context`.
    std::function<void(QWidget* context)> reportOpenFailure;
};
MarkdownLinkRoutes& markdownLinkRoutes();

// Opens a tapped link: own links inside the application, http and https
// addresses in the browser; anything else (document links included) is left
// to the caller. A failure is reported only while `context` still exists.
void openMarkdownLink(QWidget* context, const QString& url);

// A light-markdown text (headings, bullet and numbered items, paragraphs) with
// its inline marks. Links open on a click; hidden spoilers uncover on a click
// until the text changes.
class MarkdownLite : public QWidget {
    Q_OBJECT

public:
    explicit MarkdownLite(QWidget* parent = nullptr);
    explicit MarkdownLite(const QString& text, QWidget* parent = nullptr);
    ~MarkdownLite() override;

    QString text() const { return _text; }
    void setText(const QString& text);

    // The base text style; what it leaves unset comes from the widget's font
    // and palette.
    QTextCharFormat textStyle() const { return _style; }
    void setTextStyle(const QTextCharFormat& style);

    // The colour of links; invalid means the palette's link colour.
    QColor linkColor() const { return _linkColor; }
    void setLinkColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Tap { reveal, open };
    struct BlockLayout;

    // A run by its place: block index in the high half, span index in the low.
    static quint64 runKey(int block, int span) { return quint64(block) << 32 | quint32(span); }

    void ensureParsed();
    void dispose();
    void relayout();
    const std::vector<std::unique_ptr<BlockLayout>>& layoutFor(int width) const;
    QTextCharFormat blockStyle(const MdBlock& block) const;
    QColor effectiveLinkColor() const;
    std::optional<quint64> runAt(const QPoint& pos) const;
    void tap(quint64 key);

    QString _text;
    QTextCharFormat _style;
    QColor _linkColor;

    QString _parsedText;
    bool _parsed = false;
    QList<MdBlock> _blocks;
    QHash<quint64, Tap> _recognizers;
    QSet<quint64> _revealed;
    std::optional<quint64> _pressed;

    mutable int _layoutWidth = -1;
    mutable qreal _layoutHeight = 0;
    mutable std::vector<std::unique_ptr<BlockLayout>> _layouts;
};

}  // namespace kestu
