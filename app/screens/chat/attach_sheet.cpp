/*
 * Lays a dimmed cover over the window with a panel at its foot, whose height is a fraction of the
 * cover's, and switches four stacked pages from a row of tab buttons. Choices made on the pages go
 * to the chat controller or to optional attach hooks, where a missing hook leaves a fallback, an
 * empty page or a tap that does nothing. The sheet's own ways out all run through close, which
 * lets only the first call through, puts off deletion and then reports the result. The coroutines
 * hold the sheet and the controller in QPointers and test them again after each wait, since either
 * may go meanwhile.
 */
#include "app/screens/chat/attach_sheet.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_controller.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/compose/composer_text.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/theme/theme_definition.h"
#include "app/themes/active_theme.h"
#include "app/themes/qtheme.h"
#include "app/themes/theme_miniatures.h"
#include "app/widgets/brand.h"
#include "app/widgets/buttons.h"
#include "app/widgets/icons.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon attachIconPhotos{0xe413};
constexpr Icon attachIconFile{0xe24d};
constexpr Icon attachIconPin{0xe55f};
// Also drawn as label text on the files page, where QChar takes the code as a single 16-bit unit,
// so the value must stay below 0x10000.
constexpr Icon attachIconFolder{0xe2c7};
constexpr Icon attachIconClip{0xe226};
constexpr Icon attachIconMusic{0xe030};
constexpr Icon attachIconPoll{0xe801};

// A tab of the tab bar: an icon (or the brand mark) over its label.
class AttachTabButton : public Pressable {
public:
    // The label is read when painted, so it follows a change of language.
    AttachTabButton(Icon icon, std::function<QString()> label, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _label(std::move(label))
    {
        // A repaint is enough to change the language, because paintEvent calls _label afresh.
        onLanguageChange(this, [this] { update(); });
        setFixedHeight(58);
        setFocusPolicy(Qt::NoFocus);
        // A null icon selects the brand mark, which is a child widget that paints itself. It lets
        // mouse events through so that a press on it reaches the button.
        if (icon.isNull()) {
            _mark = new VelkMark(26, std::nullopt, this);
            _mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    void setSelected(bool on)
    {
        _selected = on;
        update();
    }
    bool selected() const { return _selected; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // Centres the 26 pixel mark: in a button 100 wide it starts at 37. From 6 down to 32, it
        // stays inside the band from 4 to 34 where the other tabs paint their icon.
        if (_mark)
            _mark->setGeometry((width() - 26) / 2, 6, 26, 26);
    }
    // The fixed height of 58 is shared out as icon from 4 to 34, label from 34 to 52 and the
    // selected tab's underline from 56 to 58. A change to one of these numbers has to be matched
    // in the others.
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        const QColor colour = _selected ? skin.accentText : skin.subtext;
        QPainter p(this);
        if (!_icon.isNull())
            paintIcon(p, _icon, QRectF(0, 4, width(), 30), 24, colour);
        QFont f = font();
        f.setPixelSize(textPx(12));
        p.setFont(f);
        p.setPen(colour);
        p.drawText(QRectF(0, 34, width(), 18), Qt::AlignCenter, _label());
        if (_selected)
            p.fillRect(QRectF(8, height() - 2, width() - 16, 2), skin.accentText);
    }

private:
    Icon _icon;
    std::function<QString()> _label;
    VelkMark* _mark = nullptr;
    bool _selected = false;
};

// A theme of the themes grid: its sample chat above its name.
class AttachThemeCell : public Pressable {
public:
    AttachThemeCell(const ThemeSpec& spec, QWidget* parent)
        : Pressable(parent)
        , _spec(spec)
    {
        setObjectName(QStringLiteral("theme cell"));
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(96, 160);
        setBorderRadius(10);
        auto* preview = new ThemePreview(spec, true, std::nullopt, this);
        // The preview covers most of the cell, so it must pass mouse events on or taps would not
        // reach the cell's handler.
        preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Takes the top 140 of the 160 pixels; the name is painted in the last 18, which leaves a
        // gap of 2.
        preview->setGeometry(0, 0, width(), height() - 20);
    }
    const ThemeSpec& spec() const { return _spec; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(textPx(12));
        p.setFont(f);
        p.setPen(skin.text);
        p.drawText(QRectF(0, height() - 18, width(), 18), Qt::AlignCenter,
                   p.fontMetrics().elidedText(themeDisplayName(_spec.name), Qt::ElideRight, width()));
    }

private:
    // A copy, so the cell does not depend on the list it was built from.
    ThemeSpec _spec;
};

// Makes a wrapping label owned by `parent`. Its text is set only from the language callback, into
// which `text` is moved, so the parameter is empty of use after that line. With `sub` the colour
// follows the skin's subtext; otherwise the label keeps its default colour.
QLabel* attachNote(std::function<QString()> text, int pixels, bool sub, QWidget* parent, int weight = QFont::Normal)
{
    auto* label = new QLabel(parent);
    onLanguageChange(label, [label, text = std::move(text)] { label->setText(text()); });
    QFont f = label->font();
    f.setPixelSize(textPx(pixels));
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    label->setWordWrap(true);
    if (sub)
        followSkinStyle(label, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1").arg(skin.subtext.name());
        });
    return label;
}

// The spec is taken by value because it has to live in the coroutine's frame: the cell that
// offered it is destroyed with the sheet, possibly before the encoding is done.
QCoro::Task<void> attachStageTheme(QPointer<AttachSheet> sheet, QPointer<ChatController> chat, ThemeSpec spec)
{
    auto encoding = encodeQtheme(spec);
    QByteArray bytes = co_await std::move(encoding);
    // A sheet that is already closing has reported its result, so only an open one is closed here.
    // Closing comes before staging.
    if (sheet && !sheet->closing())
        sheet->close(false);
    // A theme still staged when the sheet went meanwhile.
    if (chat && !chat->disposed())
        chat->stage(std::move(bytes), QStringLiteral("application/x-qtheme"), themeFileName(spec.name));
}

QCoro::Task<void> attachShareLocation(QPointer<AttachSheet> sheet, QPointer<ChatController> chat)
{
    // Remembered so that a place picked after the session's token has changed is dropped rather
    // than sent under the new one.
    const std::optional<QString> token = session().token();
    auto picking = attachHooks().pickPlace(sheet);
    const std::optional<QString> text = co_await std::move(picking);
    // No text means no place was picked. This and the other cases end quietly, without the failure
    // message.
    if (!sheet || sheet->closing() || !chat || !text || session().token() != token)
        co_return;
    // While channel posts are being composed the send is not even tried, as the first test fails.
    // That case and a refused send both fall through to the message below, and the sheet stays
    // open for another try.
    if (!chat->composeChannelPosts() && chat->sendImmediateText(*text)) {
        sheet->close(false);
        co_return;
    }
    showAppToast(appStrings().shareOutsideFailed());
}

}  // namespace

// The panel is created in the initialiser list because place and resizeEvent use it without a null
// test. The order in the body matters too: setTab needs the buttons and the pages, and the sheet
// is placed before it is shown.
AttachSheet::AttachSheet(ChatController& controller, QWidget* window, std::function<void(bool)> closed)
    : QWidget(window)
    , _chat(&controller)
    , _closed(std::move(closed))
    , _panel(new QWidget(this))
{
    setObjectName(QStringLiteral("attach sheet"));
    // Matters only for a close that comes through Qt: close(bool) hides QWidget::close and calls
    // deleteLater itself.
    setAttribute(Qt::WA_DeleteOnClose);
    new EscapeCloses(this, [this] { close(false); });
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 14, 0, 0);
    column->setSpacing(6);
    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(8, 0, 8, 0);
    // The order here, the order of the pages added below and the values of the Tab enum must
    // agree, since the position alone links a button to its page. The empty Icon gives the last
    // tab the brand mark.
    const std::pair<Icon, std::function<QString()>> tabList[] = {
        {attachIconPhotos, [] { return appStrings().galleryTab(); }},
        {attachIconFile, [] { return appStrings().attachFilesTab(); }},
        {attachIconPin, [] { return appStrings().attachLocation(); }},
        {Icon{}, [] { return appStrings().attachKestuTab(); }}};
    int index = 0;
    for (const auto& [icon, label] : tabList) {
        auto* button = new AttachTabButton(icon, label, _panel);
        button->setObjectName(QStringLiteral("tab %1").arg(index));
        // The index is captured by value; a reference would see the later increments and outlive
        // the variable.
        button->setOnTap([this, index] { setTab(index); });
        tabs->addWidget(button);
        _tabButtons << button;
        ++index;
    }
    column->addLayout(tabs);
    _pages = new QStackedLayout;
    _pages->addWidget(buildGallery());
    _pages->addWidget(buildFiles());
    _pages->addWidget(buildLocation());
    _pages->addWidget(buildOwn());
    column->addLayout(_pages, 1);
    setTab(gallery);
    place();
    coverParent(this);
    show();
    raise();
}

AttachSheet::~AttachSheet() = default;

void AttachSheet::setTab(int tab)
{
    // Out of range values go to the nearest tab, for example 7 to 3 and -1 to 0, so the stack is
    // given an index it has.
    _tab = std::clamp(tab, 0, 3);
    _pages->setCurrentIndex(_tab);
    for (int i = 0; i < _tabButtons.size(); ++i)
        static_cast<AttachTabButton*>(_tabButtons[i])->setSelected(i == _tab);
}

QWidget* AttachSheet::buildGallery()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // The hook's grid replaces the whole page. Its callback holds the sheet weakly, since the grid
    // may report paths after the sheet has gone.
    if (attachHooks().galleryGrid) {
        QPointer<AttachSheet> self = this;
        column->addWidget(attachHooks().galleryGrid(
            [self](QStringList paths) {
                if (self)
                    self->stagePicked(paths);
            },
            page));
        return page;
    }
    // Without the gallery grid: pictures and videos from the file dialog, the
    // button set in as on the other tabs.
    column->setContentsMargins(24, 8, 24, 8);
    column->addStretch(1);
    auto* pick = new GlossyButton([] { return appStrings().galleryTab(); }, [this] {
        const QStringList paths = QFileDialog::getOpenFileNames(
            window(), {}, {}, QStringLiteral("Media (*.png *.jpg *.jpeg *.gif *.webp *.heic *.mp4 *.mov *.webm)"));
        // A cancelled dialog gives an empty list, which leaves the sheet open.
        if (!paths.isEmpty())
            stagePicked(paths);
    }, true, 0.8, attachIconPhotos, page);
    pick->setObjectName(QStringLiteral("pick media"));
    column->addWidget(pick);
    column->addStretch(1);
    return page;
}

// The controller is copied to a local pointer and the sheet closed before staging starts, so the
// loop does not depend on the sheet. The controller is tested before each path, and if it goes
// part way the remaining paths are dropped.
void AttachSheet::stagePicked(const QStringList& paths)
{
    QPointer<ChatController> chat = _chat;
    close(false);
    for (const QString& path : paths) {
        if (!chat || chat->disposed())
            return;
        chat->stagePickedFile(path);
    }
}

QWidget* AttachSheet::buildFiles()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 8, 24, 8);
    column->addStretch(1);
    auto* icon = new QLabel(page);
    icon->setFont(iconFont(48));
    icon->setText(QString(QChar(attachIconFolder.code)));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* hint = attachNote([] { return appStrings().attachPickDoc(); }, 14, true, page);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    QPointer<ChatController> chat = _chat;
    auto* choose = new GlossyButton([] { return appStrings().attachChooseFile(); }, [this, chat] {
        // The sheet is a child widget, so window() is the top-level window around it. That window
        // outlasts the sheet and can carry the file dialog. Closing only schedules deletion, so
        // this handler may go on running afterwards.
        QWidget* context = window();
        close(false);
        if (chat)
            runLogged(chat->pickAndStageAttachment(context), QStringLiteral("attach: file"));
    }, true, 0.8, attachIconClip, page);
    choose->setObjectName(QStringLiteral("choose file"));
    auto* music = new PanelButton([] { return appStrings().attachMusic(); }, [this, chat] {
        // As for the file button, the lasting window is fetched first and the sheet closed before
        // the picker starts.
        QWidget* context = window();
        close(false);
        if (chat)
            runLogged(chat->pickAndStageMusic(context), QStringLiteral("attach: music"));
    }, false, attachIconMusic, page);
    music->setObjectName(QStringLiteral("music"));
    column->addWidget(choose);
    column->addWidget(music);
    column->addStretch(1);
    return page;
}

QWidget* AttachSheet::buildLocation()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 8, 24, 8);
    column->addStretch(1);
    auto* share = new GlossyButton([] { return appStrings().attachLocation(); }, [this] { shareLocation(); }, true,
                                   0.8, attachIconPin, page);
    share->setObjectName(QStringLiteral("share location"));
    column->addWidget(share);
    column->addStretch(1);
    return page;
}

void AttachSheet::shareLocation()
{
    // The coroutine calls the hook without testing it, so a missing one must be stopped here.
    if (!attachHooks().pickPlace)
        return;
    runLogged(attachShareLocation(this, _chat), QStringLiteral("attach: location"));
}

QWidget* AttachSheet::buildOwn()
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A plain child paints no background of its own, so the sheet shows
    // through. (Translucency asked of a widget made without a parent gives it
    // a window of its own, which shows whatever lay under the sheet.)
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(10);
    // Polls are not offered while channel posts are being composed. The test is made once, when
    // the page is built.
    if (_chat && !_chat->composeChannelPosts()) {
        auto* poll = new PanelButton([] { return appStrings().chatAttachPoll(); }, [this] { choosePoll(); }, false,
                                     attachIconPoll, body);
        poll->setObjectName(QStringLiteral("poll"));
        column->addWidget(poll);
    }
    _sectionTabs = new SegmentedTabs(
        [] {
            const AppLocalizations& s = appStrings();
            return QStringList{s.attachSectionThemes(), s.attachSectionAlbums(), s.attachSectionLibrary()};
        },
        _section, [this](int i) { setSection(i); }, {}, body);
    _sectionTabs->setObjectName(QStringLiteral("sections"));
    column->addWidget(_sectionTabs);
    // rebuildSection returns at once without this box, so it has to exist before the call at the
    // end of this method.
    _sectionBox = new QWidget(body);
    auto* sectionColumn = new QVBoxLayout(_sectionBox);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_sectionBox);
    column->addStretch(1);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    rebuildSection();
    return scroll;
}

void AttachSheet::setSection(int section)
{
    // The test of _sectionContent lets a call for the current section through while nothing has
    // been built for it yet.
    if (section == _section && _sectionContent)
        return;
    _section = section;
    // The tabs keep no selection of their own.
    if (_sectionTabs)
        _sectionTabs->setSelected(section);
    rebuildSection();
}

// Replaces the content of _sectionBox with that of _section: 0 is the themes grid, 1 the albums,
// and any other value the library.
void AttachSheet::rebuildSection()
{
    if (!_sectionBox || !_chat)
        return;
    // A section chosen again starts afresh.
    delete _sectionContent;
    _sectionContent = nullptr;
    QWidget* content = nullptr;
    QPointer<AttachSheet> self = this;
    // Handed to the hooks' sections, which can then close the sheet without holding a pointer to
    // it; the call does nothing once the sheet has gone.
    auto closeSheet = [self] {
        if (self)
            self->close(false);
    };
    if (_section == 0) {
        content = new QWidget(_sectionBox);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(
            attachNote([] { return appStrings().attachSendTheme(); }, 15, false, content, QFont::DemiBold));
        column->addWidget(attachNote([] { return appStrings().attachSendThemeNote(); }, 12, true, content));
        auto* grid = new QGridLayout;
        grid->setSpacing(10);
        const QList<ThemeSpec> themes = themesNotifier().value();
        // Widths below 320 count as 320, which matters for the first build, made in the
        // constructor before the sheet has been placed. That gives (320 - 32) / 120 + 1 = 3
        // columns, the division dropping its remainder.
        const int perRow = std::max(1, (std::max(width(), 320) - 32) / 120 + 1);
        for (int i = 0; i < themes.size(); ++i) {
            auto* cell = new AttachThemeCell(themes[i], content);
            const ThemeSpec spec = themes[i];
            cell->setOnTap([self, spec] {
                if (self)
                    self->chooseTheme(spec);
            });
            // Fills row by row: with 3 columns, cell 4 lands in row 1, column 1, both counted from
            // 0.
            grid->addWidget(cell, i / perRow, i % perRow);
        }
        column->addLayout(grid);
    } else if (_section == 1) {
        content = attachHooks().albumsSection ? attachHooks().albumsSection(*_chat, closeSheet, _sectionBox)
                                              : nullptr;
    } else {
        content = attachHooks().librarySection ? attachHooks().librarySection(*_chat, closeSheet, _sectionBox)
                                               : nullptr;
    }
    // A missing hook, or one that returns null, gets an empty widget, so _sectionContent is set
    // after each completed rebuild and the early return in setSection works.
    if (!content)
        content = new QWidget(_sectionBox);
    content->setObjectName(QStringLiteral("section %1").arg(_section));
    _sectionContent = content;
    _sectionBox->layout()->addWidget(content);
}

// Only reports true; the callback given by showAttachSheet is what opens the poll sheet.
void AttachSheet::choosePoll() { close(true); }

void AttachSheet::chooseTheme(const ThemeSpec& spec)
{
    runLogged(attachStageTheme(this, _chat, spec), QStringLiteral("attach: theme"));
}

// The flag is set before anything else, so a second call, even one made from the callback, returns
// at once and _closed runs no more than once. Deletion is deferred because calls come from
// handlers of the sheet and its children, which must be able to return first.
void AttachSheet::close(bool result)
{
    if (_closing)
        return;
    _closing = true;
    hide();
    deleteLater();
    if (_closed)
        _closed(result);
}

void AttachSheet::dragTo(double fraction)
{
    // With the limits in the header, 0.39 closes the sheet, while 0.95 is held at 0.92.
    if (fraction < kMin) {
        close(false);
        return;
    }
    _fraction = std::min(fraction, kMax);
    place();
}

// Lays out the panel itself instead of leaving that to resizeEvent, because a drag changes only
// the fraction and an unchanged size brings no resize event. In a 1000 by 1000 parent at 0.55 the
// panel is 550 high, 640 wide and starts at x 180.
void AttachSheet::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    const int h = int(std::lround(height() * _fraction));
    const int w = std::min(width(), 640);
    _panel->setGeometry((width() - w) / 2, height() - h, w, h);
}

void AttachSheet::resizeEvent(QResizeEvent*)
{
    // Takes the sheet back to the parent's full area if it was given another geometry. The
    // comparison stops the nested setGeometry from repeating without end.
    if (parentWidget() && geometry() != parentWidget()->rect())
        setGeometry(parentWidget()->rect());
    const int h = int(std::lround(height() * _fraction));
    const int w = std::min(width(), 640);
    _panel->setGeometry((width() - w) / 2, height() - h, w, h);
}

void AttachSheet::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 70));
    // The panel's surface is painted here, on the sheet, and shows through the panel, which is a
    // plain child widget.
    const QRectF panel(_panel->geometry());
    QPainterPath path;
    // The shape runs 18 pixels past the panel's bottom, which is also the sheet's, so the lower
    // rounded corners are cut off and only the upper two show.
    path.addRoundedRect(panel.adjusted(0, 0, 0, 18), 18, 18);
    p.fillPath(path, skin.surface);
    p.setBrush(skin.subtext);
    p.setPen(Qt::NoPen);
    // The drag handle takes up 6 to 10 pixels below the panel's top, inside the column's top
    // margin of 14.
    p.drawRoundedRect(QRectF(panel.center().x() - 20, panel.top() + 6, 40, 4), 2, 2);
}

void AttachSheet::mousePressEvent(QMouseEvent* event)
{
    // The top 20 pixels of the panel start a drag. A press elsewhere on the panel that reaches the
    // sheet does nothing, and one on the dimmed area closes it.
    const QRect grabber(_panel->x(), _panel->y(), _panel->width(), 20);
    if (grabber.contains(event->position().toPoint())) {
        _dragging = true;
        return;
    }
    if (!_panel->geometry().contains(event->position().toPoint()))
        close(false);
}

void AttachSheet::mouseMoveEvent(QMouseEvent* event)
{
    // Turns the pointer's distance from the bottom into a fraction: at y 200 in a sheet 800 high
    // it is 600 / 800 = 0.75. The height test guards the division.
    if (_dragging && height() > 0)
        dragTo((height() - event->position().y()) / height());
}

void AttachSheet::mouseReleaseEvent(QMouseEvent*) { _dragging = false; }

// Returns null when there is no context to take a window from. Otherwise the window owns the
// sheet, which also deletes itself on closing, so the caller must not delete the pointer or rely
// on it lasting.
AttachSheet* showAttachSheet(QWidget* context, ChatController& controller)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    QPointer<QWidget> caller = context;
    QPointer<ChatController> chat = &controller;
    // The callback may run long after this call, so it holds the caller and the controller weakly.
    // The poll sheet is opened on the caller, as the attach sheet is on its way out by then.
    return new AttachSheet(controller, window, [caller, chat](bool poll) {
        if (poll && caller && chat && attachHooks().showPollSheet)
            attachHooks().showPollSheet(caller, chat->chat().id());
    });
}

}  // namespace kestu
