// The sign-in screens' own parts: colours, labels and the small controls
// that only these screens draw. Shared by the flow and its page builders.
#pragma once

#include <map>

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_accounts.h"
#include "app/net/config.h"
#include "app/net/google_auth.h"
#include "app/net/session.h"
#include "app/text/handle_input.h"
#include "app/text/text_patterns.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/brand.h"
#include "app/widgets/controls.h"
#include "app/widgets/link_opener.h"
#include "app/widgets/skeuomorphic.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace authui {

// ConsentText takes this less 40, so 316 pixels, as its preferred width, and measures its
// preferred height at that same width.
inline constexpr int kColumnWidth = 356;
// Room around each screen for the glow of its buttons, which the screen
// would otherwise cut off.
inline constexpr int kGlowRoom = 16;

inline const AppLocalizations& strings(const QWidget* widget) { return AppLocalizations::of(widget); }

// A default-constructed QColor is invalid, so a skin that leaves `danger` unset gets the fixed
// red. ErrorBox takes its fill, edge and text colour through here, so all three fall back
// together.
inline QColor errorRed(const KestuSkin& skin) { return skin.danger.isValid() ? skin.danger : QColor(0xe5, 0x48, 0x4d); }

inline QColor okGreen(const KestuSkin& skin)
{
    return skin.success.isValid() ? skin.success : QColor(0x3f, 0xb9, 0x50);
}

// Copies the palette, replaces one role and sets it back, so the label's other colours stay as
// they were. WindowText is the role a QLabel draws its plain text in.
inline void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The font starts as the one the label inherits, and only size and weight change, so the family
// still comes from there. Word wrap is on; a caller that needs a single line, as
// LanguageSheet::addRow() does, switches it off again.
inline QLabel* makeLabel(QWidget* parent, int pixelSize, bool bold, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(textPx(pixelSize));
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
}

// The consent sentence: plain text with two links. A press on a link opens
// it; a press anywhere else toggles the box.
class ConsentText : public QWidget {
public:
    // Both callbacks are called without a check for emptiness, and calling an empty std::function
    // throws, so `toggle` and `open` must each hold a function.
    ConsentText(std::function<void()> toggle, std::function<void(const QString&)> open, QWidget* parent)
        : QWidget(parent)
        , _toggle(std::move(toggle))
        , _open(std::move(open))
    {
        // The flag goes with hasHeightForWidth() and heightForWidth() below: the sentence wraps,
        // so its height depends on the width the layout is about to give it.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // Without this the document keeps its default margin, and the sentence would sit inset
        // from the widget's edges.
        _document.setDocumentMargin(0);
        setCursor(Qt::PointingHandCursor);
    }

    // Takes four parts in reading order: text, terms label, text, privacy label. value() gives an
    // empty string for a missing index, so a shorter list leaves gaps instead of failing.
    void set(const QStringList& parts, const QColor& text, const QColor& accent, bool enabled)
    {
        QFont font = this->font();
        font.setPixelSize(textPx(13));
        _document.setDefaultFont(font);
        const auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
        // arg() with three strings fills every place in one pass, so a percent sign and digit
        // inside a translated label stay as text. The labels are escaped first because the
        // document parses the whole string as HTML.
        const QString link = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%3</a>");
        const QString html =
            QStringLiteral("<span style=\"color:%1\">").arg(text.name()) + esc(parts.value(0)) +
            link.arg(QStringLiteral("/terms"), accent.name(), esc(parts.value(1))) + esc(parts.value(2)) +
            link.arg(QStringLiteral("/privacy"), accent.name(), esc(parts.value(3))) + QStringLiteral("</span>");
        _enabled = enabled;
        // Setting the HTML rebuilds the document, so it happens only when the markup differs. The
        // colours are part of the markup, so a new skin counts as a change too; `_enabled` is not,
        // which is why update() below runs either way.
        if (html != _html) {
            _html = html;
            _document.setHtml(html);
            updateGeometry();
        }
        update();
    }
    QString plainText() const { return _document.toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    // Lays the shared document out at a trial width and leaves it that way. That is why linkAt()
    // and paintEvent() set the width again before they use it: otherwise they would work with the
    // line breaks of whatever width was last asked about.
    int heightForWidth(int width) const override
    {
        _document.setTextWidth(width);
        return int(std::ceil(_document.size().height()));
    }
    QSize sizeHint() const override { return {kColumnWidth - 40, heightForWidth(kColumnWidth - 40)}; }

    // What a press at `point` does: the link's path, or empty for a toggle.
    QString linkAt(const QPointF& point) const
    {
        _document.setTextWidth(width());
        // Returns the href of the link under the point, so "/terms" or "/privacy" as written by
        // set(), and an empty string elsewhere. Widget coordinates can be passed straight in
        // because paintEvent() draws the document at the widget's origin.
        return _document.documentLayout()->anchorAt(point);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (!_enabled)
            p.setOpacity(0.4);
        _document.setTextWidth(width());
        _document.drawContents(&p);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The action happens on release and only inside the widget, so sliding off before letting
        // go cancels it.
        if (!_enabled || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        const QString link = linkAt(event->position());
        if (link.isEmpty())
            _toggle();
        else
            _open(link);
    }
    // QWidget ignores a press by default, which passes it on to the parent; accepting it ends it
    // here.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void()> _toggle;
    std::function<void(const QString&)> _open;
    // Mutable because measuring and hit testing are const, yet both have to set the text width
    // first.
    mutable QTextDocument _document;
    QString _html;
    bool _enabled = true;
};

// The full-width Google button: a "G" and the label on the panel look.
class ProviderButton : public Pressable {
public:
    explicit ProviderButton(QWidget* parent)
        : Pressable(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(50);
    }
    void setLabel(const QString& label)
    {
        _label = label;
        update();
    }
    QString label() const { return _label; }

protected:
    double shapeRadius() const override { return skinOf(this).radius; }
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side puts the 1-pixel outline on whole pixels, so it stays sharp
        // under antialiasing and is not cut at the widget's edge.
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.panel);
        p.drawRoundedRect(body, skin.radius, skin.radius);

        QFont labelFont = font();
        labelFont.setPixelSize(textPx(15));
        labelFont.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(labelFont);
        const int badge = 24;
        const int gap = 12;
        const int total = badge + gap + metrics.horizontalAdvance(_label);
        // Centres badge, gap and label as one group, no closer than 12 to the edge. At width 356 a
        // label of 164 makes a group of 200 that starts at 78, with the badge ending at 102 and
        // the label starting at 114. A label of 400 would give -40, so `left` becomes 12.
        const double left = std::max(12.0, (width() - total) / 2.0);
        // Laid out left to right, then mirrored as a whole in Arabic: the
        // badge leads the label in either direction.
        const QRectF circle = visual(QRectF(left, (height() - badge) / 2.0, badge, badge));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Qt::white));
        p.drawEllipse(circle);
        QFont g = font();
        g.setPixelSize(textPx(15));
        g.setBold(true);
        p.setFont(g);
        p.setPen(QColor(0x42, 0x85, 0xf4));
        p.drawText(circle, Qt::AlignCenter, QStringLiteral("G"));
        p.setFont(labelFont);
        p.setPen(skin.text);
        // The space for the label up to 12 from the far edge: at width 356 it is 230 when `left`
        // is 78 and 296 when `left` is 12. It bounds both the rectangle and the elided text, so a
        // long label ends in an ellipsis inside the button.
        const double room = width() - (left + badge) - gap - 12;
        p.drawText(visual(QRectF(left + badge + gap, 0, room, height())), Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(_label, Qt::ElideRight, int(room)));
    }

private:
    // Mirrors a rectangle across the button's width: at width 356 a badge from 78 to 102 moves to
    // 254 to 278. Positions are worked out left to right and pass through here once; a second pass
    // would mirror them back.
    QRectF visual(const QRectF& r) const
    {
        return isRightToLeft() ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r;
    }

    QString _label;
};

// The language button of the welcome screen: a translate icon and a name.
class LanguageButton : public Pressable {
public:
    explicit LanguageButton(QWidget* parent)
        : Pressable(parent)
    {
        setBorderRadius(18);
        setFixedHeight(36);
        // Maximum makes the size hint the widest the button gets, so it hugs its name.
        // updateGeometry() in setLabel() is what makes the layout ask for the new hint.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    void setLabel(const QString& label)
    {
        _label = label;
        updateGeometry();
        update();
    }
    QString label() const { return _label; }
    // The 54 has to cover what paintEvent() places around the name. A name 60 wide gives 114: left
    // to right the name may use 38 to 106, and right to left it may use 8 to 76 with the icon at
    // 82 to 102.
    QSize sizeHint() const override { return {QFontMetrics(labelFont()).horizontalAdvance(_label) + 54, 36}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The icon leads the name, on the right in Arabic.
        const bool rtl = isRightToLeft();
        paintIcon(p, Icons::translate, QRectF(rtl ? width() - 32 : 12, 0, 20, height()), 18, skin.subtext);
        p.setFont(labelFont());
        p.setPen(skin.subtext);
        p.drawText(QRectF(rtl ? 8 : 38, 0, width() - 46, height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
    }

private:
    // Shared by sizeHint() and paintEvent(). The name is drawn without eliding, so measuring it in
    // another font could leave too little room for it.
    QFont labelFont() const
    {
        QFont font = this->font();
        font.setPixelSize(textPx(14));
        return font;
    }
    QString _label;
};

// The server error box: the text in a rounded, red-tinted box.
class ErrorBox : public QWidget {
public:
    explicit ErrorBox(QWidget* parent)
        : QWidget(parent)
        , _label(makeLabel(this, 13, false, Qt::AlignLeft | Qt::AlignVCenter))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->addWidget(_label);
        _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // An empty text hides the whole box, so the same call shows an error and clears it.
    void setText(const QString& text)
    {
        _label->setText(text);
        setVisible(!text.isEmpty());
        // lighter() takes a percentage: 130 brightens the red on a dark skin, while 90, being
        // below 100, darkens it slightly on a light one.
        setTextColor(_label, errorRed(skinOf(this)).lighter(skinOf(this).dark ? 130 : 90));
    }
    QString text() const { return _label->text(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = errorRed(skin);
        fill.setAlphaF(0.14);
        QColor edge = errorRed(skin);
        edge.setAlphaF(0.45);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QLabel* _label;
};

// The tick of the chosen row, in the accent tone.
class TickMark : public QWidget {
public:
    explicit TickMark(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("tick"));
        setFixedSize(24, 24);
        // A click that lands on the tick goes to the row beneath it, which holds the tap handler.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, Icons::check, rect(), 22, skinOf(this).accentText);
    }
};

// The language picker: a sheet with rounded top corners over a scrim.
class LanguageSheet : public QWidget {
public:
    // Builds the rows once from the current locale. The ticks need no later update, because
    // picking a row closes the sheet. `closed` may be empty.
    LanguageSheet(QWidget* parent, std::function<void()> closed)
        : QWidget(parent)
        , _closed(std::move(closed))
    {
        setAttribute(Qt::WA_StyledBackground, false);
        _panel = new QWidget(this);
        // Rows keep their height; a window too small for all of them scrolls.
        auto* outer = new QVBoxLayout(_panel);
        outer->setContentsMargins(0, 0, 0, 0);
        _scroll = new QScrollArea(_panel);
        _scroll->setObjectName(QStringLiteral("languageScroll"));
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setWidgetResizable(true);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scroll->viewport()->setAutoFillBackground(false);
        // Made without a parent: setWidget() below hands it to the scroll area, which then owns
        // it. addRow() parents its rows to this widget, so it has to exist before the first call.
        _list = new QWidget;
        _list->setAutoFillBackground(false);
        auto* layout = new QVBoxLayout(_list);
        layout->setContentsMargins(12, 16, 12, 16);
        layout->setSpacing(2);
        // An empty optional stands for the system's language, so the first row is ticked exactly
        // when nothing was chosen. The other rows compare the language code alone; the remaining
        // fields of the chosen Locale play no part.
        const auto& chosen = localeNotifier().value();
        addRow(layout, strings(this).languageSystem(), !chosen, std::nullopt);
        for (const Locale& locale : AppLocalizations::supportedLocales()) {
            const QString code = locale.languageCode;
            // A language without an entry in the endonym table shows its code as its name.
            const QString name = languageEndonyms().value(code, code);
            addRow(layout, name, chosen && chosen->languageCode == code, Locale{code, {}, {}});
        }
        _scroll->setWidget(_list);
        outer->addWidget(_scroll);
        layoutPanel();
    }

    int rowCount() const { return int(_rows.size()); }

protected:
    void resizeEvent(QResizeEvent*) override { layoutPanel(); }
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
        const QRectF panel = _panel->geometry();
        QPainterPath path;
        const double r = 20;
        // Starts and ends one pixel below the panel, which sits on the sheet's lower edge, so the
        // bottom line falls outside the widget and only the top corners are round. Each quadTo()
        // uses the square corner as its control point.
        path.moveTo(panel.left(), panel.bottom() + 1);
        path.lineTo(panel.left(), panel.top() + r);
        path.quadTo(panel.topLeft(), QPointF(panel.left() + r, panel.top()));
        path.lineTo(panel.right() - r, panel.top());
        path.quadTo(panel.topRight(), QPointF(panel.right(), panel.top() + r));
        path.lineTo(panel.right(), panel.bottom() + 1);
        path.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(skin.panel);
        p.drawPath(path);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a release on the scrim dismisses the sheet, and the language stays as it was. One
        // on the panel that misses the rows leaves it open.
        if (!_panel->geometry().contains(event->position().toPoint()))
            close();
    }
    // Keeps a press on the scrim from being passed on to the parent screen.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    void addRow(QVBoxLayout* layout, const QString& name, bool ticked, std::optional<Locale> locale)
    {
        auto* row = new Pressable(_list);
        row->setObjectName(locale ? locale->languageCode : QStringLiteral("system"));
        row->setBorderRadius(10);
        row->setFixedHeight(44);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 0, 14, 0);
        // AlignAbsolute keeps the names on the left under a right-to-left interface too, where
        // plain AlignLeft would flip to the right.
        auto* label = makeLabel(row, 15, ticked, Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
        label->setWordWrap(false);
        label->setText(name);
        setTextColor(label, skinOf(this).text);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(label, 1);
        if (ticked)
            line->addWidget(new TickMark(row));
        row->setOnTap([this, locale] {
            kestu::setLocale(locale);
            close();
        });
        layout->addWidget(row);
        _rows.push_back(row);
    }
    // Sets the panel on the bottom edge, centred, at most 480 wide and leaving at least 40 of
    // scrim above it. Eleven rows need 11 * 44 + 10 * 2 + 32 = 536; in a 600 by 500 sheet the
    // panel is 480 by 460 at (60, 40), and the other 76 scroll. The outer max() keeps the height
    // from going negative in a sheet lower than 40.
    void layoutPanel()
    {
        const int width = std::min(this->width(), 480);
        const int height = std::max(0, std::min(_list->sizeHint().height(), this->height() - 40));
        _panel->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
    }
    // A row's tap handler calls this while the row, a descendant of the sheet, is still running,
    // so the deletion waits for the event loop. Hiding comes first, so the sheet is out of sight
    // by the time `_closed` runs.
    void close()
    {
        hide();
        deleteLater();
        if (_closed)
            _closed();
    }

    std::function<void()> _closed;
    QWidget* _panel;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    std::vector<Pressable*> _rows;
};

}  // namespace authui

// One screen: its widget and its named controls.
struct AuthFlow::Page {
    Screen screen;
    // Plain pointers without a destructor here: deleting a Page leaves its widget and controls
    // alone.
    QWidget* widget = nullptr;
    QVBoxLayout* layout = nullptr;
    std::map<QString, QWidget*> controls;
};

}  // namespace kestu
