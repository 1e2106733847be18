/*
 * Shows and edits the sections of a person's wall. ProfileSectionTabs brings the page to its top
 * and then reports the chosen id on a later turn of the event loop. ProfileContentSettings writes
 * straight into the content it was given, emits changed(), and builds its rows anew when the list,
 * the public flag or the enabled flag changes. Adding and renaming go through a coroutine that
 * waits for ProfileSectionDialog and afterwards checks the list again, since it may have changed
 * meanwhile.
 */
#include "app/screens/profile/profile_sections.h"

#include <chrono>

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/spaces/space_text.h"
#include "app/text/input_filter.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/themed_dropdown.h"
#include "platform/accessibility.h"

namespace kestu {

namespace {

// One tab: its label in upper case, widely spaced; full colour when chosen.
class SectionTab : public Pressable {
public:
    SectionTab(QString title, bool selected, QWidget* parent)
        : Pressable(parent)
        , _title(std::move(title))
        , _selected(selected)
    {
        setBorderRadius(8);
        followSkin(this);
        // Fixed, so the tab is exactly as large as sizeHint() says.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(_title);
        // The chosen tab says so to assistive tools.
        if (_selected)
            setAccessibleDescription(QStringLiteral("selected"));
    }
    void setTitle(QString title)
    {
        _title = std::move(title);
        setAccessibleName(_title);
        // Another title changes sizeHint(), which the layout learns of only through this call.
        updateGeometry();
        update();
    }
    // Upper case is for the eye only; the accessible name keeps the title as it was given.
    QString shown() const { return _title.toUpper(); }
    bool selected() const { return _selected; }
    QSize sizeHint() const override
    {
        // Rounded up so that the last letter is not cut, plus 12 pixels on either side: a label
        // 50.3 wide gives 51 + 24 = 75.
        return {int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(shown()))) + 24, 36};
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setFont(labelFont());
        QColor ink = skinOf(this).text;
        // Scales the skin's own alpha instead of replacing it: an ink at 0.5 is drawn at 0.31.
        if (!_selected)
            ink.setAlphaF(ink.alphaF() * 0.62);
        p.setPen(ink);
        p.drawText(rect(), Qt::AlignCenter, shown());
        // Called last, so whatever the base paints lies over the label.
        Pressable::paintEvent(event);
    }

private:
    // Used for both measuring and painting. If the two differed, in letter spacing for instance,
    // the label would no longer fit its tab.
    QFont labelFont() const
    {
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::Bold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        return f;
    }

    QString _title;
    // Has no setter: another choice shows only in newly built tabs.
    bool _selected;
};

// The nearest scroll view above `widget` that scrolls up and down.
QScrollBar* sectionsPageBar(QWidget* widget)
{
    // The walk starts at the parent, so the tabs' own scroll view, which lies inside them, is not
    // met. A view with its vertical bar switched off still counts when that bar's maximum is above
    // 0, as its content is then taller than the room.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff || area->verticalScrollBar()->maximum() > 0)
                return area->verticalScrollBar();
    return nullptr;
}

// The one-pixel rule between the settings rows.
class SectionsRule : public QWidget {
public:
    explicit SectionsRule(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // fromRgba() reads the alpha first: 0x14 is 20 of 255, so this is white at about 8
        // percent.
        p.fillRect(rect(), QColor::fromRgba(0x14FFFFFF));
    }
};

// One section in the settings: its title over its layout, and a delete
// button at the end.
class SectionSettingsRow : public Pressable {
public:
    SectionSettingsRow(const ProfileSection& section, Callback onOpen, Callback onDelete, QWidget* parent = nullptr)
        : Pressable(parent)
    {
        // The row opens the section and the button at its end deletes it; both callbacks are empty
        // while the settings are disabled.
        setOnTap(std::move(onOpen));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(16, 10, 8, 10);
        line->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new SpaceText(QString::fromStdString(section.title()), 15, QFont::Normal,
                                    [](const KestuSkin& skin) { return skin.text; });
        title->setObjectName(QStringLiteral("section title"));
        texts->addWidget(title);
        // Copied out, because the language callback may run long after `section` is gone.
        const bool grid = section.grid();
        auto* layout = new SpaceText(QString(), 12, QFont::Normal, [](const KestuSkin& skin) { return skin.subtext; });
        layout->setObjectName(QStringLiteral("section layout"));
        onLanguageChange(layout, [layout, grid] {
            layout->setText(grid ? appStrings().profileSectionGrid() : appStrings().profileSectionList());
        });
        texts->addWidget(layout);
        line->addLayout(texts, 1);
        _delete = new IconButton(Icons::close, 32, this);
        _delete->setObjectName(QStringLiteral("section delete"));
        _delete->setOnTap(std::move(onDelete));
        onLanguageChange(_delete, [button = _delete] { button->setToolTip(appStrings().commonDelete()); });
        line->addWidget(_delete, 0, Qt::AlignVCenter);
    }
    IconButton* deleteButton() const { return _delete; }

private:
    IconButton* _delete = nullptr;
};

// The outlined full-width button that adds a section.
class AddSectionButton : public Pressable {
public:
    AddSectionButton(Callback onTap, QWidget* parent = nullptr)
        : Pressable(parent)
    {
        setOnTap(std::move(onTap));
        setBorderRadius(12);
        followSkin(this);
        // The label is looked up while painting, so a new language needs only a repaint.
        onLanguageChange(this, [this] { update(); });
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {200, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isActive())
            p.setOpacity(0.4);
        p.setPen(QPen(skin.accentText, 1));
        p.setBrush(Qt::NoBrush);
        // A pen one pixel wide is centred on its path; moved in by half a pixel, the outline stays
        // whole inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        const QString label = appStrings().spaceAddSection();
        const double textWidth = QFontMetricsF(f).horizontalAdvance(label);
        // Centres icon, gap and label as one group. At a width of 340 and a label of 114, left is
        // (340 - 18 - 8 - 114) / 2 = 100, and the label starts at 126.
        const double left = (width() - 18 - 8 - textWidth) / 2;
        paintIcon(p, Icons::add, QRectF(left, height() / 2.0 - 9, 18, 18), 18, skin.accentText);
        p.setFont(f);
        p.setPen(skin.accentText);
        // The 2 spare pixels keep a rounded width from clipping the last letter.
        p.drawText(QRectF(left + 26, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        Pressable::paintEvent(event);
    }
};

}  // namespace

// --- the tabs ---

ProfileSectionTabs::ProfileSectionTabs(std::vector<ProfileSection> sections, QString selected,
                                       std::function<void(QString)> onSelect, QWidget* parent)
    : QWidget(parent)
    , _sections(std::move(sections))
    , _selected(std::move(selected))
    , _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("section tabs"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _scroll->setFixedHeight(36);
    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(2);
    // Never squeezed below the tabs' own widths: a narrow strip scrolls.
    line->setSizeConstraint(QLayout::SetMinimumSize);
    // The wall leads the list, so tab i stands for section i - 1: with sections a and b, tab 0 is
    // the wall, tab 1 is a and tab 2 is b.
    const QStringList shownIds = ids();
    for (int i = 0; i < shownIds.size(); ++i) {
        const QString id = shownIds[i];
        auto* tab = new SectionTab(i == 0 ? QString() : QString::fromStdString(_sections[std::size_t(i - 1)].title()),
                                   id == _selected, row);
        tab->setObjectName(QStringLiteral("section tab %1").arg(i));
        // The id is captured by value, since the list it comes from goes with the constructor.
        tab->setOnTap([this, id] { tap(id); });
        // The wall has no stored title, so its label comes from the app's strings and follows the
        // language. Section titles are stored text and stay as they are.
        if (i == 0)
            onLanguageChange(tab, [tab] { tab->setTitle(appStrings().profileWall()); });
        line->addWidget(tab);
        // Kept in the order of ids(), because tabOf() matches the two lists by position.
        _tabs.push_back(tab);
    }
    // Takes up the spare room, so that a few tabs stay together at the start of the row.
    line->addStretch(1);
    _scroll->setWidget(row);
    // The scroll view would have the row fill itself; it lies on the page.
    row->setAutoFillBackground(false);
    outer->addWidget(_scroll);
    // Wider than the room: the wheel scrolls the row sideways.
    _scroll->horizontalScrollBar()->setSingleStep(24);
}

QStringList ProfileSectionTabs::ids() const
{
    QStringList out{QString()};
    for (const ProfileSection& section : _sections)
        out << QString::fromStdString(section.id());
    return out;
}

QStringList ProfileSectionTabs::labels() const
{
    QStringList out;
    // The constructor puts SectionTab widgets in this list, which is what makes the static cast
    // valid.
    for (QWidget* tab : _tabs)
        out << static_cast<SectionTab*>(tab)->shown();
    return out;
}

QWidget* ProfileSectionTabs::tabOf(const QString& id) const
{
    const QStringList all = ids();
    // An unknown id gives null; should an id occur twice, the first tab is returned.
    const qsizetype at = all.indexOf(id);
    return at < 0 ? nullptr : _tabs[std::size_t(at)];
}

QSize ProfileSectionTabs::sizeHint() const { return {200, 36}; }

int ProfileSectionTabs::naturalWidth() const
{
    // Counts 2 pixels of spacing for each tab, the last one included: tabs of 60 and 80 give 62 +
    // 82 = 144.
    int width = 0;
    for (QWidget* tab : _tabs)
        width += tab->sizeHint().width() + 2;
    return width;
}

void ProfileSectionTabs::tap(const QString& id)
{
    // Counted before the check below, so that tapping the chosen tab cancels a choice still under
    // way. Say tap 1 on another tab is gliding and tap 2 hits the chosen one: tap 2 returns here,
    // and tap 1 later finds _taps at 2 and reports nothing.
    const int tap = ++_taps;
    if (id == _selected)
        return;
    QScrollBar* bar = sectionsPageBar(this);
    // Without a page that scrolls, or already at its top, a glide would only hold the choice back.
    if (!bar || bar->value() <= bar->minimum()) {
        finish(tap, id);
        return;
    }
    // With reduced motion the page jumps to its top, and the choice follows without a glide.
    if (platform::accessibility().reduceMotion()) {
        bar->setValue(bar->minimum());
        finish(tap, id);
        return;
    }
    auto* glide = new QVariantAnimation(this);
    glide->setDuration(profileTabScrollMs);
    glide->setEasingCurve(QEasingCurve::OutCubic);
    glide->setStartValue(bar->value());
    glide->setEndValue(bar->minimum());
    // The bar belongs to the page, not to these tabs, and may be deleted during the glide; the
    // guarded pointer is null then.
    const QPointer<QScrollBar> scrolled(bar);
    connect(glide, &QVariantAnimation::valueChanged, this, [scrolled](const QVariant& value) {
        if (scrolled)
            scrolled->setValue(value.toInt());
    });
    // The choice waits for the end of the glide. The animation is a child of the tabs, so when
    // they go first it goes with them and nothing is reported.
    connect(glide, &QVariantAnimation::finished, this, [this, tap, id] { finish(tap, id); });
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ProfileSectionTabs::finish(int tap, const QString& id)
{
    // A later tap has the last word. The choice lands on a later turn: the
    // page it changes may build these tabs anew, and the tapped one must not
    // go inside its own click.
    QMetaObject::invokeMethod(
        this,
        [this, tap, id] {
            // Compared when the queued call runs, not when it is queued, so a tap made in between
            // still counts. With `this` as its context, the call is dropped if the tabs are
            // deleted first.
            if (tap == _taps && _onSelect)
                _onSelect(id);
        },
        Qt::QueuedConnection);
}

// --- the settings ---

ProfileContentSettings::ProfileContentSettings(ProfileContent* content, bool isPublic, bool enabled, QWidget* parent)
    : QWidget(parent)
    , _content(content)
    , _public(isPublic)
    , _enabled(enabled)
{
    setObjectName(QStringLiteral("content settings"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    rebuild();
}

void ProfileContentSettings::setPublic(bool isPublic)
{
    if (isPublic == _public)
        return;
    _public = isPublic;
    // The subtitle and the switch's action are settled when the rows are built, so a new flag
    // needs new rows. The content is untouched, hence no changed().
    rebuild();
}

void ProfileContentSettings::setEnabledInput(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    rebuild();
}

// Decides whether the add button is built, and is asked again before the dialog opens and after it
// closes.
bool ProfileContentSettings::addShown() const { return _content->sections_size() < profileSectionsMax; }

void ProfileContentSettings::addSection()
{
    if (_enabled && addShown())
        runLogged(runDialog(std::nullopt), QStringLiteral("profile: new section"));
}

void ProfileContentSettings::editSection(int index)
{
    // The index was captured when the row was built, so it is checked against the list as it
    // stands now.
    if (_enabled && index >= 0 && index < _content->sections_size())
        runLogged(runDialog(index), QStringLiteral("profile: rename section"));
}

void ProfileContentSettings::removeSection(int index)
{
    if (!_enabled || index < 0 || index >= _content->sections_size())
        return;
    // Later entries move down by one, which makes the indices held by their rows stale until the
    // rebuild. With a, b and c, removing 1 puts c at 1 while its old row still says 2.
    _content->mutable_sections()->erase(_content->mutable_sections()->begin() + index);
    rebuild();
    Q_EMIT changed();
}

// Asks for one section and stores it: without an index it is appended, with one it replaces the
// entry of the same id. A cancelled dialog changes nothing and emits nothing.
QCoro::Task<void> ProfileContentSettings::runDialog(std::optional<int> index)
{
    // These settings may be deleted while the dialog is open. After the wait no member may be
    // touched before this pointer has been checked.
    const QPointer<ProfileContentSettings> alive(this);
    std::optional<ProfileSection> editing;
    // The id is kept because the index may point to another entry by the time the dialog closes.
    std::string editedId;
    if (index) {
        editing = _content->sections(*index);
        editedId = editing->id();
    }
    auto asking = editProfileSection(this, editing);
    const std::optional<ProfileSection> made = co_await asking;
    if (!alive || !made)
        co_return;
    if (!index) {
        // Another dialog may have filled the list meanwhile.
        if (!addShown())
            co_return;
        *_content->add_sections() = *made;
    } else {
        // The entry it was opened from, where it stands now.
        for (ProfileSection& section : *_content->mutable_sections())
            if (section.id() == editedId) {
                // The dialog hands back the id it was given, so the entry can be found again next
                // time. An entry removed meanwhile matches nothing and is not brought back.
                section = *made;
                break;
            }
    }
    rebuild();
    Q_EMIT changed();
}

void ProfileContentSettings::rebuild()
{
    // A rebuild can start from the click of a delete button inside the old body. Deleting the body
    // on the spot would destroy that button while its handler runs, so it is hidden now, which
    // also takes it out of the layout, and deleted on a later turn.
    if (_body) {
        _body->hide();
        _body->deleteLater();
    }
    _body = new QWidget(this);
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const AppLocalizations& s = appStrings();
    auto* caption = new SectionLabel(s.profileWall());
    onLanguageChange(caption, [caption] { caption->setCaption(appStrings().profileWall()); });
    column->addWidget(caption);

    auto* panel = new SettingsPanel({}, nullptr, false);
    panel->setObjectName(QStringLiteral("content panel"));
    // A private page takes no visitors' posts, whatever is stored.
    const bool guestsOpen = _enabled && _public;
    // Shows the stored flag only on a public page. With true stored and the page private, the
    // switch reads off, yet the stored value stays and shows again once the page is public.
    auto* guests = new SwitchRow(s.profileWallGuests(), _public ? QString() : s.profilePrivateSub(),
                                 _content->wall_guests() && _public,
                                 guestsOpen ? SwitchRow::ChangeAction([this](bool on) {
                                     _content->set_wall_guests(on);
                                     Q_EMIT changed();
                                 })
                                            : SwitchRow::ChangeAction{});
    guests->setObjectName(QStringLiteral("content wall guests"));
    // A copy, so the callback keeps the state its row was built for.
    const bool isPublic = _public;
    onLanguageChange(guests, [guests, isPublic] {
        guests->setTitle(appStrings().profileWallGuests());
        guests->setSubtitle(isPublic ? QString() : appStrings().profilePrivateSub());
    });
    panel->addRow(guests);
    panel->addRow(new SectionsRule);
    auto* reviews = new SwitchRow(s.profileShowReviews(), QString(), _content->show_work_reviews(),
                                  _enabled ? SwitchRow::ChangeAction([this](bool on) {
                                      _content->set_show_work_reviews(on);
                                      Q_EMIT changed();
                                  })
                                           : SwitchRow::ChangeAction{});
    reviews->setObjectName(QStringLiteral("content reviews"));
    onLanguageChange(reviews, [reviews] { reviews->setTitle(appStrings().profileShowReviews()); });
    panel->addRow(reviews);
    // Each row captures its position, which holds only until the list changes; every change to the
    // list therefore has to be followed by a rebuild.
    for (int i = 0; i < _content->sections_size(); ++i) {
        panel->addRow(new SectionsRule);
        auto* row = new SectionSettingsRow(
            _content->sections(i), _enabled ? Pressable::Callback([this, i] { editSection(i); }) : Pressable::Callback{},
            _enabled ? Pressable::Callback([this, i] { removeSection(i); }) : Pressable::Callback{});
        row->setObjectName(QStringLiteral("content section %1").arg(i));
        panel->addRow(row);
    }
    column->addWidget(panel);
    // At the limit the button is left out altogether instead of being shown disabled.
    if (addShown()) {
        auto* add = new AddSectionButton(_enabled ? Pressable::Callback([this] { addSection(); }) : Pressable::Callback{});
        add->setObjectName(QStringLiteral("content add section"));
        column->addWidget(add);
    }
    _column->addWidget(_body);
    _body->show();
    // The number of rows may differ from before, so the layout around this widget has to ask for
    // its size again.
    updateGeometry();
}

// --- the dialog ---

ProfileSectionDialog::ProfileSectionDialog(QWidget* window, std::optional<ProfileSection> editing)
    : WindowModal(window, Look{.maxWidth = 380, .radius = 16}, 0)
    , _editing(std::move(editing))
    , _grid(_editing ? _editing->grid() : true)
{
    setObjectName(QStringLiteral("section dialog"));
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 18, 20, 12);
    column->setSpacing(12);
    // A new section starts with an empty name and as a grid; an edited one starts from its stored
    // values.
    const bool fresh = !_editing;
    column->addWidget(modalHeading(
        [fresh] { return fresh ? appStrings().spaceSectionNew() : appStrings().spaceSectionRename(); }, card(), 0));

    InsetField::Options options;
    options.hintOf = [] { return appStrings().spaceSectionNameHint(); };
    options.autofocus = true;
    options.inputFormatters.append(limitLength(profileSectionTitleMax));
    options.onChanged = [this](const QString&) { refresh(); };
    // Enter takes the same way as the button, also while the button is off, which is why done()
    // checks the name itself.
    options.onSubmitted = [this](const QString&) { done(); };
    _field = new InsetField(std::move(options), card());
    _field->setObjectName(QStringLiteral("section name"));
    if (_editing)
        _field->setText(QString::fromStdString(_editing->title()));
    column->addWidget(_field);

    const AppLocalizations& s = appStrings();
    // Grid stands at 0 and list at 1. The language callback below and setGrid() address the items
    // by these positions, so the order must stay the same in all three places.
    _layout = themedDropdown({{true, s.profileSectionGrid()}, {false, s.profileSectionList()}},
                             [this](const QVariant& value) { _grid = value.toBool(); }, _grid,
                             ThemedDropdown::Options{.isExpanded = true});
    _layout->setObjectName(QStringLiteral("section layout"));
    _layout->setParent(card());
    onLanguageChange(_layout, [layout = _layout] {
        layout->setItemText(0, appStrings().profileSectionGrid());
        layout->setItemText(1, appStrings().profileSectionList());
    });
    column->addWidget(_layout);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new LabelButton(QString(), 15, 400, QSize(64, 40), 12, card());
    cancel->setObjectName(QStringLiteral("section cancel"));
    onLanguageChange(cancel, [cancel] { cancel->setLabel(appStrings().commonCancel()); });
    onSkinChange(cancel, [this, cancel] { cancel->setColor(skinOf(this).subtext); });
    // 0 means cancelled and 1 means done; editProfileSection() accepts nothing but 1.
    cancel->setOnTap([this] { answer(0); });
    _done = new LabelButton(QString(), 15, 600, QSize(64, 40), 12, card());
    _done->setObjectName(QStringLiteral("section done"));
    onLanguageChange(_done, [this] { _done->setLabel(appStrings().commonDone()); });
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(_done);
    column->addLayout(buttons);
    // The button's colour depends on the skin as well as on the name, so both kinds of change go
    // through refresh().
    onSkinChange(this, [this] { refresh(); });
    refresh();
    open();
    // Asked for after open(), so the name field has the focus whatever opening did with it.
    _field->setFocus(Qt::OtherFocusReason);
}

// Spaces alone are not a name; done() trims in the same way before it stores the title.
bool ProfileSectionDialog::doneEnabled() const { return !_field->text().trimmed().isEmpty(); }

void ProfileSectionDialog::setTitle(const QString& text) { _field->setText(text); }

void ProfileSectionDialog::setGrid(bool grid)
{
    // Set here directly, without counting on the dropdown to report a change made by code.
    _grid = grid;
    _layout->setCurrentIndex(grid ? 0 : 1);
}

void ProfileSectionDialog::refresh()
{
    const KestuSkin& skin = skinOf(this);
    if (doneEnabled()) {
        _done->setColor(skin.accentText);
        _done->setOnTap([this] { done(); });
    } else {
        _done->setColor(withOpacity(skin.subtext, 0.5));
        // An empty callback takes the action away while the name is blank; the first letter typed
        // brings it back through refresh().
        _done->setOnTap({});
    }
}

void ProfileSectionDialog::done()
{
    if (!doneEnabled())
        return;
    ProfileSection made;
    if (_editing) {
        // Keeping the id is what lets runDialog() find the entry to replace.
        made.set_id(_editing->id());
    } else {
        // A new id is the system clock in microseconds since its epoch, as decimal text: 1.5
        // seconds after the epoch would give 1500000. Sections made at different clock readings
        // thus get different ids.
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        made.set_id(std::to_string(micros));
    }
    made.set_title(_field->text().trimmed().toStdString());
    made.set_grid(_grid);
    *_result = std::move(made);
    // Comes after _result is filled, because the answer wakes editProfileSection(), which then
    // reads the result.
    answer(1);
}

QCoro::Task<std::optional<ProfileSection>> editProfileSection(QWidget* context, std::optional<ProfileSection> editing)
{
    // Without a context there is no window to open over, which counts as cancelled.
    if (!context)
        co_return std::nullopt;
    QPointer<ProfileSectionDialog> dialog = new ProfileSectionDialog(context->window(), std::move(editing));
    // Taken before the wait, so the result can be read afterwards without touching the dialog,
    // which may be gone by then.
    const auto result = dialog->result();
    const int answered = co_await qCoro(dialog.data(), &WindowModal::answered);
    if (answered != 1)
        co_return std::nullopt;
    co_return *result;
}

}  // namespace kestu
