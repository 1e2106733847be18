/*
 * Builds the picker for emoji, GIFs and 7TV emotes, and the bottom sheet that can hold it.
 * EmojiPicker owns the current section and category; its bars and grid hold a pointer back to it,
 * read what to draw from it and report taps to it. A picture section is a PictureTab, which runs
 * searches as coroutines, adds pages as the grid nears its end and drops answers that a newer
 * search has overtaken. Recents and the last section and category live in run(), shared by all
 * pickers, so a new picker opens where the last one was left.
 */
#include "app/emotes/emoji_picker.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QSet>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/emotes/emote_views.h"
#include "app/emotes/net_picture.h"
#include "app/l10n/app_localizations.h"
#include "app/text/emote_text.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

namespace glyphs {
constexpr Icon history{0xe889};
constexpr Icon backspace{0xe14a};
constexpr Icon search{0xe8b6};
constexpr Icon cloudOff{0xe2c1};
constexpr Icon brokenImage{0xe3ad};
}  // namespace glyphs

// --- state of the run ---

struct RunState {
    // Newest first. Besides emoji it can hold emote tokens, which the grid draws through the same
    // path.
    QStringList recents;
    bool recentsRead = false;
    EmojiSection lastSection = EmojiSection::emoji;
    // An index into emojiCategories(), with -1 standing for the recents.
    int lastCategory = -1;
};

RunState& run()
{
    static RunState state;
    return state;
}

void loadRecents()
{
    if (run().recentsRead)
        return;
    // Set before the read, so a missing list is also looked up just once and counts as empty.
    run().recentsRead = true;
    run().recents = prefs().getStringList(QString::fromLatin1(kRecentEmojiKey)).value_or(QStringList());
    if (run().recents.size() > kMaxRecentEmoji)
        run().recents = run().recents.mid(0, kMaxRecentEmoji);
}

QString sectionLabel(EmojiSection section)
{
    switch (section) {
    case EmojiSection::emoji: return appStrings().emojiTab();
    case EmojiSection::gif: return QStringLiteral("GIF");
    case EmojiSection::emote: return QStringLiteral("7TV");
    }
    return {};
}

QFont pixelFont(const QFont& base, int pixels, int weight)
{
    QFont font = base;
    font.setPixelSize(textPx(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

}  // namespace

// Built on the first call from the rows of the included table and kept for the run, so references
// to it stay valid. shownEmoji takes the front category and clamps to the last, so the table must
// hold at least one.
const std::vector<EmojiCategory>& emojiCategories()
{
    static const std::vector<EmojiCategory> categories = [] {
        struct Raw {
            const char16_t* key;
            const char16_t* glyph;
            std::vector<const char16_t*> emoji;
        };
        const std::vector<Raw> raw = {
#include "app/emotes/emoji_categories.inc"
        };
        std::vector<EmojiCategory> out;
        for (const Raw& r : raw) {
            EmojiCategory category{QString::fromUtf16(r.key), QString::fromUtf16(r.glyph), {}};
            for (const char16_t* e : r.emoji)
                category.emoji.append(QString::fromUtf16(e));
            out.push_back(std::move(category));
        }
        return out;
    }();
    return categories;
}

QStringList recentEmoji()
{
    loadRecents();
    return run().recents;
}

void rememberEmoji(const QString& text)
{
    loadRecents();
    auto& recents = run().recents;
    // Removing first keeps a repeated pick from appearing twice: with a, b, c in the list, picking
    // c gives c, a, b. The oldest entry falls off once the limit is passed.
    recents.removeAll(text);
    recents.prepend(text);
    if (recents.size() > kMaxRecentEmoji)
        recents = recents.mid(0, kMaxRecentEmoji);
    prefs().setStringList(QString::fromLatin1(kRecentEmojiKey), recents);
}

// Clears what is held in memory but not the stored list; the next loadRecents reads that again.
void resetEmojiPickerState() { run() = RunState{}; }

// --- the section bar ---

class EmojiSectionBar : public QWidget {
public:
    explicit EmojiSectionBar(EmojiPicker* picker)
        : QWidget(picker)
        , _picker(picker)
    {
        followSkin(this);
        setFixedHeight(44);
        setCursor(Qt::PointingHandCursor);
    }

    // Painting and hit testing both take their rectangles from here, so they agree. The widths are
    // measured at weight 700 although unselected labels are drawn at 500, which keeps the buttons
    // from shifting when the selection moves. With a first label 20 wide, 44 is raised to 48, and
    // the second button starts at 6 + 48 + 4 = 58. An index past the end gives an empty rectangle.
    QRectF buttonRect(int i) const
    {
        const QFontMetricsF metrics(pixelFont(font(), 13, 700));
        double x = 6;
        const auto sections = _picker->sections();
        for (int k = 0; k < sections.size(); ++k) {
            const double w = std::max(48.0, metrics.horizontalAdvance(sectionLabel(sections[k])) + 24);
            if (k == i)
                return QRectF(x, 7, w, 30);
            x += w + 4;
        }
        return {};
    }
    // Asked by both the painting and the tap handling, so the button cannot be hit while it is not
    // drawn.
    bool hasBackspace() const
    {
        return _picker->_handlers.onBackspace && _picker->section() == EmojiSection::emoji;
    }
    QRectF backspaceRect() const { return QRectF(width() - 4 - 40, 2, 40, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(0, 0, width(), 1), skin.hairline);
        const auto sections = _picker->sections();
        for (int i = 0; i < sections.size(); ++i) {
            const QRectF r = buttonRect(i);
            const bool current = sections[i] == _picker->section();
            if (current) {
                p.setPen(Qt::NoPen);
                p.setBrush(skin.inset);
                p.drawRoundedRect(r, 10, 10);
            }
            p.setFont(pixelFont(font(), 13, current ? 700 : 500));
            p.setPen(current ? skin.accentText : skin.subtext);
            p.drawText(r, Qt::AlignCenter, sectionLabel(sections[i]));
        }
        if (hasBackspace())
            paintIcon(p, glyphs::backspace, backspaceRect(), 22, skin.subtext);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QPointF at = event->position();
        const auto sections = _picker->sections();
        for (int i = 0; i < sections.size(); ++i)
            if (buttonRect(i).contains(at))
                return _picker->openSection(sections[i]);
        if (hasBackspace() && backspaceRect().contains(at))
            _picker->backspace();
    }

private:
    EmojiPicker* _picker;
};

// --- the category bar ---

class EmojiCategoryBar : public QWidget {
public:
    explicit EmojiCategoryBar(EmojiPicker* picker)
        : QWidget(picker)
        , _picker(picker)
    {
        followSkin(this);
        setFixedHeight(40);
        setCursor(Qt::PointingHandCursor);
    }

    // Buttons from the left: the recents (when any), then the categories.
    std::vector<int> buttons() const
    {
        // The values are category numbers, not positions. With recents, position 0 holds -1 and
        // position 1 holds category 0; without them, position and category are the same.
        std::vector<int> out;
        if (!run().recents.isEmpty())
            out.push_back(-1);
        for (int i = 0; i < int(emojiCategories().size()); ++i)
            out.push_back(i);
        return out;
    }
    // Grows by 40 when the first recent appears, which is why the picker calls adjustSize on this
    // bar after a pick.
    QSize sizeHint() const override { return {int(buttons().size()) * 40, 40}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int selected = _picker->selectedCategoryButton();
        const auto all = buttons();
        for (std::size_t k = 0; k < all.size(); ++k) {
            const QRectF r(double(k) * 40, 0, 40, 40);
            const bool on = all[k] == selected;
            if (on) {
                p.setPen(Qt::NoPen);
                p.setBrush(skin.inset);
                p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 10, 10);
            }
            if (all[k] == -1)
                paintIcon(p, glyphs::history, r, 20, on ? skin.accentText : skin.subtext);
            else
                paintEmojiGlyph(p, r, emojiCategories()[std::size_t(all[k])].glyph, 20, skin.text);
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const auto all = buttons();
        // Buttons are 40 wide without gaps: x = 85 is position 2, which is category 1 when the
        // recents button is there. Beyond the last button nothing happens.
        const int k = int(event->position().x() / 40);
        if (k >= 0 && k < int(all.size()))
            _picker->openCategory(all[std::size_t(k)]);
    }

private:
    EmojiPicker* _picker;
};

// --- the emoji grid ---

class EmojiGridView : public QWidget {
public:
    explicit EmojiGridView(EmojiPicker* picker)
        : QWidget(picker)
        , _picker(picker)
    {
        followSkin(this);
        setCursor(Qt::PointingHandCursor);
        setMouseTracking(true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Rounding up keeps a cell at 46 or narrower: a width of 400 gives 9 columns of about 44.4.
    // The minimum of 1 keeps the divisions by the column count valid at width 0.
    int columns(int w) const { return std::max(1, int(std::ceil(w / 46.0))); }
    bool hasHeightForWidth() const override { return true; }
    // Lets the scroll area size the grid by its content. At width 400, 20 emoji fill 3 rows of
    // 44.4, so the height is 134. When the shown list changes, updateGeometry has to be called for
    // this to be asked again.
    int heightForWidth(int w) const override
    {
        const int n = int(_picker->shownEmoji().size());
        const int cols = columns(w);
        const double cell = double(w) / cols;
        return int(std::ceil(std::ceil(double(n) / cols) * cell));
    }
    // Gives the index under a point, or -1 to the right of the last column or past the last emoji.
    // At width 400 the point (100, 50) is column 2 of row 1, index 11.
    int cellAt(QPointF at) const
    {
        const int cols = columns(width());
        const double cell = double(width()) / cols;
        const int c = int(at.x() / cell), r = int(at.y() / cell);
        const int index = r * cols + c;
        return c < cols && index < _picker->shownEmoji().size() ? index : -1;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QStringList shown = _picker->shownEmoji();
        const int cols = columns(width());
        const double cell = double(width()) / cols;
        for (int i = 0; i < shown.size(); ++i) {
            const QRectF r((i % cols) * cell, (i / cols) * cell, cell, cell);
            // Cells outside the exposed area are skipped, so an emote further down is not
            // subscribed to until it scrolls into view.
            if (!r.intersects(event->rect()))
                continue;
            if (i == _pressed) {
                p.setPen(Qt::NoPen);
                p.setBrush(skin.inset);
                p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 8, 8);
            }
            paintEmojiGlyph(p, r, shown[i], 26, skin.text);
            // An emote's picture may arrive after this paint, so the grid repaints when it
            // changes. The set of watched ids limits this to one connection per emote; otherwise
            // each repaint would add one more.
            if (const auto token = emoteTokenAt(shown[i]); token && !_watched.contains(token->id)) {
                _watched.insert(token->id);
                connect(emotePicture(token->id, 26 * 1.2), &NetPicture::changed, this, qOverload<>(&QWidget::update));
            }
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        _pressed = cellAt(event->position());
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const int index = cellAt(event->position());
        // A tap counts when press and release fall on the same cell. The index >= 0 test matters
        // because a press and a release both off the cells would compare -1 with -1.
        const bool same = index >= 0 && index == _pressed;
        _pressed = -1;
        update();
        // shownEmoji returns its list by value, and that temporary lives until pick returns, so
        // the text stays valid while rememberEmoji reorders the recents.
        if (same)
            _picker->pick(_picker->shownEmoji()[index]);
    }

private:
    EmojiPicker* _picker;
    int _pressed = -1;
    mutable QSet<QString> _watched;
};

// --- the picture grid ---

class PictureGrid : public QWidget {
public:
    explicit PictureGrid(PictureTab* tab)
        : QWidget(tab)
        , _tab(tab)
    {
        followSkin(this);
        setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    double maxCell() const { return _tab->isGif() ? 130 : 76; }
    double ratio() const { return _tab->isGif() ? 1.3 : 1.0; }
    // Takes off the margin of 4 on both sides and adds the gap of 6 to the cell limit. For GIFs at
    // width 320 this is 312 / 136, rounded up to 3 columns.
    int columns(int w) const { return std::max(1, int(std::ceil((w - 8) / (maxCell() + 6)))); }
    // Shares the width left after margins and gaps among the columns. For GIFs at width 320 a cell
    // is (312 - 12) / 3 = 100 wide and about 76.9 high, so cell 4, in column 1 of row 1, starts at
    // x = 4 + 106 = 110. Painting, hit testing and the height all build on this.
    QRectF cellRect(std::size_t i, int w) const
    {
        const int cols = columns(w);
        const double cw = (w - 8 - (cols - 1) * 6.0) / cols;
        const double ch = cw / ratio();
        return QRectF(4 + double(i % std::size_t(cols)) * (cw + 6), 4 + double(i / std::size_t(cols)) * (ch + 6), cw,
                      ch);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Needed before the subtraction below, which would wrap around for an empty list.
        if (_tab->_pics.empty())
            return 0;
        return int(std::ceil(cellRect(_tab->_pics.size() - 1, w).bottom() + 4));
    }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    int cellAt(QPointF at) const
    {
        // Testing the real rectangles makes a tap in the gap between two cells hit nothing.
        for (std::size_t i = 0; i < _tab->_pics.size(); ++i)
            if (cellRect(i, width()).contains(at))
                return int(i);
        return -1;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (std::size_t i = 0; i < _tab->_pics.size(); ++i) {
            const QRectF r = cellRect(i, width());
            if (!r.intersects(event->rect()))
                continue;
            QPainterPath clip;
            clip.addRoundedRect(r, 6, 6);
            p.save();
            p.setClipPath(clip);
            p.fillRect(r, skin.inset);
            // Reached for exposed cells only, so pictures are asked for as they scroll into view,
            // not for the whole result at once.
            NetPicture* picture = _tab->pictureOf(i);
            if (picture->state() == NetPicture::State::failed) {
                paintIcon(p, glyphs::brokenImage, r, 18, skin.subtext);
            } else if (const QImage frame = picture->frame(); !frame.isNull()) {
                // Fits the whole frame into the cell without cropping: a 200 × 100 frame in a cell
                // 100 wide and 76.9 high is drawn 100 × 50 and centred, with the inset colour
                // showing above and below.
                const QSizeF fit = QSizeF(frame.size()).scaled(r.size(), Qt::KeepAspectRatio);
                p.drawImage(QRectF(r.center() - QPointF(fit.width(), fit.height()) / 2, fit), frame);
            }
            if (int(i) == _pressed)
                p.fillRect(r, QColor(0, 0, 0, 40));
            p.restore();
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        _pressed = cellAt(event->position());
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const int index = cellAt(event->position());
        const bool same = index >= 0 && index == _pressed;
        _pressed = -1;
        update();
        if (same)
            _tab->pickAt(std::size_t(index));
    }

private:
    PictureTab* _tab;
    int _pressed = -1;
};

// --- PictureTab ---

PictureTab::PictureTab(bool gif, std::function<void(const PictureTabEntry&)> onPick, QWidget* parent)
    : QWidget(parent)
    , _gif(gif)
    , _onPick(std::move(onPick))
{
    setObjectName(gif ? QStringLiteral("GIF") : QStringLiteral("7TV"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 4);
    column->setSpacing(6);

    _search = new QLineEdit(this);
    onLanguageChange(_search, [this, gif] {
        _search->setPlaceholderText(gif ? appStrings().gifSearchHint() : appStrings().emoteSearchHint());
    });
    _search->setClearButtonEnabled(false);
    QAction* searchIcon = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    // The icon is a pixmap and the style sheet a finished string, both with the colours baked in,
    // so a change of skin has to build them again.
    onSkinChange(_search, [this, searchIcon] {
        const KestuSkin& skin = skinOf(this);
        QPixmap icon(20, 20);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        paintIcon(p, glyphs::search, QRectF(0, 0, 20, 20), 18, skin.subtext);
        p.end();
        searchIcon->setIcon(QIcon(icon));
        _search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                              "border-radius: 18px; padding: 7px 12px; %4; }")
                                   .arg(skin.inset.name(QColor::HexArgb), skin.text.name(QColor::HexArgb),
                                        skin.hairline.name(QColor::HexArgb), cssFontSize(15)));
        QPalette palette = _search->palette();
        palette.setColor(QPalette::PlaceholderText, skin.subtext);
        _search->setPalette(palette);
    });
    // Typing waits for the debounce, while Return searches at once.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) { typed(text); });
    connect(_search, &QLineEdit::returnPressed, this, [this] { submitted(); });
    column->addWidget(_search);

    auto* bodyHost = new QWidget(this);
    // Holds four pages: spinner, error, grid and "none found". refresh() is the one place that
    // chooses between them.
    _body = new QStackedLayout(bodyHost);

    _spinnerPage = new QWidget(bodyHost);
    auto* spinnerColumn = new QVBoxLayout(_spinnerPage);
    spinnerColumn->addStretch(1);
    spinnerColumn->addWidget(new Spinner(28, _spinnerPage), 0, Qt::AlignCenter);
    spinnerColumn->addStretch(1);
    _body->addWidget(_spinnerPage);

    _errorPage = new QWidget(bodyHost);
    {
        auto* errorColumn = new QVBoxLayout(_errorPage);
        errorColumn->addStretch(1);
        auto* icon = new QLabel(_errorPage);
        onSkinChange(icon, [this, icon] {
            QPixmap cloud(32, 32);
            cloud.fill(Qt::transparent);
            QPainter p(&cloud);
            paintIcon(p, glyphs::cloudOff, QRectF(0, 0, 32, 32), 28, skinOf(this).subtext);
            p.end();
            icon->setPixmap(cloud);
        });
        errorColumn->addWidget(icon, 0, Qt::AlignCenter);
        auto* headline = new QLabel(_errorPage);
        onLanguageChange(headline, [headline, gif] {
            headline->setText(gif ? appStrings().gifUnavailable() : appStrings().emoteUnavailable());
        });
        followSkinStyle(headline, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1; %2; font-weight: 600;")
                                    .arg(skin.text.name(QColor::HexArgb), cssFontSize(15));
        });
        errorColumn->addWidget(headline, 0, Qt::AlignCenter);
        _errorText = new QLabel(_errorPage);
        _errorText->setWordWrap(true);
        _errorText->setAlignment(Qt::AlignCenter);
        followSkinStyle(_errorText, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1; %2;").arg(skin.subtext.name(QColor::HexArgb), cssFontSize(12));
        });
        errorColumn->addWidget(_errorText);
        auto* retryButton = new LabelButton(appStrings().commonRetry(), 14, 600, QSize(64, 36), 12, _errorPage);
        retryButton->setObjectName(QStringLiteral("pictureRetry"));
        onLanguageChange(retryButton, [retryButton] { retryButton->setLabel(appStrings().commonRetry()); });
        onSkinChange(retryButton, [this, retryButton] { retryButton->setColor(skinOf(this).accentText); });
        retryButton->setOnTap([this] { retry(); });
        errorColumn->addWidget(retryButton, 0, Qt::AlignCenter);
        errorColumn->addStretch(1);
    }
    _body->addWidget(_errorPage);

    _scroll = new QScrollArea(bodyHost);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _grid = new PictureGrid(this);
    _scroll->setWidget(_grid);
    _grid->setAutoFillBackground(false);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
    // The range changes without any scrolling when the grid grows or the panel is resized, and the
    // end may then be near enough to want another page.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { onScroll(); });
    _body->addWidget(_scroll);

    auto* none = new QLabel(bodyHost);
    _nonePage = none;
    none->setAlignment(Qt::AlignCenter);
    onLanguageChange(none, [none, gif] { none->setText(gif ? appStrings().gifNoneFound() : appStrings().emoteNoneFound()); });
    followSkinStyle(_nonePage, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; %2;").arg(skin.subtext.name(QColor::HexArgb), cssFontSize(14));
    });
    _body->addWidget(_nonePage);
    column->addWidget(bodyHost, 1);

    _attributionLabel = new QLabel(this);
    _attributionLabel->setAlignment(Qt::AlignCenter);
    followSkinStyle(_attributionLabel, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; %2; letter-spacing: 0.5px;").arg(skin.subtext.name(QColor::HexArgb), cssFontSize(11));
    });
    column->addWidget(_attributionLabel);

    refresh();
    load(QString());
}

// The pending callback holds a bare pointer to this tab, so it must not run after this point.
PictureTab::~PictureTab() { _debounce.stop(); }

// Called on each paint of a cell. The unique connection makes the repeated connect harmless; it
// needs a member function as its target, as Qt does not support it for lambdas. Once an entry is
// on its fallback, both address and headers come from there.
NetPicture* PictureTab::pictureOf(std::size_t index) const
{
    const PictureTabEntry& entry = _pics.at(index);
    NetPicture* picture = entry.onFallback ? netPictures().get(entry.fallback, gifAuthHeaders(entry.fallback))
                                           : netPictures().get(entry.url, entry.headers);
    connect(picture, &NetPicture::changed, this, &PictureTab::cellChanged, Qt::UniqueConnection);
    return picture;
}

void PictureTab::cellChanged()
{
    // A cell whose picture failed tries its fallback once, after this frame.
    bool switched = false;
    for (auto& entry : _pics) {
        // An entry with no different address to turn to is left alone. One already switched is
        // passed over too, so a failing fallback ends as the broken picture icon instead of a
        // loop.
        if (entry.onFallback || entry.fallback.isEmpty() || entry.fallback == entry.url)
            continue;
        // The signal does not say which picture changed, so all entries are looked at, including
        // those the picture store does not hold.
        NetPicture* picture = netPictures().find(entry.url);
        if (picture && picture->state() == NetPicture::State::failed) {
            entry.onFallback = true;
            switched = true;
        }
    }
    if (switched) {
        QPointer<PictureTab> self(this);
        detail::post([self] {
            if (self)
                self->_grid->update();
        });
    }
    _grid->update();
}

// Brings the page, attribution and grid size in line with the fields, and has to follow any change
// to them. Loading comes before an error, and an error before results: a new search hides the old
// pictures behind the spinner though they are still in _pics.
void PictureTab::refresh()
{
    if (_loading)
        _body->setCurrentWidget(_spinnerPage);
    else if (_error) {
        _errorText->setText(*_error);
        _body->setCurrentWidget(_errorPage);
    } else if (!_pics.empty())
        _body->setCurrentWidget(_scroll);
    else
        _body->setCurrentWidget(_nonePage);
    _attributionLabel->setText(_attribution);
    _attributionLabel->setVisible(!_attribution.isEmpty() && !_error);
    // The grid's height depends on the number of pictures, so its size has to be worked out again
    // after _pics changes.
    _grid->updateGeometry();
    _grid->adjustSize();
    _grid->update();
}

void PictureTab::typed(const QString& text)
{
    // Each keystroke restarts the wait, so the search runs for the text that stood still for
    // kPictureSearchDebounceMs.
    _debounce.stop();
    _debounce.start(kPictureSearchDebounceMs, [this, text] { load(text); });
}

void PictureTab::submitted()
{
    // Without this the pending debounce would run the same search a second time.
    _debounce.stop();
    load(_search->text());
}

void PictureTab::retry() { load(_search->text()); }

void PictureTab::load(const QString& query)
{
    // A new number makes every search still under way stale; they are not cancelled, but their
    // answers are dropped. If "ca" runs as 2 and "cat" as 3, a late answer to 2 changes nothing.
    const std::uint64_t generation = ++_generation;
    _loading = true;
    _error.reset();
    refresh();
    runLogged(runLoad(query, generation), QStringLiteral("picture search"));
}

// The query is taken by value because the coroutine goes on after load() has returned and its
// reference may be gone. The known failures end as a text for the error page.
QCoro::Task<void> PictureTab::runLoad(QString query, std::uint64_t generation)
{
    QPointer<PictureTab> self(this);
    std::optional<Fetched> fetched;
    std::optional<QString> failure;
    try {
        auto fetching = fetch(query, 1);
        fetched = co_await fetching;
    } catch (const EmoteUnavailable& e) {
        failure = e.reason();
    } catch (const GifsUnavailable& e) {
        failure = e.reason();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The tab may have been deleted during the wait, so self is tested before a member is read.
    if (!self || _generation != generation)
        co_return;
    _loading = false;
    if (fetched) {
        _pics = std::move(fetched->pics);
        // Recorded with the results it belongs to, so further pages continue the search that is
        // shown and not a text still being typed.
        _query = query;
        _page = 1;
        _more = fetched->more;
        _scroll->verticalScrollBar()->setValue(0);
        refresh();
        topUp();
    } else {
        _error = failure;
        refresh();
    }
}

void PictureTab::loadMore()
{
    // Set before the request starts, so that the scroll signals arriving meanwhile do not ask for
    // the same page again.
    _loadingMore = true;
    runLogged(runLoadMore(_generation), QStringLiteral("picture search, further page"));
}

QCoro::Task<void> PictureTab::runLoadMore(std::uint64_t generation)
{
    QPointer<PictureTab> self(this);
    std::optional<Fetched> fetched;
    try {
        auto fetching = fetch(_query, _page + 1);
        fetched = co_await fetching;
    } catch (const std::exception&) {
        // A further page that fails leaves the grid as it is.
    }
    if (!self)
        co_return;
    // The page belongs to a search that has been replaced. The flag still has to be cleared, or
    // the new search could not load further pages.
    if (_generation != generation) {
        _loadingMore = false;
        co_return;
    }
    // Pictures already in the grid are left out by address, so an overlap between two pages does
    // not show them twice. The page number advances only when a page has arrived.
    if (fetched) {
        QSet<QString> shown;
        for (const auto& pic : _pics)
            shown.insert(pic.url);
        for (auto& pic : fetched->pics)
            if (!shown.contains(pic.url))
                _pics.push_back(std::move(pic));
        ++_page;
        _more = fetched->more;
        refresh();
    }
    _loadingMore = false;
    topUp();
}

// Looks again, in a posted call, whether the grid reaches far enough. With runLoadMore this forms
// a chain that adds pages to a tall panel until there is enough to scroll or the results end,
// without the user moving anything. A hidden tab does not go on loading.
void PictureTab::topUp()
{
    QPointer<PictureTab> self(this);
    detail::post([self] {
        if (self && self->isVisible())
            self->onScroll();
    });
}

void PictureTab::onScroll()
{
    // Further pages belong to a settled grid: not during a search, not while a page is on its way,
    // and not behind the error or empty page.
    if (_loading || _loadingMore || !_more || _body->currentWidget() != _scroll)
        return;
    const QScrollBar* bar = _scroll->verticalScrollBar();
    // The pixels left below the visible part. With a viewport 300 high, the next page is asked for
    // when fewer than 600 remain; a grid too short to scroll has 0 and qualifies at once.
    const int rest = std::max(0, bar->maximum() - bar->value());
    if (rest < 2 * _scroll->viewport()->height())
        loadMore();
}

QCoro::Task<PictureTab::Fetched> PictureTab::fetch(QString query, int page)
{
    Fetched out;
    if (_gif) {
        auto searching = searchGifs(query, page);
        const GifResults results = co_await searching;
        _attribution = results.attribution;
        for (const Gif& gif : results.gifs)
            out.pics.push_back({gif.preview, gif, gifAuthHeaders(gif.preview), gif.proxyPreview, false});
        // A full page is taken as a sign that more follow. When the last page happens to be full,
        // one more request is made.
        out.more = results.gifs.size() >= kGifPageSize;
    } else {
        auto searching = searchEmotePage(query, page);
        const EmotePage results = co_await searching;
        // Emotes carry no fallback address, so cellChanged passes over them when their picture
        // fails.
        for (const Emote& emote : results.emotes)
            out.pics.push_back({emote.url, emote, emoteAuthHeadersFor(emote.url), QString(), false});
        out.more = results.more;
    }
    co_return out;
}

void PictureTab::pickAt(std::size_t index)
{
    if (index < _pics.size() && _onPick)
        _onPick(_pics[index]);
}

// --- EmojiPicker ---

EmojiPicker::EmojiPicker(EmojiPickerHandlers handlers, QWidget* parent)
    : QWidget(parent)
    , _handlers(std::move(handlers))
{
    setObjectName(QStringLiteral("emojiPicker"));
    loadRecents();
    const auto offered = sections();
    // The last section may be GIFs while this picker has no handler for them. It then opens on
    // emoji, but the remembered section stays, so a later picker that offers GIFs returns to it.
    _section = offered.contains(run().lastSection) ? run().lastSection : EmojiSection::emoji;
    _category = run().lastCategory;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _content = new QWidget(this);
    auto* contentColumn = new QVBoxLayout(_content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_content, 1);
    _sectionBar = new EmojiSectionBar(this);
    column->addWidget(_sectionBar);

    _emojiPage = new QWidget(_content);
    auto* emojiColumn = new QVBoxLayout(_emojiPage);
    emojiColumn->setContentsMargins(6, 4, 6, 0);
    emojiColumn->setSpacing(4);
    auto* categoryScroll = new QScrollArea(_emojiPage);
    categoryScroll->setFrameShape(QFrame::NoFrame);
    categoryScroll->setFixedHeight(40);
    categoryScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    categoryScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    categoryScroll->viewport()->setAutoFillBackground(false);
    _categoryBar = new EmojiCategoryBar(this);
    // This scroll area does not resize its widget, so the bar keeps its own width and needs
    // adjustSize whenever its buttons change.
    categoryScroll->setWidget(_categoryBar);
    _categoryBar->setAutoFillBackground(false);
    emojiColumn->addWidget(categoryScroll);
    auto* gridScroll = new QScrollArea(_emojiPage);
    gridScroll->setFrameShape(QFrame::NoFrame);
    gridScroll->setWidgetResizable(true);
    gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridScroll->viewport()->setAutoFillBackground(false);
    _emojiGrid = new EmojiGridView(this);
    _emojiGrid->setAutoFillBackground(false);
    gridScroll->setWidget(_emojiGrid);
    emojiColumn->addWidget(gridScroll, 1);
    contentColumn->addWidget(_emojiPage);

    rebuildSection();
}

EmojiPicker::~EmojiPicker() = default;

QList<EmojiSection> EmojiPicker::sections() const
{
    QList<EmojiSection> out{EmojiSection::emoji};
    // GIFs are offered only to a caller that can take them; the emote section is there regardless,
    // and a tap in it does nothing without onEmote.
    if (_handlers.onGif)
        out.append(EmojiSection::gif);
    out.append(EmojiSection::emote);
    return out;
}

// The list the grid shows, as a copy. For -1 it is the recents, or the first category while there
// are none; other values are clamped, so a number past the end shows the last category.
QStringList EmojiPicker::shownEmoji() const
{
    const auto& categories = emojiCategories();
    if (_category == -1)
        return run().recents.isEmpty() ? categories.front().emoji : run().recents;
    return categories[std::size_t(std::clamp(_category, 0, int(categories.size()) - 1))].emoji;
}

int EmojiPicker::selectedCategoryButton() const
{
    // Without recents there is no button for -1, so the first category is marked, matching what
    // shownEmoji returns then.
    if (_category == -1)
        return run().recents.isEmpty() ? 0 : -1;
    return _category;
}

void EmojiPicker::openSection(EmojiSection section)
{
    _section = section;
    run().lastSection = section;
    rebuildSection();
}

void EmojiPicker::openCategory(int index)
{
    _category = index;
    run().lastCategory = index;
    _categoryBar->update();
    // Another category has another number of rows, so the scroll area must ask for the height
    // again before the repaint is of use.
    _emojiGrid->updateGeometry();
    _emojiGrid->update();
}

void EmojiPicker::pick(const QString& text)
{
    // Without recents the first category stands in for them: the pick that
    // makes the first recent must not swap the grid under the pointer.
    if (_category == -1 && run().recents.isEmpty())
        _category = 0;
    // The handler runs before the recents change. When the recents are shown, the picked emoji
    // then moves to the front of the grid. The switch to category 0 above is not written to run(),
    // so the next picker opens on the recents.
    if (_handlers.onPick)
        _handlers.onPick(text);
    rememberEmoji(text);
    _categoryBar->adjustSize();
    _categoryBar->update();
    _emojiGrid->updateGeometry();
    _emojiGrid->update();
}

void EmojiPicker::backspace()
{
    if (_handlers.onBackspace)
        _handlers.onBackspace();
}

// Leaves the emoji page in place and just hides it, whereas the picture tab is thrown away and
// built anew, with an empty search. That also happens when the open picture section is tapped
// again.
void EmojiPicker::rebuildSection()
{
    // A picture section always starts afresh.
    if (_tab)
        _tab->deleteLater();
    // The old tab is still alive until its deferred deletion, so the pointer is cleared here to
    // keep it from being used or deleted again.
    _tab.clear();
    _emojiPage->setVisible(_section == EmojiSection::emoji);
    if (_section != EmojiSection::emoji) {
        const bool gif = _section == EmojiSection::gif;
        // The entry holds either a Gif or an Emote, and get_if picks the handler that fits; a
        // missing handler makes the tap do nothing.
        _tab = new PictureTab(
            gif,
            [this](const PictureTabEntry& entry) {
                if (const Gif* g = std::get_if<Gif>(&entry.item); g && _handlers.onGif)
                    _handlers.onGif(*g);
                else if (const Emote* e = std::get_if<Emote>(&entry.item); e && _handlers.onEmote)
                    _handlers.onEmote(*e);
            },
            _content);
        _content->layout()->addWidget(_tab);
    }
    _categoryBar->adjustSize();
    _sectionBar->update();
}

// --- the sheet ---

namespace {

// A child laid over the whole window: it paints the scrim and the card's background, and the
// picker sits in the card at the bottom. It closes on Escape or on a press outside the card, and
// closing deletes it.
class EmojiSheet : public QWidget {
public:
    EmojiSheet(QWidget* window, EmojiPickerHandlers handlers, double heightShare, bool handle)
        : QWidget(window)
        , _share(heightShare)
        , _handle(handle)
    {
        setObjectName(QStringLiteral("emojiSheet"));
        setAttribute(Qt::WA_DeleteOnClose);
        setGeometry(window->rect());
        // A child does not follow its parent's size by itself, so the sheet watches the window for
        // resizes. The filter passes the events on.
        window->installEventFilter(this);
        _card = new QWidget(this);
        auto* column = new QVBoxLayout(_card);
        column->setContentsMargins(0, handle ? 18 : 10, 0, 0);
        _picker = new EmojiPicker(std::move(handlers), _card);
        column->addWidget(_picker);
        place();
        setFocusPolicy(Qt::StrongFocus);
        show();
        raise();
        setFocus(Qt::PopupFocusReason);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            place();
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), skin.scrim.isValid() ? skin.scrim : QColor(0, 0, 0, 110));
        QPainterPath card;
        const QRectF r = QRectF(_card->geometry());
        // The shape reaches 22 below the window's edge, which hides the lower rounded corners and
        // leaves the card flush with the bottom.
        card.addRoundedRect(r.adjusted(0, 0, 0, 22), 22, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.surface);
        p.drawPath(card);
        if (_handle) {
            p.setBrush(skin.hairline);
            p.drawRoundedRect(QRectF(r.center().x() - 18, r.top() + 7, 36, 4), 2, 2);
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Presses inside the card that no child accepts also end up here, and must not close the
        // sheet.
        if (!_card->geometry().contains(event->position().toPoint()))
            close();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            close();
        else
            QWidget::keyPressEvent(event);
    }

private:
    // Puts the card at the bottom centre, at most 720 wide and at least 200 high. In an 800 × 600
    // window with a share of 0.45 it is 720 × 270 at (40, 330); in one 300 high, 135 is raised to
    // 200.
    void place()
    {
        const int h = std::max(200, int(height() * _share));
        const int w = std::min(width(), 720);
        _card->setGeometry((width() - w) / 2, height() - h, w, h);
    }
    QWidget* _card = nullptr;
    EmojiPicker* _picker = nullptr;
    double _share;
    bool _handle;
};

}  // namespace

QWidget* showPickerSheet(QWidget* context, EmojiPickerHandlers handlers, double heightShare, bool handle)
{
    // The sheet covers the top-level window of the context, whichever widget inside it was given.
    // Without a context nothing is opened and the result is null.
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    // The window owns the sheet, which deletes itself on closing, so a caller that keeps the
    // pointer must expect it to go away.
    return new EmojiSheet(window, std::move(handlers), heightShare, handle);
}

QWidget* showEmojiSheet(QWidget* context, std::function<void(const QString&)> onPick)
{
    EmojiPickerHandlers handlers;
    handlers.onPick = onPick;
    // Hands an emote on as its text token, so the caller deals with plain text in both cases. It
    // is remembered here because the picker does that by itself only for picks from the emoji
    // grid. With onGif and onBackspace unset, this sheet has neither a GIF section nor a backspace
    // button.
    handlers.onEmote = [onPick](const Emote& emote) {
        const QString token = emoteTokenOf(emote);
        rememberEmoji(token);
        if (onPick)
            onPick(token);
    };
    return showPickerSheet(context, std::move(handlers), 0.45, false);
}

}  // namespace kestu
