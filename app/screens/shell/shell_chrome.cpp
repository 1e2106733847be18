/*
 * Builds and places what lies over the shell's pages: title and bottom bars, edge fades and
 * scrims, call and media docks, the banner card and the chat search panel. State changes go
 * through queueLay, which folds them into one later lay, while the shell's laidOut signal runs lay
 * at once. A pass dresses the panes in use first and then lays docks, banner and search over the
 * front pane, because a dock may sit in a slot of the title row just laid. Bar contents are
 * rebuilt only when a text key differs; docks are made anew on each pass.
 */
#include "app/screens/shell/shell_chrome.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>

#include "app/apps/app_host.h"
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/settings.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/back_handling.h"
#include "app/screens/shell/banners.h"
#include "app/screens/shell/chat_menu.h"
#include "app/screens/shell/island_dock.h"
#include "app/screens/shell/roads.h"
#include "app/screens/shell/swipe_back.h"
#include "app/screens/shell/video_message_dock.h"
#include "app/screens/shell/shell_bars.h"
#include "app/shell_port/shell_hooks.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/scroll_state.h"

namespace kestu {

namespace {

// A dock in its pill form: the glass capsule, an icon and its words.
class DockPill : public Pressable {
public:
    // The pill keeps its own copy of the snapshot and has no way to refresh it. When the dock
    // source changes, a new layout pass throws the pill away and makes another.
    DockPill(DockKind kind, const DockSnapshot& snapshot, bool words, QWidget* parent)
        : Pressable(parent)
        , _kind(kind)
        , _snapshot(snapshot)
        , _words(words)
    {
        setObjectName(kindName(kind));
        setBorderRadius(20);
        DockSource* source = dockSource();
        // The source is held through a QPointer, so a tap does nothing when there was no source at
        // build time or it has been destroyed since. A video pill has no action of its own.
        setOnTap([kind, source = QPointer<DockSource>(source)] {
            if (!source)
                return;
            switch (kind) {
            case DockKind::call:
                source->restoreCall();
                break;
            case DockKind::voice:
                source->backToVoiceRoom();
                break;
            case DockKind::elsewhere:
                source->takeOver();
                break;
            case DockKind::audio:
                source->togglePlay();
                break;
            case DockKind::video:
                break;
            }
        });
    }

    static QString kindName(DockKind kind)
    {
        // The enum value is the index, so this list has to stay in the order and length of
        // DockKind; a kind added without a name here would read past the end.
        static const char* const names[] = {"call", "voice", "remote", "video", "audio"};
        return QLatin1String(names[static_cast<int>(kind)]);
    }

    // For a call the phase is tested before the video flag: dialling reads as connecting with or
    // without video, ringing picks one of two incoming texts, and other phases fall through to the
    // texts of a running call. Audio joins title and speed with two spaces, and a missing title
    // counts as an empty one.
    QString text() const
    {
        const AppLocalizations& s = appStrings();
        switch (_kind) {
        case DockKind::call:
            if (_snapshot.call == CallPhase::dialling)
                return s.voiceConnecting();
            if (_snapshot.call == CallPhase::ringing)
                return _snapshot.callVideo ? s.callIncomingVideo() : s.bubbleIncomingCall();
            return _snapshot.callVideo ? s.callDockVideo() : s.callDockCall();
        case DockKind::voice:
            return s.voiceConnecting();
        case DockKind::elsewhere:
            return _snapshot.remoteCall ? s.callElsewhere() : s.voiceElsewhere();
        case DockKind::audio:
            return _snapshot.audioTitle.value_or(QString()) + QStringLiteral("  ") + speedLabel(_snapshot.audioSpeed);
        case DockKind::video:
            return {};
        }
        return {};
    }

protected:
    // The painting mirrors itself by hand from the layout direction, so a change of direction
    // needs a repaint even though the size stays the same.
    void changeEvent(QEvent* event) override
    {
        Pressable::changeEvent(event);
        if (event->type() == QEvent::LayoutDirectionChange)
            update();
    }

    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        paintGlassCapsule(painter, r, glassCapsule(skin, std::min(r.width(), r.height()) / 2));
        Icon icon{0xe89f};  // open_in_full
        QColor tone = skin.success;
        if (_kind == DockKind::voice) {
            icon = Icon{0xe311};  // headset_mic
            tone = skin.accent;
        } else if (_kind == DockKind::elsewhere) {
            icon = Icon{0xe0e2};
            tone = skin.text;
        } else if (_kind == DockKind::audio || _kind == DockKind::video) {
            icon = _snapshot.audioPlaying ? Icon{0xe034} : Icon{0xe037};
            tone = skin.text;
        }
        // The icon takes a square of the pill's short side: at the leading
        // end of a lying pill, at the top of an upright one (a side dock).
        const double s = std::min(r.height(), r.width());
        const bool upright = r.height() > r.width();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // A lying pill of 200 by 40 gives r 198 by 38, so s is 38: the leading icon takes x 1 to
        // 39 and the trailing one 161 to 199, swapped in a right-to-left layout. An upright pill
        // of 46 by 160 puts both squares of 44 at its top and bottom instead, where direction
        // plays no part.
        const QRectF first(upright || !rtl ? r.left() : r.right() - s, r.top(), s, s);
        const QRectF last = upright ? QRectF(r.left(), r.bottom() - s, s, s)
                                    : QRectF(rtl ? r.left() : r.right() - s, r.top(), s, s);
        paintIcon(painter, icon, first, s * 0.5, tone);
        if (_kind == DockKind::call)
            paintIcon(painter, Icon{0xe0b1}, last, s * 0.5, skin.danger);
        // An upright pill is only as wide as its icon, so it shows no words even when they were
        // asked for.
        if (!_words || upright)
            return;
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setWeight(QFont::DemiBold);
        painter.setFont(f);
        painter.setPen(skin.text);
        // A call keeps a whole icon square free at the trailing end for its call_end icon, the
        // others only a margin of 12. In the 198 by 38 case above that leaves 122 for a call's
        // words and 148 for the rest; longer text is cut with an ellipsis.
        const double trail = _kind == DockKind::call ? s : 12;
        const QRectF words = rtl ? r.adjusted(trail, 0, -s, 0) : r.adjusted(s, 0, -trail, 0);
        painter.drawText(words, Qt::AlignVCenter | Qt::AlignLeading,
                         QFontMetrics(f).elidedText(text(), Qt::ElideRight, static_cast<int>(words.width())));
    }

private:
    DockKind _kind;
    DockSnapshot _snapshot;
    bool _words;
};

// The call's dock: open_in_full brings the call back, the words say what
// runs, call_end hangs up; a tap anywhere on the pill brings it back too.
QWidget* shellCallDock(const DockSnapshot& snapshot, bool compact, bool words, QWidget* parent)
{
    const AppLocalizations& s = appStrings();
    const KestuSkin& skin = skinOf(parent);
    // The compact height of 40 matches the height layDocks gives a dock beside the title; the
    // strip form is 50 high.
    const double z = compact ? 40 : 50;
    QPointer<DockSource> source = dockSource();
    const auto restore = [source] {
        if (source)
            source->restoreCall();
    };
    IslandButton::Options back;
    back.size = z;
    back.icon = Icon{0xf1ce};  // open_in_full
    back.color = skin.success;
    back.tooltip = s.callDockReturnHint();
    back.onTap = restore;
    IslandButton::Options end;
    end.size = z;
    end.icon = Icons::callEnd;
    end.color = skin.danger;
    end.onTap = [source] {
        if (source)
            source->hangUp();
    };
    // The text is chosen in two steps. Ringing or running picks the base words, then dialling
    // replaces them altogether, so a dialling call never carries the return hint. Otherwise only
    // the strip form adds the hint after a middle dot, as a compact dock has no room for it.
    QString text;
    if (snapshot.call == CallPhase::ringing)
        text = snapshot.callVideo ? s.callIncomingVideo() : s.bubbleIncomingCall();
    else
        text = snapshot.callVideo ? s.callDockVideo() : s.callDockCall();
    if (snapshot.call == CallPhase::dialling)
        text = s.voiceConnecting();
    else if (!compact)
        text += QStringLiteral(" \u00B7 ") + s.callDockReturnHint();
    IslandDock::Options parts;
    parts.height = z;
    parts.leading = new IslandButton(back);
    // A strip shows its label whatever the words flag says; a compact dock shows it only when the
    // plan granted it words.
    if (!compact || words)
        parts.label = text;
    parts.trailing = new IslandButton(end);
    parts.onTap = restore;
    auto* dock = new IslandDock(parts, parent);
    dock->setObjectName(QStringLiteral("call"));
    return dock;
}

// The pending state is passed on only together with a remote call, so a voice room held elsewhere
// never appears as being taken over. The object name is the same one DockPill::kindName gives this
// kind.
QWidget* shellElsewhereDock(const DockSnapshot& snapshot, bool compact, bool words, QWidget* parent)
{
    const AppLocalizations& s = appStrings();
    QPointer<DockSource> source = dockSource();
    auto* dock = new ConversationElsewhereDock(
        snapshot.remoteCall ? s.callElsewhere() : s.voiceElsewhere(),
        [source] {
            if (source)
                source->takeOver();
        },
        compact, words, snapshot.remoteCall && snapshot.takeOverPending, parent);
    dock->setObjectName(QStringLiteral("remote"));
    return dock;
}

// The side capsule: a column 46 wide spread from top to bottom on the glass.
class ShellSideCapsule : public QWidget {
public:
    // The children arrive without a parent; adding them to this widget's layout makes the capsule
    // own them. Stretches go only between children: at height 112 with children of 40 and 30, the
    // margins take 12 and the one stretch gets the remaining 30, which pushes the two to the ends.
    ShellSideCapsule(std::vector<QWidget*> children, int height)
    {
        setFixedSize(46, height);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(0);
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (i > 0)
                column->addStretch(1);
            column->addWidget(children[i], 0, Qt::AlignHCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintGlassCapsule(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), glassCapsule(skinOf(this), 23));
    }
};

// A round danger-coloured button with a white call_end: the side dock's hang-up.
class ShellHangUpDot : public Pressable {
public:
    explicit ShellHangUpDot(std::function<void()> tap)
    {
        setFixedSize(30, 30);
        setCircle(true);
        setOnTap(std::move(tap));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(skinOf(this).danger);
        p.drawEllipse(QRectF(rect()));
        paintIcon(p, Icons::callEnd, QRectF(rect()), 16, Qt::white);
    }
};

// Returns a widget without a parent, which layDocks collects and hands to the draggable column.
// Calls and elsewhere get a glass capsule with real buttons, video its own upright dock, and what
// remains (voice and audio) a wordless DockPill. The words flag of the plan is not needed here,
// since a column 46 wide shows icons only.
QWidget* shellSideDock(DockKind kind, const DockSnapshot& snapshot)
{
    QPointer<DockSource> source = dockSource();
    if (kind == DockKind::call) {
        IslandButton::Options back;
        back.size = 40;
        back.icon = Icon{0xf1ce};  // open_in_full
        back.tooltip = appStrings().callDockReturnHint();
        back.onTap = [source] {
            if (source)
                source->restoreCall();
        };
        auto* capsule = new ShellSideCapsule({new IslandButton(back), new ShellHangUpDot([source] {
                                                  if (source)
                                                      source->hangUp();
                                              })},
                                             112);
        capsule->setObjectName(QStringLiteral("call"));
        return capsule;
    }
    if (kind == DockKind::elsewhere) {
        const bool busy = snapshot.remoteCall && snapshot.takeOverPending;
        IslandButton::Options take;
        take.size = 40;
        take.icon = snapshot.remoteCall ? Icon{0xe0dd} : Icon{0xe311};  // phonelink_ring, headset_mic
        take.tooltip = appStrings().conversationTakeOver();
        take.busy = busy;
        // While a take-over is pending the button gets no tap handler at all, so a second tap
        // can't ask for the same call again.
        if (!busy)
            take.onTap = [source] {
                if (source)
                    source->takeOver();
            };
        auto* capsule = new ShellSideCapsule({new IslandButton(take)}, 56);
        capsule->setObjectName(QStringLiteral("remote"));
        return capsule;
    }
    if (kind == DockKind::video) {
        auto* upright = new VideoMessageDock(true, true);
        upright->setFixedSize(46, 160);
        return upright;
    }
    auto* pill = new DockPill(kind, snapshot, false, nullptr);
    pill->setFixedSize(46, 160);
    return pill;
}

// A bar whose page icons stay centred across its whole width, under the
// buttons at its sides.
class IconsBar : public QWidget {
public:
    IconsBar() { setMinimumHeight(56); }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The icons are a direct child kept out of the row layout, so they have to be stretched
        // over the whole bar by hand on each resize. Lowering them keeps the side buttons on top,
        // where they still receive their clicks.
        if (auto* icons = findChild<PageIcons*>(QString(), Qt::FindDirectChildrenOnly)) {
            icons->setGeometry(rect());
            icons->lower();
        }
    }
};

// The wheel over these bars turns the home pages.
bool pagesByWheel(BottomContent kind) { return kind == BottomContent::homeBar || kind == BottomContent::pageIcons; }

}  // namespace

void installShellChrome()
{
    // The chrome is parented to the shell in its constructor, so the shell deletes it and the bare
    // new leaks nothing. ShellChrome::of finds it again as a direct child.
    setShellExtension([](AppShell& shell) { new ShellChrome(shell); });
}

// The lasting widgets and state of one pane's chrome. The widgets are children of the shell, not
// of this struct, so they are held through QPointers, which turn null if the shell deletes them
// first.
struct ShellChrome::Pane {
    ShellPane which = ShellPane::solo;
    QPointer<BarScrim> topScrim;
    QPointer<EdgeFade> topFade;
    QPointer<EdgeFade> bottomFade;
    QPointer<BarScrim> bottomScrim;
    QPointer<BarSurface> title;
    QPointer<BarSurface> bottom;
    QPointer<GlossyCircleButton> plus;
    QPointer<PageIcons> icons;
    // The keys describe what the bars' contents were built from. layPane compares them to decide
    // whether to rebuild, so whatever a content widget reads only once, at build time, has to be
    // part of its key.
    QString titleKey;
    QString bottomKey;
    BottomContent bottomKind = BottomContent::none;
    // The edge layer fades as one; the home and search top fade also fades
    // on its own with the mid-scroll state.
    LevelFade edge;
    LevelFade mid;
    // Beside the rooms rail the chat's bottom bar stands clear of it.
    LevelFade railInset;
    // The bottom bar's full place in shell coordinates, before the rail inset. It is stored so
    // that the inset's animation can place the bar again between two layout passes.
    QRect bottomFull;
    bool rightToLeft = false;
    // False until the first pass and again after the pane was hidden. While false the fades jump
    // to their value instead of running, so a pane that has just appeared doesn't animate in from
    // a stale state.
    bool laid = false;
    // A held flag says that the current mode wants this piece. Whether it is visible also depends
    // on its opacity, which showEdge works out.
    bool topScrimHeld = false;
    bool topFadeHeld = false;
    bool topFadeByMid = false;
    bool bottomFadeHeld = false;
    bool bottomScrimHeld = false;

    void placeBottom()
    {
        if (!bottom)
            return;
        // The inset is taken from the leading side and the far edge stays put: with an inset of
        // 72, a bar 400 wide starts 72 further in and is 328 wide. Right to left, the right edge
        // moves instead.
        const int inset = static_cast<int>(std::lround(railInset.value()));
        bottom->setGeometry(bottomFull.adjusted(rightToLeft ? 0 : inset, 0, rightToLeft ? -inset : 0, 0));
    }

    // Runs on each step of both fades and once per layout pass, so it reads only stored state. A
    // pass must set the held flags before calling it.
    void showEdge()
    {
        const double layer = edge.value();
        const auto place = [layer](QWidget* piece, bool held, double own, auto setOpacity) {
            // The layer's opacity and the piece's own are multiplied: a layer at 0.5 with the
            // mid-scroll fade at 0.5 shows the top fade at 0.25. At zero the piece is hidden
            // rather than drawn transparent.
            const double opacity = layer * own;
            setOpacity(opacity);
            piece->setVisible(held && opacity > 0);
        };
        place(topScrim, topScrimHeld, 1, [this](double o) { topScrim->setOpacity(o); });
        place(topFade, topFadeHeld, topFadeByMid ? mid.value() : 1, [this](double o) { topFade->setOpacity(o); });
        place(bottomFade, bottomFadeHeld, 1, [this](double o) { bottomFade->setOpacity(o); });
        place(bottomScrim, bottomScrimHeld, 1, [this](double o) { bottomScrim->setOpacity(o); });
    }
};

// The menu actions are built from the banner center, so _banners has to be initialised before
// _menu. Members are initialised in the order the class declares them, not in the order of this
// list.
ShellChrome::ShellChrome(AppShell& shell)
    : QObject(&shell)
    , _shell(shell)
    , _banners(std::make_unique<BannerCenter>(shell.state()))
    , _menu(std::make_unique<ChatMenuActions>(shell, *_banners))
{
    setObjectName(QStringLiteral("shell chrome"));
    _banners->listen();
    connect(_banners.get(), &BannerCenter::changed, this, &ShellChrome::queueLay);
    // The overlay hook is read once, here. A hook installed after the chrome was made isn't picked
    // up.
    if (shellHooks().callOverlay)
        _callOverlay = shellHooks().callOverlay(shell);
    setShellLayer(_callOverlay, ShellLayer::top);
    // Connected straight to lay, without the queue: the pane rectangles have just changed, and a
    // delayed pass would leave the bars at their old places in the meantime.
    connect(&shell, &AppShell::laidOut, this, &ShellChrome::lay);
    // The search field sits in the title bar or in the bottom bar, depending on the look. The
    // bottom bar is tried only when the title holds no field, and a pane without either is passed
    // over.
    connect(&shell.state(), &ShellState::searchFocusRequested, this, [this] {
        for (auto& [which, pane] : _panes) {
            if (!pane->title)
                continue;
            if (auto* field = pane->title->findChild<SearchField*>())
                field->edit()->setFocus();
            else if (pane->bottom) {
                if (auto* bottomField = pane->bottom->findChild<SearchField*>())
                    bottomField->edit()->setFocus();
            }
        }
    });
    connect(&pageMenu(), &ChangeNotifier::changed, this, &ShellChrome::queueLay);
    // The fades take the skin's page colours when laid, and the bars' texts
    // are the catalogue's: both are laid again on a change.
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, &ShellChrome::queueLay);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &ShellChrome::queueLay);
    connect(&shell.state().searchMidScroll(), &ChangeNotifier::changed, this, &ShellChrome::queueLay);
    connect(&communityRailOpen(), &ChangeNotifier::changed, this, &ShellChrome::queueLay);
    // There may be no dock source when the chrome is made. In that case nothing is connected here,
    // and docks are refreshed only by passes that something else causes.
    if (DockSource* source = dockSource())
        connect(source, &DockSource::changed, this, &ShellChrome::queueLay);
    escapeRequests().listen(this, [this](const Event&) { escape(); });
    attachSwipeBack();
    _roads = new ShellRoads(shell);
    _roads->listen();
    // This filter serves the mouse's back button over the shell. The wheel is caught by the same
    // filter on the bottom bars, installed in pane().
    shell.installEventFilter(this);
}

// Defined here because the unique pointers to Pane need the complete type to delete it, and Pane
// is known only in this source file.
ShellChrome::~ShellChrome() = default;

void ShellChrome::attachSwipeBack()
{
    // The bodies over the pager: each mode's own back, when it has one.
    for (ShellPane which : {ShellPane::left, ShellPane::right}) {
        OverlayBody* body = _shell.overlay(which);
        auto* swipe = new SwipeBack(body, {}, true);
        // Enabling and going back are two switches over the same modes and must agree: a mode
        // enabled here but absent from the back handler would swallow the swipe without effect.
        // Chat and app ask a setting each time, so a changed setting counts without attaching
        // again.
        swipe->setEnabledWhen([body] {
            switch (body->showing()) {
            case ShellMode::chat:
                return !swipeNavigationOff().value();
            case ShellMode::app:
                return appSwipeBackEnabled().value();
            case ShellMode::page:
            case ShellMode::style:
            case ShellMode::inner:
                return true;
            default:
                return false;
            }
        });
        swipe->setOnBack([body, this] {
            ShellState& state = _shell.state();
            switch (body->showing()) {
            case ShellMode::chat:
                runLogged(state.backToHome(), QStringLiteral("shell: swiped back from the chat"));
                break;
            case ShellMode::page:
                state.popEntity();
                break;
            case ShellMode::style:
                state.closeStyle();
                break;
            case ShellMode::app:
                state.exitApp();
                break;
            case ShellMode::inner:
                state.popInner();
                break;
            default:
                break;
            }
        });
    }
    // A sideways swipe closes the search.
    if (QWidget* search = _shell.searchBody()) {
        auto* swipe = new SwipeBack(search, [this] { _shell.state().closeSearch(); }, true);
        swipe->setEnabledWhen([this] { return _shell.state().mode() == ShellMode::search; });
    }
}

ShellChrome* ShellChrome::of(AppShell& shell) { return shell.findChild<ShellChrome*>(QString(), Qt::FindDirectChildrenOnly); }

// Makes the pane's chrome on first use and returns the same one afterwards. Use findPane to look
// without creating: a call here for a pane not in use would add its widgets to the shell.
ShellChrome::Pane& ShellChrome::pane(ShellPane which)
{
    auto& slot = _panes[which];
    if (!slot) {
        slot = std::make_unique<Pane>();
        slot->which = which;
        QWidget* host = &_shell;
        slot->topScrim = new BarScrim(BarEdge::top, host);
        slot->topFade = new EdgeFade(BarEdge::top, host);
        slot->bottomFade = new EdgeFade(BarEdge::bottom, host);
        slot->bottomScrim = new BarScrim(BarEdge::bottom, host);
        slot->title = new BarSurface(BarEdge::top, host);
        slot->title->setObjectName(QStringLiteral("title bar"));
        slot->bottom = new BarSurface(BarEdge::bottom, host);
        slot->bottom->setObjectName(QStringLiteral("bottom bar"));
        slot->bottom->installEventFilter(this);
        // The steps capture the raw address of the Pane. It stays valid when the map grows because
        // the Pane lives on the heap behind a unique pointer, and the fades are its own members,
        // so they go when it goes.
        Pane* made = slot.get();
        slot->edge.setOnStep([made] { made->showEdge(); });
        slot->mid.setOnStep([made] { made->showEdge(); });
        slot->railInset.setOnStep([made] { made->placeBottom(); });
    }
    return *slot;
}

const ShellChrome::Pane* ShellChrome::findPane(ShellPane which) const
{
    const auto it = _panes.find(which);
    return it == _panes.end() ? nullptr : it->second.get();
}

// A bar that exists but is hidden counts as absent, and so does one whose shell isn't shown,
// because isVisible asks the ancestors too. The getters below follow the same rule; a fade at
// opacity 0, for example, gives null.
BarSurface* ShellChrome::titleBar(ShellPane which) const
{
    const Pane* p = findPane(which);
    return p && p->title && p->title->isVisible() ? p->title.data() : nullptr;
}

BarSurface* ShellChrome::bottomBar(ShellPane which) const
{
    const Pane* p = findPane(which);
    return p && p->bottom && p->bottom->isVisible() ? p->bottom.data() : nullptr;
}

QWidget* ShellChrome::plusButton(ShellPane which) const
{
    const Pane* p = findPane(which);
    return p && p->plus && p->plus->isVisible() ? p->plus.data() : nullptr;
}

EdgeFade* ShellChrome::topFade(ShellPane which) const
{
    const Pane* p = findPane(which);
    return p && p->topFade && p->topFade->isVisible() ? p->topFade.data() : nullptr;
}

EdgeFade* ShellChrome::bottomFade(ShellPane which) const
{
    const Pane* p = findPane(which);
    return p && p->bottomFade && p->bottomFade->isVisible() ? p->bottomFade.data() : nullptr;
}

BarScrim* ShellChrome::topScrim(ShellPane which) const
{
    const Pane* p = findPane(which);
    return p && p->topScrim && p->topScrim->isVisible() ? p->topScrim.data() : nullptr;
}

BarScrim* ShellChrome::bottomScrim(ShellPane which) const
{
    const Pane* p = findPane(which);
    return p && p->bottomScrim && p->bottomScrim->isVisible() ? p->bottomScrim.data() : nullptr;
}

BannerCard* ShellChrome::bannerCard() const { return _card; }

// The pointers can have turned null since the last pass, when a dock was deleted by something
// else, so those are left out.
QList<QWidget*> ShellChrome::dockWidgets() const
{
    QList<QWidget*> list;
    for (const auto& dock : _docks) {
        if (dock)
            list << dock.data();
    }
    return list;
}

// Has to match the pane that lay hands to layFront, because layDocks looks up the title row's slot
// through it.
ShellPane ShellChrome::frontPane() const { return _shell.isSplitNow() ? ShellPane::right : ShellPane::solo; }

// Changes often come in bursts. The first starts a zero timer and the rest return early, so three
// notifications in one turn of the event loop cost one pass. The timer is bound to this object and
// doesn't fire after its destruction.
void ShellChrome::queueLay()
{
    if (_layQueued)
        return;
    _layQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before lay runs, so that a change raised during the pass queues another one
        // instead of being lost.
        _layQueued = false;
        lay();
    });
}

void ShellChrome::lay()
{
    ShellState& state = _shell.state();
    const bool split = _shell.isSplitNow();
    const ShellPane first = split ? ShellPane::left : ShellPane::solo;
    const ShellPane unused = split ? ShellPane::solo : ShellPane::left;
    // A pane that is gone hides its chrome.
    for (ShellPane hide : {unused, split ? unused : ShellPane::right}) {
        if (auto it = _panes.find(hide); it != _panes.end()) {
            Pane& p = *it->second;
            for (QWidget* w : std::initializer_list<QWidget*>{p.topScrim, p.topFade, p.bottomFade, p.bottomScrim,
                                                              p.title, p.bottom, p.plus}) {
                if (w)
                    w->hide();
            }
            // Without clearing the flags, a fade step arriving late could show a piece of the
            // hidden pane again through showEdge.
            p.topScrimHeld = p.topFadeHeld = p.bottomFadeHeld = p.bottomScrimHeld = false;
            p.laid = false;
            p.edge.jumpTo(0);
        }
    }
    layPane(pane(first), state.modeFor(first), _shell.paneRect(first), _shell.paneLayout(first), !split);
    if (split) {
        const ShellMode right = state.modeFor(ShellPane::right);
        layPane(pane(ShellPane::right), right, _shell.paneRect(ShellPane::right),
                _shell.paneLayout(ShellPane::right), true);
        layFront(right, _shell.paneRect(ShellPane::right), _shell.paneLayout(ShellPane::right));
    } else {
        layFront(state.modeFor(first), _shell.paneRect(first), _shell.paneLayout(first));
    }
    // The call screen stays above every bar, dock and banner laid here, and
    // what is open over the shell above them all.
    _shell.restack();
}

// Returns new, parentless content for the title bar, or null for an empty one. Called only when
// the title key changed, so what is read here by value stays as it is until the key differs.
QWidget* ShellChrome::makeTitle(TitleContent kind, ShellMode mode)
{
    ShellState& state = _shell.state();
    const ShellHooks& hooks = shellHooks();
    switch (kind) {
    case TitleContent::none:
        return nullptr;
    case TitleContent::feedSwitch:
        // Two cases look alike on screen: without the hook there is no content, while a hook that
        // returns null still gives an empty strip. The leading stretch pushes the tabs to the
        // trailing end.
        if (hooks.feedTabSwitch) {
            auto* strip = new QWidget;
            auto* row = new QHBoxLayout(strip);
            row->setContentsMargins(0, 0, 8, 0);
            row->addStretch(1);
            if (QWidget* tabs = hooks.feedTabSwitch(_shell))
                row->addWidget(tabs);
            return strip;
        }
        return nullptr;
    case TitleContent::logo:
        return new BarLogo;
    case TitleContent::chatTitle:
        return new ChatTitleRow(_shell, [this] { showChatMenu(); });
    case TitleContent::searchField:
        return new SearchField(
            state.searchQuery().value(), [this](const QString& text) { _shell.state().searchQuery().setValue(text); },
            [this] { _shell.state().closeSearch(); });
    case TitleContent::pageBar: {
        // The trailing handler captures its own copy of the action pointer, so the function it
        // calls stays alive while this bar does, even after the menu was set to something else.
        // With no action the bar gets an empty handler.
        const PageMenuAction action = pageMenu().value();
        std::function<void()> trailing;
        if (action)
            trailing = [action] { (*action)(); };
        return new PageBar(QString(), [this] { _shell.state().popEntity(); }, trailing);
    }
    case TitleContent::styleBar:
        return new PageBar(appStrings().settingsStyle(), [this] { _shell.state().closeStyle(); }, {});
    case TitleContent::innerBar: {
        const QString title = state.innerStack().empty() ? QString() : state.innerStack().back().shownTitle();
        return new PageBar(title, [this] { _shell.state().popInner(); }, {});
    }
    }
    Q_UNUSED(mode);
    return nullptr;
}

// The counterpart of makeTitle for the bottom bar. The width is needed only by the home bar, to
// decide whether the new-chat button fits beside the page icons; layPane asks the same question
// with the same numbers for the floating button.
QWidget* ShellChrome::makeBottom(BottomContent kind, ShellMode mode, double width)
{
    ShellState& state = _shell.state();
    const ShellHooks& hooks = shellHooks();
    const auto pageIcons = [this, &state](QWidget* parent) {
        auto* icons = new PageIcons(state.homeOrder(), state.page(), [this](int index) { _shell.state().goToPage(index); },
                                    parent);
        return icons;
    };
    // The sizes are rounded to whole pixels: 25 / 0.6 gives 42 for the plus and 23 / 0.6 gives 38
    // for the search. The new-chat hook is looked up at the tap rather than here, so a hook set
    // later works without a rebuild.
    const auto plusAndSearch = [this](QHBoxLayout* row, bool plus) {
        if (plus) {
            auto* add = new IconButton(Icons::add, std::round(25 / 0.6), row->parentWidget());
            add->setObjectName(QStringLiteral("new chat"));
            add->setOnTap([this] {
                if (shellHooks().newChat)
                    shellHooks().newChat(_shell);
            });
            row->addWidget(add);
        }
        auto* search = new IconButton(Icon{0xe8b6}, std::round(23 / 0.6), row->parentWidget());
        search->setObjectName(QStringLiteral("open search"));
        search->setOnTap([this] { _shell.state().openSearch(); });
        row->addWidget(search);
    };
    switch (kind) {
    case BottomContent::none:
        return nullptr;
    case BottomContent::homeBar: {
        auto* bar = new IconsBar;
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(4, 0, 4, 0);
        row->setSpacing(0);
        // Both a missing hook and a hook that returns null leave their place in the row empty, and
        // the stretch after them keeps the plus and search at the trailing end.
        if (hooks.bellButton) {
            if (QWidget* bell = hooks.bellButton(_shell))
                row->addWidget(bell);
        }
        if (hooks.updateLine) {
            if (QWidget* line = hooks.updateLine(_shell))
                row->addWidget(line);
        }
        row->addStretch(1);
        if (state.onChats())
            plusAndSearch(row, plusFitsBeside(width, static_cast<int>(state.homeOrder().size())));
        // The icons stay centred in the whole bar, over the side buttons.
        pageIcons(bar)->lower();
        return bar;
    }
    case BottomContent::pageIcons: {
        auto* bar = new IconsBar;
        pageIcons(bar);
        return bar;
    }
    case BottomContent::searchField:
        return new SearchField(
            state.searchQuery().value(), [this](const QString& text) { _shell.state().searchQuery().setValue(text); },
            [this] { _shell.state().closeSearch(); });
    case BottomContent::chatsButtons: {
        auto* bar = new QWidget;
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 8, 0);
        row->addStretch(1);
        plusAndSearch(row, true);
        return bar;
    }
    case BottomContent::chatBar: {
        OpenChat* chat = state.chat();
        if (!chat)
            return nullptr;
        // The same choice, from the same four values, goes into the bottom key in layPane. A
        // further input added here has to be added there too, or the old bar would stay in place.
        const ChatBottom which = chatBottomFor(chat->chat().kind(), chat->myRole(), state.showChannelMessages(),
                                               state.messageModeChannels().count(static_cast<std::int64_t>(
                                                   chat->chat().id())) > 0);
        std::function<QWidget*(AppShell&, OpenChat&)> make;
        switch (which) {
        case ChatBottom::composer:
            make = hooks.composer;
            break;
        case ChatBottom::channelBar:
            make = hooks.channelBar;
            break;
        case ChatBottom::shopCart:
            make = hooks.shopCartBar;
            break;
        case ChatBottom::shopOwner:
            make = hooks.shopOwnerBar;
            break;
        case ChatBottom::nothing:
            return nullptr;
        }
        QWidget* made = make ? make(_shell, *chat) : nullptr;
        // A bar that brings its own object name keeps it; only nameless ones get the common name.
        if (made)
            made->setObjectName(made->objectName().isEmpty() ? QStringLiteral("chat bottom") : made->objectName());
        return made;
    }
    }
    Q_UNUSED(mode);
    return nullptr;
}

// Dresses one pane in order: edge layer, title bar, bottom bar, floating button, then stacking. It
// can run at any moment and many times over, so it sets geometry and visibility afresh but
// rebuilds contents only on a key change.
void ShellChrome::layPane(Pane& p, ShellMode m, const QRect& rect, const PaneLayout& layout, bool front)
{
    ShellState& state = _shell.state();
    const ShellLook look = currentShellLook();
    const KestuSkin& skin = skinOf(&_shell);
    const double barH = layout.barHeight;
    const double T = 0;
    const double B = 0;
    const bool floating = layout.floating;
    const bool solid = layout.solid;
    OpenChat* chat = state.chat();
    // Chat mode can be set while no chat is loaded. That case counts as not open and takes the
    // plain top fade below instead of the scrim, so chat isn't dereferenced there.
    const bool chatOpen = m == ShellMode::chat && chat;
    const bool composerChat = chatOpen && chat->chat().kind() != "community" && chat->chat().kind() != "work";
    const bool homeOrSearch = m == ShellMode::home || m == ShellMode::search;
    const bool reelsFull = false;  // the feed's videos tab comes with the feed
    // The composer may report less than a bar's height, or nothing yet; the floor of 56 keeps the
    // fade under it at least as tall as the bar.
    const double composerH = std::max(composerHeight().value(), 56.0);
    const auto order = state.homeOrder();
    // The page index is checked against the current order, which can be shorter than it was when
    // the page was chosen. Out of range, page stays empty and the code below treats the home as
    // not scrolled.
    const std::optional<HomeScreen> page =
        state.page() >= 0 && state.page() < order.size() ? std::optional<HomeScreen>(order[state.page()]) : std::nullopt;
    // Turns pane coordinates into shell coordinates, as these widgets are children of the shell
    // and not of the pane. With a right pane starting at 360, x 6 becomes 366.
    const auto at = [&rect](double x, double y, double w, double h) {
        return QRect(rect.left() + static_cast<int>(std::lround(x)), rect.top() + static_cast<int>(std::lround(y)),
                     static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
    };

    // The edge layer: what it holds follows the mode at once; the layer fades
    // in and out as a whole (220 ms, ease-out).
    const QColor dawn = skin.pageGradient.first();
    const QColor dusk = skin.pageGradient.last();
    p.topScrimHeld = p.topFadeHeld = p.topFadeByMid = false;
    if (chatOpen) {
        p.topScrimHeld = true;
        // With a bar height of 56 the scrim is (56 + 38) / 2 + 6 = 53 high, so it ends inside the
        // title bar. layDocks uses the same sum for the top of its dock area.
        p.topScrim->setGeometry(at(0, 0, rect.width(), (barH + 38) / 2 + T + 6));
    } else if (m == ShellMode::chat || m == ShellMode::inner || m == ShellMode::style) {
        p.topFadeHeld = true;
        p.topFade->setFade(184, dawn);
        p.topFade->setGeometry(at(0, 0, rect.width(), barH / 2 + T + 36));
    } else if (homeOrSearch) {
        // Shown only while the page is scrolled off its top (180 ms, linear).
        p.topFadeHeld = p.topFadeByMid = true;
        // This runs on each pass, and without the unique flag every pass would add one more
        // connection. The flag works only with member function pointers, so the slot can't become
        // a lambda. Pages visited earlier stay connected, which costs at most an extra queued
        // pass.
        if (m == ShellMode::home && page)
            connect(&state.homeMidScroll(*page), &ChangeNotifier::changed, this, &ShellChrome::queueLay,
                    Qt::UniqueConnection);
        // Each page keeps its own mid-scroll state, and the search has another. Reading the one
        // for the current mode makes the fade follow at once when the page is turned.
        const bool scrolled = m == ShellMode::home ? (page && state.homeMidScroll(*page).value())
                                                   : state.searchMidScroll().value();
        if (p.laid)
            p.mid.runTo(scrolled ? 1 : 0, 180, false);
        else
            p.mid.jumpTo(scrolled ? 1 : 0);
        p.topFade->setFade(144, dawn);
        p.topFade->setGeometry(at(0, 0, rect.width(), T + 16));
    }
    p.bottomFadeHeld = composerChat;
    if (composerChat) {
        p.bottomFade->setFade(144, dusk);
        p.bottomFade->setGeometry(at(0, rect.height() - composerH - B, rect.width(), composerH + B));
    }
    p.bottomScrimHeld = !reelsFull && (homeOrSearch || m == ShellMode::chats);
    if (p.bottomScrimHeld) {
        const double h = (m == ShellMode::home ? 45 : 56) + B;
        p.bottomScrim->setGeometry(at(0, rect.height() - h, rect.width(), h));
    }
    // The edge layer belongs to floating bars only. In the other layouts its target is 0, and
    // showEdge then hides the pieces although their held flags are set.
    const double edgeOpacity = floating ? look.barOpacity : 0;
    if (p.laid)
        p.edge.runTo(edgeOpacity, BarSurface::kFadeMs);
    else
        p.edge.jumpTo(edgeOpacity);
    // Set only after both fades have read it: the first pass jumps, later ones animate.
    p.laid = true;
    p.showEdge();

    // The title bar.
    const TitleContent titleKind = titleContentFor(m, page, solid, look.reverseChatList);
    // Starts with the language, so that a change of locale builds the title again with new texts,
    // and with the content kind, so that equal details of two kinds can't be taken for each other.
    QString titleKey = appStrings().localeName() + QString::number(static_cast<int>(titleKind)) + QLatin1Char('/');
    if (titleKind == TitleContent::chatTitle && chat) {
        titleKey += QString::number(reinterpret_cast<quintptr>(chat)) + QLatin1Char('/') +
                    QString::fromStdString(chat->chat().title()) + QLatin1Char('/') +
                    QString::number(state.roomSpace() ? state.roomSpace()->id() : 0);
        // The peer's frame, plate and name effect, which the row wears.
        if (const auto peer = state.directPeer())
            titleKey += QString::fromStdString('/' + peer->frame() + '/' + peer->cover() + '/' + peer->name_style());
    } else if (titleKind == TitleContent::innerBar && !state.innerStack().empty())
        titleKey += state.innerStack().back().shownTitle() + QString::number(state.innerStack().size());
    else if (titleKind == TitleContent::pageBar)
        titleKey += QString::number(reinterpret_cast<quintptr>(pageMenu().value().get())) +
                    QString::number(state.entityStack().size());
    // An equal key leaves the content widget untouched, and with it the focus, cursor and typed
    // text of a search field. This matters because typing and scrolling can themselves lead to new
    // passes.
    if (titleKey != p.titleKey) {
        p.titleKey = titleKey;
        ++_contentBuilds;
        p.title->setContent(makeTitle(titleKind, m));
    }
    // An app gets no title space at all. With a minimum and height of 0 the visibility test below
    // hides the bar; other modes get at least the layout's bar height, or more when the content
    // wants it.
    const double titleMin = m == ShellMode::app ? 0 : barH;
    p.title->setLook(solid && m != ShellMode::app, look.barOpacity, T, titleMin);
    const int titleHeight = m == ShellMode::app ? 0 : std::max(p.title->wantedHeight(), static_cast<int>(T + titleMin));
    p.title->setGeometry(at(0, 0, rect.width(), titleHeight));
    p.title->setVisible(m != ShellMode::login && titleHeight > 0);

    // The bottom bar.
    const BottomContent bottomKind = reelsFull ? BottomContent::none : bottomContentFor(m, look.reverseChatList);
    const bool plusFits = plusFitsBeside(rect.width(), static_cast<int>(order.size()));
    // The chat's own bar (a composer with its draft) follows a language by
    // itself; the others are made again in the new one.
    QString bottomKey = (bottomKind == BottomContent::chatBar ? QString() : appStrings().localeName()) +
                        QString::number(static_cast<int>(bottomKind)) + QLatin1Char('/');
    // The home bar's key holds whether the chats page is shown and whether the plus fits. Turning
    // a page to or from the chats therefore rebuilds the bar, and so does a resize across that
    // limit, while other resizes don't.
    if (bottomKind == BottomContent::homeBar)
        bottomKey += QString::number(state.onChats()) + QString::number(plusFits) +
                     homeScreenNames(order).join(QLatin1Char(','));
    else if (bottomKind == BottomContent::pageIcons)
        bottomKey += homeScreenNames(order).join(QLatin1Char(','));
    else if (bottomKind == BottomContent::chatBar && chat)
        bottomKey += QString::number(reinterpret_cast<quintptr>(chat)) + QString::number(state.showChannelMessages()) +
                     QString::number(state.messageModeChannels().count(static_cast<std::int64_t>(chat->chat().id()))) +
                     // The bar follows one's role (a redactor who steps down loses the staff's bar).
                     QLatin1Char('/') +
                     QString::number(static_cast<int>(chatBottomFor(
                         chat->chat().kind(), chat->myRole(), state.showChannelMessages(),
                         state.messageModeChannels().count(static_cast<std::int64_t>(chat->chat().id())) > 0)));
    // The kind is stored along with the key because eventFilter needs it to tell whether the wheel
    // over this bar turns pages. The icons pointer is renewed as well, since the old one belonged
    // to the replaced content.
    if (bottomKey != p.bottomKey) {
        p.bottomKey = bottomKey;
        p.bottomKind = bottomKind;
        ++_contentBuilds;
        QWidget* content = makeBottom(bottomKind, m, rect.width());
        p.bottom->setContent(content);
        p.icons = content ? content->findChild<PageIcons*>() : nullptr;
    }
    // The current page isn't part of the key, so turning pages moves the mark on the existing
    // icons instead of building new ones.
    if (p.icons)
        p.icons->setCurrent(state.page());
    const double bottomMin = m == ShellMode::app ? 0 : 56;
    p.bottom->setLook(solid && m != ShellMode::app, look.barOpacity, B, bottomMin);
    const bool showBottom = !reelsFull && bottomKind != BottomContent::none && m != ShellMode::login;
    const int bottomHeight = std::max(p.bottom->wantedHeight(), static_cast<int>(B + bottomMin));
    const bool besideRail = bottomKind == BottomContent::chatBar && chatOpen && state.spaceOfRoom();
    const double railWidth = communityRailWidth();
    // The bar steps aside only if at least 300 remains beside the rail: with a rail of 72, a pane
    // 372 wide gets the inset and one of 371 doesn't. The glide places the bar through
    // placeBottom, so bottomFull and the direction are stored right after it.
    p.railInset.glideTo(besideRail && rect.width() >= railWidth + 300 ? railWidth : 0, kRailInsetMs);
    p.rightToLeft = _shell.isRightToLeft();
    p.bottomFull = at(0, rect.height() - bottomHeight, rect.width(), bottomHeight);
    p.placeBottom();
    p.bottom->setVisible(showBottom);

    // The floating new-chat button when it does not fit in the bar.
    const bool plusFloats = m == ShellMode::home && state.onChats() && !plusFits;
    // Made the first time it is needed and then kept; later passes only move it and show or hide
    // it.
    if (plusFloats && !p.plus) {
        p.plus = new GlossyCircleButton(Icons::add, [this] {
            if (shellHooks().newChat)
                shellHooks().newChat(_shell);
        });
        p.plus->setParent(&_shell);
        p.plus->setObjectName(QStringLiteral("floating new chat"));
    }
    if (p.plus) {
        const QSize size = p.plus->sizeHint();
        // Trailing corner: bottom right, or bottom left in a right-to-left window.
        const double plusX = _shell.isRightToLeft() ? 6 : rect.width() - 6 - size.width();
        p.plus->setGeometry(at(plusX, rect.height() - B - 56 - 6 - size.height(), size.width(), size.height()));
        p.plus->setVisible(plusFloats);
    }

    // Hidden edge pieces are raised too: a fade shows them later.
    for (QWidget* w : std::initializer_list<QWidget*>{p.topScrim, p.topFade, p.bottomFade, p.bottomScrim, p.title,
                                                      p.plus, p.bottom}) {
        if (w) {
            setShellLayer(w, ShellLayer::bars);
            w->raise();
        }
    }
    Q_UNUSED(front);
}

// Each step raises its widgets above the earlier ones, so the order decides what covers what: the
// search panel over the banner, the banner over the docks.
void ShellChrome::layFront(ShellMode mode, const QRect& rect, const PaneLayout& layout)
{
    layDocks(mode, rect, layout);
    layBanner(rect);
    layChatSearch(rect);
}

namespace {

// Gives the title row's dock slot `width` and lays the row out now; returns
// the slot's place in the shell.
QRect placeInSlot(ChatTitleRow& row, QWidget& slot, int width, QWidget* shell)
{
    // Setting a width only schedules a new layout, but the slot's position is wanted in this same
    // pass. So the row's layout is activated by hand and then that of the slot's own parent, outer
    // before inner. An unchanged width skips the work.
    if (slot.width() != width || slot.minimumWidth() != width) {
        slot.setFixedWidth(width);
        if (row.layout())
            row.layout()->activate();
        if (QWidget* area = slot.parentWidget(); area && area->layout())
            area->layout()->activate();
    }
    return QRect(slot.mapTo(shell, QPoint(0, 0)), slot.size());
}

}  // namespace

// The plan decides which docks show and in which form, in pane coordinates; this method makes the
// widgets and moves them into the shell. It needs the front pane's title laid already, as the slot
// is read from its content.
void ShellChrome::layDocks(ShellMode mode, const QRect& rect, const PaneLayout& layout)
{
    const DockSnapshot snapshot = currentDocks();
    ShellState& state = _shell.state();
    const ShellLook look = currentShellLook();
    const bool voiceInFront = shellHooks().voiceRoomInFront && shellHooks().voiceRoomInFront(_shell);
    const std::vector<DockKind> kinds = shownDocks(snapshot, voiceInFront);
    DockPane pane;
    pane.mode = mode;
    pane.portrait = shellIsPortrait(look, ShellWindow{double(_shell.width()), double(_shell.height())});
    pane.sideCapsule = appSettings().value().sideMediaCapsule;
    pane.reverseChatList = look.reverseChatList;
    pane.width = rect.width();
    pane.height = rect.height();
    // An app has no title bar to clear, so its docks start 6 below the pane's top. Elsewhere a bar
    // height of 56 gives 47 + 6 = 53.
    pane.top = (mode == ShellMode::app ? 0 : (layout.barHeight + 38) / 2) + 6;
    pane.barCentre = layout.barHeight / 2;
    _dockPlan = planDocks(kinds, pane);
    publishDockClearance(_dockPlan.room, this);

    QString key;
    for (const PlacedDock& dock : _dockPlan.docks)
        key += QString::number(static_cast<int>(dock.kind)) + QString::number(static_cast<int>(dock.form));
    // deleteLater keeps the old docks alive until control is back in the event loop, so one whose
    // handler is still running isn't destroyed under itself. The list is emptied at once, and
    // dockWidgets no longer reports them.
    for (auto& dock : _docks) {
        if (dock)
            dock->deleteLater();
    }
    _docks.clear();
    // A chat's title row keeps a slot for the dock beside its title, so the
    // row lays its title and who is here clear of it.
    const Pane* front = findPane(frontPane());
    auto* titleRow = front && front->title ? qobject_cast<ChatTitleRow*>(front->title->content()) : nullptr;
    QWidget* slot = titleRow ? titleRow->dockSlot() : nullptr;
    double slotWidth = 0;
    std::vector<QWidget*> side;
    for (const PlacedDock& dock : _dockPlan.docks) {
        if (dock.form == DockForm::side) {
            side.push_back(shellSideDock(dock.kind, snapshot));
            continue;
        }
        // The voice kind has no built-in full dock: without its hook it falls through to the
        // DockPill, the form audio always takes here.
        const bool compact = dock.form != DockForm::strip;
        QWidget* shown = nullptr;
        if (dock.kind == DockKind::call)
            shown = shellCallDock(snapshot, compact, dock.words, &_shell);
        else if (dock.kind == DockKind::elsewhere)
            shown = shellElsewhereDock(snapshot, compact, dock.words, &_shell);
        else if (dock.kind == DockKind::video)
            shown = new VideoMessageDock(false, compact, &_shell);
        else if (dock.kind == DockKind::voice && shellHooks().voiceDock)
            shown = shellHooks().voiceDock(_shell, compact, dock.words, &_shell);
        else
            shown = new DockPill(dock.kind, snapshot, dock.words, &_shell);
        QRectF r = dock.rect;
        if (dock.form == DockForm::besideTitle) {
            // Beside the title: compact, at the title bar's centre line,
            // clear of the bar's buttons at the right.
            const double w = firstDockWidth(dock.kind, dock.words, rect.width());
            // The place used when there is no visible slot: in a pane 400 wide, a dock of 120
            // starts at 168 and leaves 112 free at the right for the bar's buttons.
            r = QRectF(rect.width() - w - 112, pane.barCentre - 20, w, 40);
            if (slot && slot->isVisible()) {
                // The slot is 4 wider than the dock, which keeps a small gap to what follows in
                // the row. The slot's position is already in shell coordinates, so this branch
                // adds no pane offset sideways and skips the common placement below.
                slotWidth = w + 4;
                const QRect at = placeInSlot(*titleRow, *slot, int(slotWidth), &_shell);
                shown->setGeometry(QRect(at.left(), rect.top() + int(pane.barCentre) - 20, int(w), 40));
                setShellLayer(shown, ShellLayer::front);
                shown->show();
                shown->raise();
                _docks.push_back(shown);
                continue;
            }
        } else if (dock.form == DockForm::strip && dock.kind != DockKind::audio) {
            // A pill is as wide as its content, centred in its strip.
            const double w = std::min(r.width(), double(shown->sizeHint().width()));
            r = QRectF(r.center().x() - w / 2, r.top(), w, r.height());
        }
        shown->setGeometry(r.translated(rect.topLeft()).toRect());
        setShellLayer(shown, ShellLayer::front);
        shown->show();
        shown->raise();
        _docks.push_back(shown);
    }
    // With no dock beside the title in this pass, the slot is closed to 0, so the title gets back
    // the room an earlier dock had taken.
    if (slot && slotWidth == 0)
        placeInSlot(*titleRow, *slot, 0, &_shell);
    if (!side.empty()) {
        // One draggable column from below the strips' top to above the inset.
        const double top = pane.top + 8;
        // The starting height is 36% of the shell, less the column's own top and a margin of 8.
        // With a shell 800 high and a top of 61 that is 288 - 61 - 8 = 219. The column's height is
        // held at 0 or more for very low windows.
        auto* column = new SideDockPosition(0.36 * _shell.height() - top - 8, side, &_shell);
        column->setGeometry(QRectF(rect.left(), rect.top() + top, rect.width(),
                                   std::max(0.0, rect.height() - top - 8 - pane.bottomInset))
                                .toRect());
        setShellLayer(column, ShellLayer::front);
        column->show();
        column->raise();
        _docks.push_back(column);
    }
    _docksKey = key;
    Q_UNUSED(state);
}

// A card is kept for as long as its banner is the same, because passes come often and a new card
// each time would start over. A different banner replaces the card, and no banner removes it.
void ShellChrome::layBanner(const QRect& rect)
{
    const std::optional<Banner>& banner = _banners->banner();
    if (!banner) {
        if (_card)
            _card->deleteLater();
        _card = nullptr;
        return;
    }
    if (_card && _card->banner() != *banner) {
        _card->deleteLater();
        _card = nullptr;
    }
    if (!_card) {
        _card = new BannerCard(
            *banner, [this] { _banners->tap(); }, [this] { _banners->dismiss(); }, &_shell);
        _card->show();
    }
    // The card spans the pane less 12 at each side: 376 in a pane 400 wide.
    _card->setRestGeometry(QRect(rect.left() + 12, rect.top() + 8, rect.width() - 24, 64));
    setShellLayer(_card, ShellLayer::front);
    _card->raise();
}

void ShellChrome::layChatSearch(const QRect& rect)
{
    ShellState& state = _shell.state();
    OpenChat* chat = state.chat();
    const bool wanted = state.chatSearchOpen() && chat && shellHooks().chatSearchPanel;
    // The panel belongs to one chat. Switching chats with the search still open drops it here, and
    // the code below makes another for the new chat in the same pass.
    if (!wanted || _chatSearchFor != chat) {
        if (_chatSearch)
            _chatSearch->deleteLater();
        _chatSearch = nullptr;
        _chatSearchFor = nullptr;
    }
    if (!wanted)
        return;
    if (!_chatSearch) {
        _chatSearch = shellHooks().chatSearchPanel(_shell, *chat);
        _chatSearchFor = chat;
        // The hook may decline by returning null. Nothing is shown then, and since _chatSearch
        // stays null the next pass asks again.
        if (!_chatSearch)
            return;
        _chatSearch->setParent(&_shell);
        _chatSearch->show();
    }
    _chatSearch->setGeometry(rect);
    setShellLayer(_chatSearch, ShellLayer::front);
    _chatSearch->raise();
}

ChatMenuSheet* ShellChrome::showChatMenu()
{
    OpenChat* chat = _shell.state().chat();
    if (!chat)
        return nullptr;
    // The sheet is parented to the window rather than the shell. Callers get null when no chat is
    // open.
    return new ChatMenuSheet(*_menu, *chat, _shell.window());
}

// The call state is read from the docks at the moment of the key press, not kept, so the handler
// sees whether a call is up right now. The pane under the pointer is passed along as well.
void ShellChrome::escape() { handleEscape(_shell.state(), callUp(currentDocks()), _shell.pointerPane()); }

void ShellChrome::back() { platformBack(_shell.state(), callUp(currentDocks())); }

bool ShellChrome::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on the release and consumes it. The filter sits on the shell and on the bottom bars,
    // and an event taken at the bar doesn't travel on to the shell, so one click goes back once.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        back();
        return true;
    }
    if (event->type() == QEvent::Wheel) {
        for (auto& [which, p] : _panes) {
            // The bar is matched by pointer and by the kind stored at its last rebuild. The wheel
            // over a composer or a search field isn't touched and scrolls there as usual.
            if (watched != p->bottom.data() || !pagesByWheel(p->bottomKind))
                continue;
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Touchpads usually give pixel deltas, plain wheels only angles. An angle is divided
            // by 3, so a usual notch of 120 counts as 40 pixels.
            const QPointF pixels = wheel->pixelDelta().isNull() ? QPointF(wheel->angleDelta()) / 3.0
                                                                : QPointF(wheel->pixelDelta());
            // The deltas are fed negated, with the time, and the feed answers 0 until a page turn
            // is due. The event is consumed either way, so a part of a gesture that turns no page
            // doesn't scroll something behind the bar.
            const int direction = _wheel.feed(clock().nowMs(), -pixels.y(), -pixels.x());
            if (direction != 0)
                _shell.state().swipeHome(direction);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kestu
