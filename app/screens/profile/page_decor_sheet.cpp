/*
 * Runs the sheet where a person decorates their profile page. showPageDecorSheet opens it and
 * waits for an answer; save() stores the choices and leaves the result for that caller. The
 * choices live in members, and build() makes the widget tree from them; a choice changes a member
 * and calls rebuildKeepingStatus(), while refresh() updates texts and the header in place. The
 * status text lives in its input field, so rebuilding carries it over. _busy marks an upload and
 * _saving a save; the coroutines set them before suspending and clear them on resuming if the
 * sheet still exists.
 */
#include "app/screens/profile/page_decor_sheet.h"

#include <algorithm>
#include <array>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/audio_tags.h"
#include "app/media/media.h"
#include "app/media_views/attachment_view.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/screens/entity/entity_page.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/spaces/space_text.h"
#include "app/text/input_filter.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/themes/avatar_frame.h"
#include "app/themes/page_decor/decor_views.h"
#include "app/themes/theme_backgrounds.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

namespace {

// The words are stored values, label keys and parts of object names at once, so renaming one here
// breaks the match with saved decorations and with the label functions below. The order is the
// order on the sheet.
const std::array<const char*, 7> kDecorFrames{"", "aurora", "fire", "gold", "neon", "leaves", "smoke"};
const std::array<const char*, 6> kDecorCovers{"aurora", "sunset", "ocean", "night", "neon", "sakura"};
const std::array<const char*, 5> kDecorOrnaments{"branches", "smoke", "sparks", "snow", "hearts"};
const std::array<const char*, 5> kDecorNames{"gold", "rainbow", "fire", "ice", "neon"};
const std::array<const char*, 3> kDecorButtons{"glow", "shine", "rim"};
const std::array<const char*, 6> kDecorBackgrounds{"stars", "waves", "bokeh", "grid", "dusk", "paper"};

QColor decorSheetSubtext(const KestuSkin& skin) { return skin.subtext; }
QColor decorSheetText(const KestuSkin& skin) { return skin.text; }

AvatarFrame decorFrameOf(const QString& word)
{
    User framed;
    framed.set_frame(word.toStdString());
    return avatarFrameOf(framed);
}

// Children laid out in rows that wrap, centred or from the left.
class DecorWrap : public QWidget {
public:
    // The height depends on how many rows the width needs, so the policy has to announce
    // height-for-width or a parent layout would use the fixed hint.
    DecorWrap(int spacing, bool centred)
        : _spacing(spacing)
        , _centred(centred)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Takes ownership through the parent. The child gets its position at the next resizeEvent;
    // here the layout above is only told that the height may have changed.
    void add(QWidget* child)
    {
        child->setParent(this);
        _items.push_back(child);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }
    // A change of direction comes without a resize, so the rows have to be mirrored here.
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            place(width(), true);
        QWidget::changeEvent(event);
    }

private:
    // Fills rows greedily and is used both to measure (move false) and to position. Seven tiles 84
    // wide with spacing 12 in a width of 320: three take 276 and a fourth would need 372, so the
    // rows hold 3, 3 and 1, and a full row starts at (320 - 276) / 2 = 22 when centred. No
    // children give height 0.
    int place(int width, bool move) const
    {
        int y = 0;
        std::size_t start = 0;
        while (start < _items.size()) {
            int used = 0;
            int rowHeight = 0;
            std::size_t end = start;
            while (end < _items.size()) {
                const QSize hint = _items[end]->sizeHint();
                const int next = used + (end > start ? _spacing : 0) + hint.width();
                // The first child of a row is taken even when wider than the width; without that,
                // end would stay at start and the outer loop would never finish.
                if (end > start && next > width)
                    break;
                used = next;
                rowHeight = std::max(rowHeight, hint.height());
                ++end;
            }
            int x = _centred ? std::max(0, (width - used) / 2) : 0;
            for (std::size_t i = start; i < end; ++i) {
                const QSize hint = _items[i]->sizeHint();
                if (move) {
                    const int w = std::min(hint.width(), width);
                    // Right to left, each row runs from the right edge.
                    const int left = layoutDirection() == Qt::RightToLeft ? width - x - w : x;
                    _items[i]->setGeometry(left, y, w, hint.height());
                }
                x += hint.width() + _spacing;
            }
            y += rowHeight + (end < _items.size() ? _spacing : 0);
            start = end;
        }
        return y;
    }

    int _spacing;
    bool _centred;
    std::vector<QWidget*> _items;
};

// An avatar with its frame painted over it, resting with the frame's clock.
class DecorFramedAvatar : public QWidget {
public:
    // The widget is larger than the avatar by avatarFrameReach on each side, leaving the frame
    // room to draw outside the picture. The overlay is created after the avatar and so stacks
    // above it, and it must exist before the clock, which is attached to it and drives its
    // repaints.
    DecorFramedAvatar(const QString& frame, const QString& name, std::uint64_t avatarId, double size)
        : _frame(decorFrameOf(frame))
        , _size(size)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const int side = int(size + 2 * avatarFrameReach);
        setFixedSize(side, side);
        auto* avatar = new GlossyAvatar(name, size, avatarId, false, {}, this);
        avatar->setGeometry(int(avatarFrameReach), int(avatarFrameReach), int(size), int(size));
        _overlay = new Overlay(this);
        _overlay->setGeometry(rect());
        _clock = new AvatarFrameClock(_overlay);
        _clock->setSize(size);
        _clock->setFrame(_frame);
        connect(_clock, &AvatarFrameClock::ticked, _overlay, qOverload<>(&QWidget::update));
    }
    const AvatarFrameClock& clock() const { return *_clock; }

private:
    class Overlay : public QWidget {
    public:
        explicit Overlay(DecorFramedAvatar* owner)
            : QWidget(owner)
            , _owner(owner)
        {
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            paintAvatarFrame(p, _owner->_frame, QRectF(rect()).center(), _owner->_size, _owner->_clock->value());
        }

    private:
        DecorFramedAvatar* _owner;
    };

    AvatarFrame _frame;
    double _size;
    Overlay* _overlay = nullptr;
    AvatarFrameClock* _clock = nullptr;
};

// One frame tile: the framed avatar and the frame's name.
class DecorFrameTile : public Pressable {
public:
    DecorFrameTile(const QString& frame, const QString& name, std::uint64_t avatarId, bool selected)
        : _selected(selected)
    {
        setObjectName(QStringLiteral("decor frame ") + (frame.isEmpty() ? QStringLiteral("none") : frame));
        setBorderRadius(14);
        auto* column = new QVBoxLayout(this);
        // The framed avatar brings avatarFrameReach of empty room above and below, so that much is
        // taken off both gaps and the picture itself keeps 10 to the tile's top edge and to the
        // label.
        column->setContentsMargins(4, 10 - int(avatarFrameReach), 4, 10);
        column->setSpacing(0);
        column->addWidget(new DecorFramedAvatar(frame, name, avatarId, 44), 0, Qt::AlignHCenter);
        column->addSpacing(10 - int(avatarFrameReach));
        auto* label = new SpaceText(frameLabel(frame), 12, QFont::DemiBold, decorSheetText, 1, Qt::AlignHCenter);
        column->addWidget(label);
        followSkin(this);
    }
    bool isSelected() const { return _selected; }
    // A fixed width keeps the tiles in even columns whatever the label's length; the height comes
    // from the layout.
    QSize sizeHint() const override { return {84, QWidget::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = skin.panel;
        if (_selected) {
            fill = skin.accent;
            fill.setAlphaF(0.2f);
        }
        p.setBrush(fill);
        p.setPen(_selected ? QPen(skin.accent, 2) : Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
        Pressable::paintEvent(event);
    }

private:
    bool _selected;
};

// One choice of an option group.
class DecorChip : public Pressable {
public:
    DecorChip(const QString& label, bool selected)
        : _label(label)
        , _selected(selected)
    {
        setBorderRadius(16);
        followSkin(this);
    }
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override
    {
        // The text width is cut to a whole number, so the 2 on top of the padding makes up for the
        // lost fraction: 40.7 gives 40 + 24 + 2 = 66.
        return {int(QFontMetricsF(chipFont()).horizontalAdvance(_label)) + 24 + 2, int(QFontMetricsF(chipFont()).height()) + 14};
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = skin.panel;
        if (_selected) {
            fill = skin.accent;
            fill.setAlphaF(0.25f);
        }
        p.setBrush(fill);
        p.setPen(_selected ? QPen(skin.accent, 1.5) : Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 16, 16);
        p.setFont(chipFont());
        p.setPen(skin.text);
        p.drawText(rect(), Qt::AlignCenter, _label);
        Pressable::paintEvent(event);
    }

private:
    QFont chipFont() const
    {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::DemiBold);
        return f;
    }

    QString _label;
    bool _selected;
};

// A line of text that runs an action, in the accent or the text colour.
class DecorLink : public Pressable {
public:
    // `spinner`: stands in the icon's place while an upload runs.
    DecorLink(const QString& text, Icon icon, Spinner* spinner = nullptr, QWidget* parent = nullptr)
        : Pressable(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 6, 10, 6);
        row->setSpacing(8);
        if (spinner) {
            // The link becomes the spinner's parent and would delete it along with itself;
            // rebuildKeepingStatus() therefore detaches a spinner still in use before it deletes
            // the old widgets.
            spinner->setParent(this);
            row->addWidget(spinner);
        } else {
            row->addWidget(new SpaceIcon(icon, 18, 20, [](const KestuSkin& skin) { return skin.accent; }));
        }
        row->addWidget(new SpaceText(text, 14, QFont::DemiBold, [](const KestuSkin& skin) { return skin.accent; }));
        row->addStretch(1);
        setBorderRadius(8);
    }
};

// The preview's ground: the cover across its top, the rest in its layout.
class DecorPreview : public QWidget {
public:
    // Null when no cover is chosen. The cover is outside the layout, so that the identity can
    // overlap it, and is given its place by resizeEvent.
    PageCover* cover = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (cover)
            cover->setGeometry(0, 0, width(), 110);
    }
};

// The buttons' preview: a primary button's box holding its label.
class DecorFollowBox : public QWidget {
public:
    DecorFollowBox() { followSkin(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(skinOf(this).primaryButton());
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

SpaceText* decorCaption(const QString& text)
{
    return new SpaceText(text, 12, QFont::Bold, decorSheetSubtext);
}

QString decorLabelFrom(const QString& word, const std::initializer_list<std::pair<const char*, QString>>& labels)
{
    for (const auto& [value, label] : labels)
        if (word == QLatin1String(value))
            return label;
    return word;
}

}  // namespace

// --- labels ---

QString frameLabel(const QString& frame)
{
    const AppLocalizations& s = appStrings();
    const QString label = decorLabelFrom(frame, {{"aurora", s.frameAurora()},
                                                 {"fire", s.frameFire()},
                                                 {"gold", s.frameGold()},
                                                 {"neon", s.frameNeon()},
                                                 {"leaves", s.frameLeaves()},
                                                 {"smoke", s.frameSmoke()}});
    // Getting the word itself back means no label matched, and such a frame is shown as none.
    return label == frame ? s.frameNone() : label;
}

QString coverLabel(const QString& cover)
{
    const AppLocalizations& s = appStrings();
    return decorLabelFrom(cover, {{"aurora", s.frameAurora()},
                                  {"sunset", s.decorSunset()},
                                  {"ocean", s.decorOcean()},
                                  {"night", s.decorNight()},
                                  {"neon", s.frameNeon()},
                                  {"sakura", s.decorSakura()}});
}

QString ornamentLabel(const QString& ornament)
{
    const AppLocalizations& s = appStrings();
    return decorLabelFrom(ornament, {{"branches", s.decorBranches()},
                                     {"smoke", s.frameSmoke()},
                                     {"sparks", s.decorSparks()},
                                     {"snow", s.decorSnow()},
                                     {"hearts", s.decorHearts()}});
}

QString nameStyleLabel(const QString& style)
{
    const AppLocalizations& s = appStrings();
    return decorLabelFrom(style, {{"gold", s.frameGold()},
                                  {"rainbow", s.decorRainbow()},
                                  {"fire", s.frameFire()},
                                  {"ice", s.decorIce()},
                                  {"neon", s.frameNeon()}});
}

QString buttonStyleLabel(const QString& buttons)
{
    const AppLocalizations& s = appStrings();
    return decorLabelFrom(buttons, {{"glow", s.decorGlow()}, {"shine", s.decorShine()}, {"rim", s.decorRim()}});
}

QString backgroundLabel(const QString& background)
{
    const AppLocalizations& s = appStrings();
    return decorLabelFrom(background, {{"stars", s.decorStars()},
                                       {"waves", s.decorWaves()},
                                       {"bokeh", s.decorBokeh()},
                                       {"grid", s.decorGrid()},
                                       {"dusk", s.decorDusk()},
                                       {"paper", s.decorPaper()}});
}

ProfilePalette paletteOfSkin(const KestuSkin& skin)
{
    ProfilePalette palette;
    // rgba() packs a colour as 0xAARRGGBB, alpha included: opaque red becomes 0xFFFF0000.
    palette.set_background(skin.main.rgba());
    palette.set_accent(skin.accent.rgba());
    palette.set_text(skin.text.rgba());
    palette.set_subtext(skin.subtext.rgba());
    return palette;
}

// Accepts exactly three parts, att, an id and a second number: "att:42:1000" gives 42. "att:42",
// "att:+42:1000" and a number too large for 64 bits give none.
std::optional<std::uint64_t> wallpaperIdOfRef(const QString& ref)
{
    const QStringList parts = ref.split(QLatin1Char(':'));
    if (parts.size() != 3 || parts[0] != QLatin1String("att"))
        return std::nullopt;
    bool idOk = false;
    bool sizeOk = false;
    const std::uint64_t id = parts[1].toULongLong(&idOk);
    parts[2].toULongLong(&sizeOk);
    // Digits only: no sign, blanks or a number written any other way.
    const auto digits = [](const QString& text) {
        // toULongLong alone would accept a leading plus or surrounding blanks, and isDigit alone
        // also accepts digits of other scripts, hence the bound of 128.
        return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    };
    // 0 is refused because the sheet uses it for having no wallpaper.
    if (!idOk || !sizeOk || !digits(parts[1]) || !digits(parts[2]) || id == 0)
        return std::nullopt;
    return id;
}

// --- the sheet ---

PageDecorSheet::PageDecorSheet(QWidget* window, Profile profile, ProfilePalette palette)
    : WindowModal(window, Look{.atBottom = true, .maxWidth = 560, .radius = 22}, 0)
    , _profile(std::move(profile))
    , _palette(std::move(palette))
{
    setObjectName(QStringLiteral("page decor sheet"));
    _frame = QString::fromStdString(_profile.frame());
    _decor = PageDecor::parse(_profile.decor());
    // A song with id 0 counts as no song, just as wallpaper 0 means none.
    if (_profile.has_status_song() && _profile.status_song().id() != 0)
        _song = _profile.status_song();
    _wallpaper = _profile.has_wallpaper() ? _profile.wallpaper().id() : 0;
    // build() reads the members set above, so it comes after them, and it creates the field the
    // status text goes into, so that text comes after it. The language listener is registered once
    // here, not in build(), which would add one more with each rebuild.
    build();
    if (_status)
        _status->setText(QString::fromStdString(_profile.status_line()).left(pageStatusLimit));
    onLanguageChange(this, [this] { rebuildKeepingStatus(); });
    open();
}

QString PageDecorSheet::status() const { return _status ? _status->text() : QString(); }

// Makes the widgets anew from _frame, _decor, _song, _wallpaper, _busy and _saving. It puts a
// layout on card(), so the card must have none yet: rebuildKeepingStatus() clears it first. The
// status field comes out empty and the caller has to fill it. Selected states and tap handlers are
// fixed here, which is why a choice needs a rebuild rather than a refresh.
void PageDecorSheet::build()
{
    const AppLocalizations& s = appStrings();
    const QString title = QString::fromStdString(_profile.title());
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(12);

    // The preview: cover, ornament around the framed avatar and the name.
    auto* preview = new DecorPreview;
    _preview = preview;
    _preview->setObjectName(QStringLiteral("decor preview"));
    _preview->setFixedHeight(236);
    {
        auto* stack = new QVBoxLayout(_preview);
        // The identity starts 54 down while the cover is 110 high, so the avatar overlaps the
        // cover's lower part; the cover is kept lowest so that it stays behind.
        stack->setContentsMargins(0, 54, 0, 0);
        stack->setSpacing(0);
        if (_decor.coverKind() != ProfileCover::none) {
            preview->cover = new PageCover({.cover = _decor.coverKind(), .height = 110.0, .radius = 18}, _preview);
            preview->cover->setObjectName(QStringLiteral("decor preview cover"));
            preview->cover->lower();
        }
        auto* identity = new QWidget;
        auto* inner = new QVBoxLayout(identity);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(0);
        inner->addWidget(new DecorFramedAvatar(_frame, title, _profile.avatar_id(), 104), 0, Qt::AlignHCenter);
        inner->addSpacing(12 - int(avatarFrameReach));
        auto* name = new StyledName(_decor.nameKind());
        name->setObjectName(QStringLiteral("decor preview name"));
        QFont nameFont = name->font();
        nameFont.setPixelSize(20);
        nameFont.setWeight(QFont::ExtraBold);
        name->setFont(nameFont);
        name->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        name->setText(title);
        inner->addWidget(name);
        auto* ornament = new PageOrnament(_decor.ornamentKind(), identity);
        ornament->setObjectName(QStringLiteral("decor preview ornament"));
        stack->addWidget(ornament);
        stack->addStretch(1);
    }
    column->addWidget(_preview);

    _statusPreview = new SpaceText({}, 13.5, QFont::Normal, decorSheetSubtext, 2, Qt::AlignHCenter);
    _statusPreview->setItalic(true);
    _statusPreview->setObjectName(QStringLiteral("decor status preview"));
    column->addSpacing(2);
    column->addWidget(_statusPreview);

    column->addSpacing(20);
    column->addWidget(decorCaption(s.pageDecorStatus()));
    column->addSpacing(6);
    InsetField::Options status;
    status.hint = s.pageDecorStatusHint();
    status.inputFormatters = {limitLength(pageStatusLimit)};
    status.enabled = !_saving;
    // Typing only refreshes. A rebuild here would delete the field being typed into.
    status.onChanged = [this](const QString&) { refresh(); };
    _status = new InsetField(status);
    _status->setObjectName(QStringLiteral("decor status"));
    column->addWidget(_status);
    _counter = new SpaceText({}, 11, QFont::Normal, decorSheetSubtext, 1, Qt::AlignRight);
    _counter->setObjectName(QStringLiteral("decor status counter"));
    column->addWidget(_counter);

    column->addSpacing(8);
    column->addWidget(decorCaption(s.pageDecorFrame()));
    column->addSpacing(10);
    auto* tiles = new DecorWrap(12, true);
    for (const char* word : kDecorFrames) {
        const QString frame = QString::fromLatin1(word);
        auto* tile = new DecorFrameTile(frame, title, _profile.avatar_id(), frame == _frame);
        tile->setOnTap([this, frame] { chooseFrame(frame); });
        tiles->add(tile);
    }
    column->addWidget(tiles);

    // Builds one caption with its chips, used for all five slots. The first chip stands for no
    // choice and passes an empty string to choose(). A stored word outside the table matches no
    // chip, so none of the group is drawn selected. name goes into the object names, by which the
    // chips can be found.
    const auto group = [&](const QString& caption, Slot slot, const auto& values, const std::string& current,
                           const auto& label, const char* name) {
        column->addSpacing(16);
        column->addWidget(decorCaption(caption));
        column->addSpacing(8);
        auto* chips = new DecorWrap(8, false);
        chips->setObjectName(QStringLiteral("decor group ") + QLatin1String(name));
        auto* none = new DecorChip(s.decorNone(), current.empty());
        none->setObjectName(QStringLiteral("decor ") + QLatin1String(name) + QStringLiteral(" none"));
        none->setOnTap([this, slot] { choose(slot, QString()); });
        chips->add(none);
        for (const char* word : values) {
            const QString value = QString::fromLatin1(word);
            auto* chip = new DecorChip(label(value), current == word);
            chip->setObjectName(QStringLiteral("decor ") + QLatin1String(name) + QLatin1Char(' ') + value);
            chip->setOnTap([this, slot, value] { choose(slot, value); });
            chips->add(chip);
        }
        column->addWidget(chips);
    };
    group(s.decorCover(), Slot::cover, kDecorCovers, _decor.cover(), [](const QString& v) { return coverLabel(v); }, "cover");
    group(s.decorOrnament(), Slot::ornament, kDecorOrnaments, _decor.ornament(), [](const QString& v) { return ornamentLabel(v); }, "ornament");
    group(s.decorName(), Slot::name, kDecorNames, _decor.name(), [](const QString& v) { return nameStyleLabel(v); }, "name");
    group(s.decorButtons(), Slot::buttons, kDecorButtons, _decor.buttons(), [](const QString& v) { return buttonStyleLabel(v); }, "buttons");
    group(s.decorBackground(), Slot::background, kDecorBackgrounds, _decor.background(), [](const QString& v) { return backgroundLabel(v); },
          "background");

    // The wallpaper and the status song.
    column->addSpacing(16);
    auto* wallpaperRow = new QWidget;
    {
        auto* row = new QHBoxLayout(wallpaperRow);
        row->setContentsMargins(0, 0, 0, 0);
        // An unavailable control takes no tap, which also draws it faded.
        const bool free = !_saving && !_busy;
        auto* pick = new DecorLink(s.profileCustomWallpaper(), Icons::image);
        pick->setObjectName(QStringLiteral("decor wallpaper"));
        if (free)
            pick->setOnTap([this] {
                // Checked again at the tap: save() sets _saving and only refreshes, so a handler
                // attached while the sheet was idle is still in place during a save.
                if (!_saving && !_busy)
                    runLogged(pickWallpaper(), QStringLiteral("decoration: wallpaper"));
            });
        row->addWidget(pick, 1);
        if (_wallpaper != 0) {
            auto* clear = new IconButton(Icons::close, 18, wallpaperRow);
            clear->setObjectName(QStringLiteral("decor wallpaper clear"));
            clear->setToolTip(s.commonDelete());
            if (free)
                clear->setOnTap([this] { removeWallpaper(); });
            row->addWidget(clear);
        }
    }
    column->addWidget(wallpaperRow);
    column->addSpacing(16);
    column->addWidget(decorCaption(s.decorSong()));
    column->addSpacing(8);
    auto* songRow = new QWidget;
    {
        auto* row = new QHBoxLayout(songRow);
        row->setContentsMargins(0, 0, 0, 0);
        if (!_song) {
            // One spinner for the whole upload, kept when the sheet is made
            // anew, so it turns on without a jump.
            if (_busy && !_songSpinner) {
                // _busy covers both kinds of upload, so without a song this spinner also turns
                // while a wallpaper goes up. It starts without a parent and the link below adopts
                // it.
                _songSpinner = new Spinner(18, nullptr);
                _songSpinner->setObjectName(QStringLiteral("decor song busy"));
                _songSpinner->setFixedSize(20, 20);
            }
            auto* pick = new DecorLink(s.decorSongPick(), Icons::musicNote, _busy ? _songSpinner.data() : nullptr);
            pick->setObjectName(QStringLiteral("decor song"));
            if (!_saving && !_busy)
                pick->setOnTap([this] {
                    if (!_saving && !_busy)
                        runLogged(pickSong(), QStringLiteral("decoration: song"));
                });
            row->addWidget(pick, 1);
        } else {
            AttachmentViewArgs args;
            args.attachment = *_song;
            auto* bubble = new AttachmentWidget(std::move(args));
            bubble->setObjectName(QStringLiteral("decor song bubble"));
            row->addWidget(bubble, 1);
            auto* clear = new IconButton(Icons::close, 18, songRow);
            clear->setObjectName(QStringLiteral("decor song clear"));
            clear->setToolTip(s.commonDelete());
            if (!_saving)
                clear->setOnTap([this] { removeSong(); });
            row->addWidget(clear);
        }
    }
    column->addWidget(songRow);

    // The buttons' preview.
    column->addSpacing(12);
    auto* follow = new DecorFollowBox;
    follow->setFixedSize(220, 40);
    {
        auto* label = new SpaceText(s.commonFollow(), 14, QFont::Bold,
                                    [](const KestuSkin& skin) { return skin.onPrimary(); }, 1, Qt::AlignCenter, follow);
        label->setGeometry(0, 0, 220, 40);
    }
    follow->setObjectName(QStringLiteral("decor follow box"));
    _buttonsPreview = new EffectButton(_decor.buttonsKind(), std::nullopt, follow, 10);
    _buttonsPreview->setObjectName(QStringLiteral("decor buttons preview"));
    column->addWidget(_buttonsPreview, 0, Qt::AlignHCenter);

    column->addSpacing(12);
    _errorLabel = new SpaceText({}, 12, QFont::Normal, [](const KestuSkin& skin) { return skin.danger; }, 6);
    _errorLabel->setObjectName(QStringLiteral("decor error"));
    column->addWidget(_errorLabel);

    _header = new SheetHeader(s.pageDecorTitle(), s.commonDone(), {});
    // Cancel is ignored while a save is running, since the stored result is then still on its way.
    // Any answer but 1 makes showPageDecorSheet return none.
    _header->setOnCancel([this] {
        if (!_saving)
            answer(0);
    });
    auto* sheet = new KeyboardSheet(body, QMargins(18, 8, 18, 22), false, _header, card());
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(sheet);
    refresh();
}

// Brings the existing widgets in line with the state without replacing them, so focus and
// scrolling stay. Missing widgets are skipped. It emits changed() on each call, also when nothing
// differs.
void PageDecorSheet::refresh()
{
    const QString typed = status().trimmed();
    if (_statusPreview) {
        _statusPreview->setText(typed);
        _statusPreview->setVisible(!typed.isEmpty());
    }
    // Counts the text as typed, while preview and save use it trimmed: two blanks, "hi" and
    // another blank count as 5 but are stored as "hi".
    if (_counter)
        _counter->setText(QStringLiteral("%1/%2").arg(status().size()).arg(pageStatusLimit));
    if (_errorLabel) {
        _errorLabel->setText(_error);
        _errorLabel->setVisible(!_error.isEmpty());
    }
    if (_header) {
        _header->setBusy(_saving);
        // Done waits while an upload runs; Cancel stays.
        if (_busy)
            _header->setAction({});
        else
            _header->setAction([this] {
                if (!_busy)
                    runLogged(save(), QStringLiteral("decoration: save"));
            });
    }
    if (_status)
        _status->setEnabledInput(!_saving);
    Q_EMIT changed();
}

// Replaces the whole tree so that it shows the current members, and carries over what only the old
// widgets knew: the typed text, the scroll position and the running spinner. These have to be read
// or detached before the deletions below.
void PageDecorSheet::rebuildKeepingStatus()
{
    const QString typed = status();
    // The sheet made anew stays where it was scrolled to (a chip tapped far
    // down, a new language), at its end when it was at its end.
    int offset = 0;
    bool atEnd = false;
    if (auto* was = card()->findChild<QScrollArea*>()) {
        const QScrollBar* bar = was->verticalScrollBar();
        offset = bar->value();
        // An offset of 0 is never the end, so a sheet too short to scroll, whose maximum is 0 as
        // well, counts as being at the top.
        atEnd = offset > 0 && offset == bar->maximum();
    }
    // The spinner is a descendant of the old body. While an upload runs it is detached so that it
    // survives the deletions and build() can put it in the new row; otherwise it goes now.
    if (_songSpinner) {
        if (_busy)
            _songSpinner->setParent(nullptr);
        else
            delete _songSpinner;
    }
    // A widget keeps its first layout and refuses another, so the old one has to go before build()
    // installs its own.
    delete card()->layout();
    // Direct children only: deleting one deletes everything under it, and a deeper list would then
    // hold pointers to widgets already gone.
    for (QWidget* child : card()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    _status = nullptr;
    build();
    _status->setText(typed);
    // build() refreshed with the field still empty; this second pass shows the restored text in
    // the preview and counter.
    refresh();
    if (offset == 0)
        return;
    if (auto* scroll = card()->findChild<QScrollArea*>()) {
        QScrollBar* bar = scroll->verticalScrollBar();
        // setValue is held to the bar's present range, and the new bar may still have a maximum of
        // 0. The handler below therefore sets it again: for an offset of 300, a first maximum of
        // 120 gives 120 and stays connected, a later one of 500 gives 300 and disconnects.
        bar->setValue(atEnd ? bar->maximum() : offset);
        // The new body is laid out on a later turn; its range comes then.
        auto link = std::make_shared<QMetaObject::Connection>();
        *link = QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar, offset, atEnd, link](int, int maximum) {
            bar->setValue(atEnd ? maximum : offset);
            // The connection is held in a shared pointer because the handler has to cut the very
            // connection that connect() had yet to return when the handler was made.
            if (maximum >= offset)
                QObject::disconnect(*link);
        });
    }
}

void PageDecorSheet::chooseFrame(const QString& frame)
{
    if (_saving || frame == _frame)
        return;
    _frame = frame;
    rebuildKeepingStatus();
}

void PageDecorSheet::choose(Slot slot, const QString& value)
{
    // Only a save blocks choices, as it has already taken the values it sends. During an upload
    // they are still possible: the upload writes its own member at the end and rebuilds from all
    // of them.
    if (_saving)
        return;
    const std::string word = value.toStdString();
    switch (slot) {
    case Slot::cover: _decor = _decor.copyWith({.cover = word}); break;
    case Slot::ornament: _decor = _decor.copyWith({.ornament = word}); break;
    case Slot::name: _decor = _decor.copyWith({.name = word}); break;
    case Slot::buttons: _decor = _decor.copyWith({.buttons = word}); break;
    case Slot::background: _decor = _decor.copyWith({.background = word}); break;
    }
    rebuildKeepingStatus();
}

void PageDecorSheet::setStatus(const QString& text)
{
    if (_status && !_saving)
        _status->setText(text.left(pageStatusLimit));
    refresh();
}

void PageDecorSheet::removeSong()
{
    if (_saving)
        return;
    _song.reset();
    rebuildKeepingStatus();
}

void PageDecorSheet::removeWallpaper()
{
    // A running upload may write _wallpaper when it ends and would undo the removal, so removal
    // waits.
    if (_saving || _busy)
        return;
    _wallpaper = 0;
    rebuildKeepingStatus();
}

QCoro::Task<void> PageDecorSheet::pickWallpaper()
{
    // The sheet can be gone by the time the file choice returns, so alive is tested before this is
    // used. An empty list or path means nothing was chosen, and only the first file counts.
    const QPointer<PageDecorSheet> alive(this);
    const QStringList files = _pickFiles()(this, false, QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"));
    if (!alive || files.isEmpty() || files.first().isEmpty())
        co_return;
    auto using_ = useWallpaper(files.first());
    co_await using_;
}

QCoro::Task<void> PageDecorSheet::pickSong()
{
    const QPointer<PageDecorSheet> alive(this);
    const QStringList files =
        _pickFiles()(this, false, QStringLiteral("Audio (*.mp3 *.m4a *.aac *.ogg *.opus *.flac *.wav)"));
    if (!alive || files.isEmpty() || files.first().isEmpty())
        co_return;
    auto using_ = useSong(files.first());
    co_await using_;
}

// Uploads an image and keeps the attachment id it gets. The path is taken by value because the
// coroutine can run on after the caller's argument is gone. After the co_await the sheet may have
// been destroyed, so alive is tested before a member is touched, in the handler as well. Success
// and failure meet at the end, where _busy is cleared; a return that skipped this with the sheet
// alive would leave its controls dead.
QCoro::Task<void> PageDecorSheet::useWallpaper(QString path)
{
    if (_saving || _busy || path.isEmpty())
        co_return;
    const QPointer<PageDecorSheet> alive(this);
    _busy = true;
    rebuildKeepingStatus();
    const QString name = QFileInfo(path).fileName();
    try {
        auto adopting = adoptThemeBackground(path);
        const WallpaperAdoption adoption = co_await adopting;
        if (!alive)
            co_return;
        // Only a reference to an uploaded attachment counts; anything else
        // is a failed upload and the old wallpaper stays.
        const std::optional<std::uint64_t> id = adoption.ref ? wallpaperIdOfRef(*adoption.ref) : std::nullopt;
        if (id) {
            _wallpaper = *id;
            _error.clear();
        } else {
            _error = appStrings().pageUploadFailed(name);
        }
    } catch (...) {
        if (!alive)
            co_return;
        _error = entityFailureText(std::current_exception());
    }
    _busy = false;
    rebuildKeepingStatus();
}

// Follows the same course as useWallpaper(), with two suspensions, reading the tags and uploading,
// and a test of alive after each. _song is assigned once the upload has returned, so a failure
// leaves the earlier state and shows the error.
QCoro::Task<void> PageDecorSheet::useSong(QString path)
{
    if (_saving || _busy || path.isEmpty())
        co_return;
    const QPointer<PageDecorSheet> alive(this);
    const QFileInfo info(path);
    // Refused as too large before a byte of it is read.
    if (info.size() > media().uploadLimit()) {
        _error = appStrings().uploadTooLarge(info.fileName(), humanSize(info.size()), humanSize(media().uploadLimit()));
        refresh();
        co_return;
    }
    _busy = true;
    _error.clear();
    rebuildKeepingStatus();
    try {
        QFile file(path);
        // A file that cannot be opened is thrown into the handler below, so it is reported and
        // _busy is cleared as for a failed upload.
        if (!file.open(QIODevice::ReadOnly))
            throw ApiException(appStrings().pageUploadFailed(info.fileName()));
        const QByteArray bytes = file.readAll();
        file.close();
        auto reading = readAudioTags(bytes, info.fileName());
        const std::optional<AudioTags> tags = co_await reading;
        if (!alive)
            co_return;
        UploadOptions options;
        // Without tags the title and artist are empty and the duration is 0.
        options.title = tags ? tags->title : QString();
        options.artist = tags ? tags->artist : QString();
        // Negative durations are raised to 0 before the cast; unsigned 32-bit would turn -5 into
        // 4294967291.
        options.durationMs = tags && tags->durationMs ? std::uint32_t(std::max<std::int64_t>(0, *tags->durationMs)) : 0;
        auto uploading = media().upload(bytes, info.fileName(), mimeFromName(info.fileName()), std::move(options));
        const Attachment stored = co_await uploading;
        if (!alive)
            co_return;
        _song = stored;
    } catch (...) {
        if (!alive)
            co_return;
        _error = entityFailureText(std::current_exception());
    }
    _busy = false;
    rebuildKeepingStatus();
}

// Sends all the choices in one request, unchanged parts included, with the palette given at
// construction. On failure the sheet stays open with its choices and the error, so saving can be
// tried again.
QCoro::Task<void> PageDecorSheet::save()
{
    if (_saving || _busy)
        co_return;
    const QPointer<PageDecorSheet> alive(this);
    _saving = true;
    _error.clear();
    // A refresh, not a rebuild: it disables the field and marks the header busy. The tap handlers
    // stay attached and lead to code that tests _saving.
    refresh();
    try {
        auto saving = api::setPageDecor(session().api(), QString::fromStdString(_decor.encode()), _frame, _palette,
                                        status().trimmed(), songId(), _wallpaper);
        const std::optional<Profile> stored = co_await saving;
        if (!alive)
            co_return;
        *_saved = stored;
        _saving = false;
        // The result is written before this, because answering resumes showPageDecorSheet(), which
        // reads it. A request that succeeds without a profile still answers 1, and the caller then
        // gets none as after a cancel.
        answer(1);
        co_return;
    } catch (...) {
        if (!alive)
            co_return;
        _error = entityFailureText(std::current_exception());
    }
    _saving = false;
    refresh();
}

QCoro::Task<std::optional<Profile>> showPageDecorSheet(QWidget* context, Profile profile)
{
    if (!context)
        co_return std::nullopt;
    // The page takes on the colours of the skin worn now.
    const ProfilePalette palette = paletteOfSkin(skinOf(context));
    QPointer<PageDecorSheet> sheet = new PageDecorSheet(context->window(), std::move(profile), palette);
    // Taken before waiting, and shared, so the result can be read even if the sheet is deleted by
    // the time the wait ends.
    const std::shared_ptr<std::optional<Profile>> result = sheet->result();
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    if (answered != 1)
        co_return std::nullopt;
    co_return *result;
}

}  // namespace kestu
