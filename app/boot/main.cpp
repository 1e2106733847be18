/*
 * Brings the program up as an ordered list of named steps, which load saved state, prepare sound
 * and window, and fill the hooks and factories through which the screens reach each other. appMain
 * creates the Startup object, steps() builds the list from the host's hooks, and run() awaits one
 * step after the other. A step that throws is logged and the next one still starts; only a lost
 * instance claim ends the sequence early. The order carries meaning, for instance the log opens
 * before error reporting writes to it. Many lambdas stored here are called long after their step
 * has ended, so what they capture must be able to outlast it or be held weakly.
 */
#include "app/boot/main.h"

#include <exception>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QWidget>

#include "app/boot/root_views.h"
#include "app/calls/call_controller.h"
#include "app/calls/call_startup.h"
#include "app/calls/desktop_noise.h"
#include "app/calls/device_prefs.h"
#include "app/calls/mic_gate.h"
#include "app/calls/talk_keys.h"
#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/background_service.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/core/single_instance.h"
#include "app/desktop/desktop_chrome.h"
#include "app/desktop/desktop_host.h"
#include "app/desktop/desktop_update.h"
#include "app/desktop/desktop_window.h"
#include "app/desktop/external_links.h"
#include "app/desktop/share_out.h"
#include "app/emotes/emote_views.h"
#include "app/media/media.h"
#include "app/l10n/app_localizations.h"
#include "app/net/config.h"
#include "app/net/idle.h"
#include "app/net/push.h"
#include "app/net/session.h"
#include "app/places/place_picker.h"
#include "app/playback/mpv_player.h"
#include "app/playback/playback_gate.h"
#include "app/playback/playback_positions.h"
#include "app/playback/playback_session.h"
#include "app/spaces/linked_text.h"
#include "app/spaces/markdown_lite_view.h"
#include "app/screens/app_shell.h"
#include "app/apps/apps_screen.h"
#include "app/apps/builder/app_editor_screen.h"
#include "app/apps/builder/builder_hooks.h"
#include "app/apps/builder/built_apps.h"
#include "app/apps/games/game_apps.h"
#include "app/apps/notes/notes_app.h"
#include "app/apps/player/player_app.h"
#include "app/music/albums/album_editor.h"
#include "app/apps/reader/library_view.h"
#include "app/apps/reader/reader_app.h"
#include "app/screens/call/call_entry.h"
#include "app/screens/voice/voice_controller_model.h"
#include "app/screens/voice/voice_entry.h"
#include "app/studio/create_center.h"
#include "app/studio/post_composer.h"
#include "app/studio/post_recorder.h"
#include "app/studio/drafts_page.h"
#include "app/studio/wall_sketch.h"
#include "app/voice/voice_controller.h"
#include "app/media_viewers/media_actions.h"
#include "app/media_viewers/video_bubble.h"
#include "app/media_views/attachment_view.h"
#include "app/music/audio_bubble.h"
#include "app/screens/shell/playback_docks.h"
#include "app/reviews/review_editor.h"
#include "app/screens/shell/reader_services.h"
#include "app/screens/chat/bubble_attachment.h"
#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/chat_panels.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/screens/chat/chat_screen.h"
#include "app/screens/chat/reminder_form.h"
#include "app/screens/chat/saved_items.h"
#include "app/screens/chat/composer.h"
#include "app/screens/chat/history_search.h"
#include "app/screens/chat/message_menu.h"
#include "app/screens/chat/attach_sheet.h"
#include "app/desktop/app_permissions.h"
#include "app/voice/voice_hooks.h"
#include "app/recording/rec_recorder.h"
#include "app/screens/chat/date_scrollbar.h"
#include "app/media_pick/camera_capture.h"
#include "app/media_pick/gallery_grid.h"
#include "app/feed/feed_screen.h"
#include "app/feed/channel_screen.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_screen.h"
#include "app/feed/bubble_reference.h"
#include "app/feed/share_post.h"
#include "app/screens/chat/message_bubble.h"
#include "app/widgets/scroll_state.h"
#include "app/screens/activity/activity_screens.h"
#include "app/screens/chat_list/chat_list_settings.h"
#include "app/screens/chat_list/chat_list_view.h"
#include "app/shell_port/shell_hooks.h"
#include "app/screens/bots/developer_settings.h"
#include "app/screens/settings/frame_stats.h"
#include "app/screens/shop/shop_bar.h"
#include "app/spaces/shop_cart.h"
#include "app/screens/entity/entity_install.h"
#include "app/screens/profile/profile_seams.h"
#include "app/screens/profile/profile_view.h"
#include "app/screens/profile/wall_composer.h"
#include "app/screens/spaces/space_admin.h"
#include "app/screens/spaces/space_screens.h"
#include "app/screens/settings/settings_pages.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/settings/sound_settings.h"
#include "app/stories/story_archive.h"
#include "app/stories/story_ring.h"
#include "app/stories/story_store.h"
#include "app/screens/work/board/work_board.h"
#include "app/screens/work/board/work_calendar.h"
#include "app/screens/work/canvas/work_canvas.h"
#include "app/screens/work/presentation/work_presentation.h"
#include "app/screens/work/saved_task_editor.h"
#include "app/reviews/review_post_body.h"
#include "app/theme/desktop_fonts.h"
#include "app/theme/text_scale.h"
#include "app/themes/active_theme.h"
#include "app/widgets/glass.h"
#include "app/widgets/link_opener.h"
#include "app/widgets/toast.h"
#include "platform/desktop_text_scale.h"
#include "platform/gnome_settings.h"

namespace kestu {

namespace {

// Filled by installErrorReporting with the handler that was active until then; while it is null,
// logQtMessage passes nothing on.
QtMessageHandler g_previousHandler = nullptr;

// Qt reports what goes wrong while building, laying out and painting through
// its message handler: errors reach the log, then whoever handled them before.
void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Debug, info and warning messages skip the log but still go to the earlier handler. The log
    // line is written first because Qt ends the program on a fatal message once the handler is
    // through. Qt may call this from any thread.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        dlog(QStringLiteral("error: ") + message + QStringLiteral("\n"));
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The terminate handler, reached for example when an exception leaves a thread or a noexcept
// function. Such a handler may not return, hence the abort at its end.
[[noreturn]] void logTermination()
{
    QString what = QStringLiteral("unknown error");
    // Rethrowing is the way to get from the opaque exception pointer to a type with a message.
    // Without an active exception the pointer is null, and for a type outside std::exception there
    // is no text to read; in both cases "unknown error" stays.
    if (auto error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
    }
    dlog(QStringLiteral("error (async): ") + what + QStringLiteral("\n"));
    // abort runs no destructors and no exit handlers, so lines still buffered would be lost
    // without this flush.
    flushDesktopLog();
    std::abort();
}

// Marks the first frame drawn inside the root view: the first paint of the
// root or of anything in it. The host hears of it once the frame is out.
class FirstFrameMark : public QObject {
public:
    // `drawn` may be empty. The object makes the root its parent, so it needs no other owner and
    // goes away with the root.
    FirstFrameMark(QWidget* root, std::function<void()> drawn)
        : QObject(root)
        , _root(root)
        , _drawn(std::move(drawn))
    {
        // Installed on the application rather than on the root, because a filter on the root would
        // not see the paint events of its children.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Events of the whole application pass through here until the first hit, so the cheap type
        // test comes before the cast and the walk up the parents.
        if (event->type() != QEvent::Paint || _done)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == _root || _root->isAncestorOf(widget))) {
            _done = true;
            // From here on the filter costs nothing more; `_done` covers the case that it is
            // entered again regardless.
            QCoreApplication::instance()->removeEventFilter(this);
            startupMark(QStringLiteral("first frame"));
            // A filter runs before the widget handles its event, so at this point nothing is
            // painted yet. The zero timer puts the callback off until control is back in the event
            // loop, and drops it if this object is destroyed first.
            if (_drawn)
                QTimer::singleShot(0, this, _drawn);
        }
        // The event is only observed: returning true would swallow the paint.
        return false;
    }

private:
    QWidget* _root;
    std::function<void()> _drawn;
    bool _done = false;
};

// The saved theme first; from then on a change of the colour-blind setting
// re-applies it.
// Lays the shell out again when the composer bar wants another height (a
// banner, the tray, a second line of text, the emoji dock).
class ComposerBarFollower : public QObject {
public:
    // The bar owns the follower, while the shell is held weakly because its lifetime is not tied
    // to the bar's.
    ComposerBarFollower(QWidget* bar, AppShell& shell)
        : QObject(bar)
        , _shell(&shell)
    {
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends a LayoutRequest to a widget when the contents of its layout need arranging
        // anew. The filter sits on the bar alone, so the static_cast below holds.
        if (event->type() == QEvent::LayoutRequest) {
            auto* bar = static_cast<QWidget*>(watched);
            // Only a different height matters: a bar 56 px high whose hint grows to 76 asks for a
            // relayout, one whose hint is still 56 does not. The relayout waits for the event
            // loop, so that the shell is not rearranged in the middle of the bar's own event.
            if (_shell && bar->sizeHint().height() != bar->height())
                QTimer::singleShot(0, _shell.data(), [shell = _shell] {
                    // The shell is also the timer's context, so a shell that dies in the meantime
                    // cancels the call; the check covers the weak pointer itself.
                    if (shell)
                        shell->relayout();
                });
        }
        return false;
    }

private:
    QPointer<AppShell> _shell;
};

// A channel shows its stream of posts with the channel bar under it; the
// list of posts lives as long as the chat's screen.
void installChannelScreen()
{
    setChatBodyFactory("channel", [](ChatController& chat, QWidget* parent) -> QWidget* {
        auto* posts = new PostListController(session().api(), parent);
        // The body keeps the callback below, so the parent is held weakly and a tap opens nothing
        // once it is gone.
        const QPointer<QWidget> context(parent);
        return new ChannelBody(
            chat, *posts,
            [context](const Post& post, PostListController& list, std::uint64_t focus) {
                if (context)
                    openPostScreen(context, &list, post, focus);
            },
            parent);
    });
    shellHooks().storyRing = [](const User& person, QWidget* avatar) -> QWidget* {
        // The ring becomes a sibling of the avatar and not its child, since Qt clips a child to
        // its parent's rectangle.
        auto* ring = new StoryRing(person.id(), false, avatar->parentWidget());
        ring->setFrame(avatarFrameOf(person));
        ring->follow(avatar);
        // The header's bar stands still under the turning frame.
        ring->keepGround();
        return ring;
    };
    shellHooks().channelBar = [](AppShell&, OpenChat& open) -> QWidget* {
        // Only a ChatScreenChat has the controller the bar needs; for another kind of open chat
        // the hook answers null, meaning no bar. The composer hook does the same.
        auto* chat = dynamic_cast<ChatScreenChat*>(&open);
        if (!chat)
            return nullptr;
        return MeasureHeight::forComposer(new ChannelComposerBar(chat->controller()));
    };
    // New posts open the studio; from a channel's bar, with that channel.
    shellHooks().newPost = [](AppShell& shell) { startCreateCenter(&shell, {.startWithPost = true}); };
    ChannelComposerBar::setNewPostHook([](QWidget* context, std::uint64_t chatId, const QString& title) {
        startCreateCenter(context, {.startWithPost = true,
                                    .target = PostTarget{QStringLiteral("channel"), chatId, title, QString()}});
    });
}

// The open chat's composer in the shell's chat bottom bar; the message list
// keeps the focus in its field.
void installChatComposer()
{
    // Builds the bar for one open chat and ties it to its surroundings: the follower reports
    // height changes to the shell, and `keep` tells the message list which field has the typing
    // focus.
    shellHooks().composer = [](AppShell& shell, OpenChat& open) -> QWidget* {
        auto* chat = dynamic_cast<ChatScreenChat*>(&open);
        if (!chat)
            return nullptr;
        QWidget* bar = makeComposerBar(chat->controller());
        // Not a leak: the follower takes the bar as its parent.
        new ComposerBarFollower(bar, shell);
        auto* surface = bar->findChild<ChatComposerSurface*>();
        QPointer<ChatScreen> screen = qobject_cast<ChatScreen*>(chat->view());
        // The surface is part of the bar, whose end also ends the connection below, so a plain
        // pointer is enough. The screen is not part of the bar and is held weakly. Either may be
        // null from the start, and then nothing is passed on.
        auto keep = [surface, screen] {
            if (screen && surface)
                screen->messages()->setComposer(surface->focusTarget());
        };
        // The focus target is asked for anew at each change of the controller. The direct call
        // after it sets the first value, as the signal only tells of later changes.
        QObject::connect(&chat->controller(), &ChangeNotifier::changed, bar, keep);
        keep();
        return bar;
    };
    shellHooks().chatSearchPanel = historySearchPanelFor;
    shellHooks().showReminders = [](AppShell& shell, OpenChat& open) {
        runLogged(showSavedReminders(&shell, open.chat().id()), QStringLiteral("saved: reminders"));
    };
    attachmentViewHooks().tapAnswered = [](const QString& what, const QString& answer) { tapAnswered(what, answer); };
    // The result tells the caller whether a panel was open and has now been closed. A chat of
    // another type, or one without an open panel, gives false.
    shellHooks().closeComposerPanel = [](OpenChat& open) {
        auto* chat = dynamic_cast<ChatScreenChat*>(&open);
        if (!chat || !chat->controller().panelOpen())
            return false;
        chat->controller().closePanel();
        return true;
    };
    shellHooks().setComposeChannelPosts = [](OpenChat& open, bool on) {
        if (auto* chat = dynamic_cast<ChatScreenChat*>(&open))
            chat->controller().setComposeChannelPosts(on);
    };
}

// The connection is made only after the load has finished, so changes during the load do not
// trigger a sync. If the load throws, the connection is never made, and run() logs the failure
// under the step's name.
QCoro::Task<void> wearSavedTheme()
{
    auto loading = loadSavedSkin();
    co_await loading;
    QObject::connect(&appSettings(), &SettingsController::changed, &appSettings(), &syncThemeAppearance);
}

// Wraps a plain function as a step. The co_return turns the lambda into a coroutine, so an
// exception from `run` is kept in the task and comes out where the task is awaited. The coroutine
// reads `run` from the lambda object, so the StartupStep must stay alive until its task is done;
// run() sees to that by holding the list. `name` is read as Latin-1.
StartupStep step(const char* name, std::function<void()> run)
{
    return {QString::fromLatin1(name), [run = std::move(run)]() -> QCoro::Task<void> {
                run();
                co_return;
            }};
}

}  // namespace

Startup::Startup(HostHooks host)
    : _host(std::move(host))
{
}

// Only builds the list; no step is started here. Some steps capture `this`, so the Startup object
// has to outlive the whole run. A new step belongs after those whose results it uses and, if a
// second copy of the program must not run it, after "single instance".
std::vector<StartupStep> Startup::steps()
{
    // A reference here, yet `[arguments]` copies the list into the steps that want it, so they do
    // not depend on this local.
    const QStringList& arguments = _host.arguments;
    return {
        step("entry",
             [] {
                 startupMark(QStringLiteral("app entered"));
                 // The desktop's settings are read by processes: begun here,
                 // side by side, they are in by the time the fonts and the
                 // first frame ask for them.
                 platform::prefetchDesktopSettings();
             }),
        step("screen awake", [] { startScreenAwake(); }),
        step("idle watch", [] { startIdleWatch(); }),
        step("image cache", [] { QPixmapCache::setCacheLimit(int(kImageCacheBudget / 1024)); }),
        // After the application object set the locale, before any player.
        step("media playback", [] { initMediaPlayback(); }),
        {QStringLiteral("call sound"), [] {
             // Both lambdas look the window up when they are called and not now, which lets them
             // be stored here although the "desktop window" step comes much later.
             callEnvironmentDefaults().keepFrontAfterShare = [] { runLogged(desktopWindow().keepFrontAfterShare(), QStringLiteral("keep front after share")); };
             return startCallSound([] { desktopWindow().bringToFront(); });
         }},
        step("server configuration",
             [arguments] {
                 // The run's arguments are applied on top of the loaded configuration, so the load
                 // must come first.
                 ServerConfigStore::load();
                 ServerConfigStore::applyRunServer(arguments);
             }),
        // The carts of the account about to resume, before the settings.
        step("carts", [] { loadStartCarts(); }),
        step("settings", [] { appSettings().load(); }),
        {QStringLiteral("voice cues"), [] { return enableVoiceCues(); }},
        step("log", [] { initDesktopLog(); }),
        {QStringLiteral("voice processing"), [] { return initPlatformVoiceProcessing(); }},
        step("fonts",
             [] {
                 loadDesktopFonts();
                 setTextScale(desktopTextScale(*platform::makeDesktopTextSettings()));
             }),
        step("emote pictures",
             [] {
                 setEmotePictureSource(emoteFrameForText);
                 setEmoteFailedCheck(emoteFailedForText);
             }),
        step("error reporting", [this] { installErrorReporting(); }),
        step("zoom",
             [] {
                 desktopZoom().load();
                 // At exactly 1.0 the screens are left as they are; a stored 1.25, say, is passed
                 // on. This happens ahead of the "desktop window" step.
                 if (desktopZoom().value() != 1.0)
                     applyZoomToScreens(desktopZoom().value());
             }),
        {QStringLiteral("single instance"), [this] { return claimInstance(); }},
        step("devices and keys", [] {
            // Placed after the instance claim, so a second copy that gives way never loads these
            // or reaches the window.
            deviceChoice().load();
            micGate().load();
            talkKeys().load();
            lendVoiceToTalkKeys();
        }),
        step("desktop host", [] { installDesktopHost(); }),
        {QStringLiteral("desktop window"), [] { return desktopWindow().init(); }},
        step("video engine",
             [arguments] {
                 // The note and the engine name are read only after the choice is made, and a
                 // false result leaves no line in the log.
                 if (chooseVideoEngine(arguments))
                     dlog(QStringLiteral("desktop: ") + videoEngineNote() + QStringLiteral(" (") + videoEngineName() +
                          u')');
             }),
        step("renderer",
             [arguments] {
                 // The argument leads to a log line and nothing else in this step.
                 if (arguments.contains(QLatin1String("--kestu-renderer-skia")))
                     dlog(QStringLiteral("desktop: the renderer runs in its Skia mode"));
             }),
        step("workspace", [] { singleInstance().restoreWorkspace(); }),
        {QStringLiteral("theme"), [] { return wearSavedTheme(); }},
        step("language", [] { loadSavedLocale(); }),
        step("session hooks",
             [] {
                 installMediaHooks(session());
                 installChatCache(session());
                 installPlaybackHooks(session());
                 installStoryStore(session());
                 installVoiceHooks(session());
                 // The wrapper gives the hook the Task<bool> it expects by awaiting the request
                 // and returning its result.
                 voiceEnvironmentDefaults().microphonePermission = []() -> QCoro::Task<bool> {
                     auto asking = AppPermissions::microphone();
                     co_return co_await asking;
                 };
                 voiceEnvironmentDefaults().cameraPermission = [] { return AppPermissions::camera(); };
                 voiceEnvironmentDefaults().keepFrontAfterShare = [] {
                     runLogged(desktopWindow().keepFrontAfterShare(), QStringLiteral("keep front after share"));
                 };
                 desktopWindow().onLeaveVoice = [] { return leaveVoiceIfIn(); };
                 installReviewReferenceBodies();
                 installCanvasView();
                 installPresentationView();
                 installWorkBoard();
                 installWorkCalendar();
                 installSavedTaskEditor();
             }),
        step("chat sending",
             [] {
                 installChatSending(session());
                 setChatScreenFactory(makeChatScreenChat);
                 installChatComposer();
                 installChannelScreen();
                 places::PlacesConfig::loadFromEnvironment();
                 // Leaving the picker without a place answers nullopt; otherwise the place comes
                 // back as message text. The lambda captures nothing, so while the coroutine is
                 // suspended it depends only on its own parameters and locals.
                 attachHooks().pickPlace = [](QWidget* context) -> QCoro::Task<std::optional<QString>> {
                     auto picking = places::pickPlace(context);
                     const std::optional<PostPlace> place = co_await std::move(picking);
                     if (!place)
                         co_return std::nullopt;
                     co_return places::locationMessage(*place);
                 };
                 // The generic parameter takes its type from the hook's signature; the value is
                 // moved on because the new grid keeps it, and `parent` owns the grid.
                 attachHooks().galleryGrid = [](auto picked, QWidget* parent) -> QWidget* {
                     return new GalleryGrid(std::move(picked), parent);
                 };
                 // The accessor returns a reference to a shared slot, so this assignment stores
                 // the function for later callers. The accessors assigned to below work the same
                 // way.
                 GalleryGrid::takePhoto() = takePhotoInApp;
                 // A recording that was given up answers nullopt; a finished one is reduced to its
                 // file.
                 SavedOptionsButton::recorder() = [](QWidget* context) -> QCoro::Task<std::optional<QString>> {
                     auto recording = recordPostMedia(context, true);
                     const std::optional<PostRecording> take = co_await recording;
                     if (!take)
                         co_return std::nullopt;
                     co_return take->file;
                 };
                 cameraPermission() = [] { return AppPermissions::camera(); };
                 RecRecorder::cameraAllowed() = [] { return AppPermissions::camera(); };
                 ChatController::microphoneAlreadyGranted() = []() -> QCoro::Task<bool> {
                     auto asking = AppPermissions::requestMicrophone();
                     // Only `alreadyGranted` counts as true; any other result of the request gives
                     // false. co_await binds tighter than ==, so it is the awaited result that is
                     // compared.
                     co_return co_await std::move(asking) == PermissionResult::alreadyGranted;
                 };
                 // Grid and scrollbar call each other through stored lambdas, so each side reaches
                 // the other through a QPointer and does nothing once it is gone.
                 GalleryGrid::dateScrollbar() = [](GalleryGrid& grid, QAbstractScrollArea* cells) -> QWidget* {
                     DateScrollbar::Source source;
                     QPointer<GalleryGrid> owner = &grid;
                     // The order matters: cellCounts() gives the total first and the loaded count
                     // second.
                     std::tie(source.totalCount, source.loadedCount) = grid.cellCounts();
                     source.dateOf = [owner](int index) -> std::optional<QDate> {
                         return owner ? owner->dateOfCell(index) : std::nullopt;
                     };
                     source.loadThrough = [owner](int index) -> QCoro::Task<void> {
                         if (!owner)
                             co_return;
                         // `owner` is read only before the suspension. It lives in the lambda
                         // object inside the scrollbar's source, which may be gone when the load
                         // ends, so nothing after the co_await may touch it.
                         auto loading = owner->loadThroughCell(index);
                         co_await loading;
                     };
                     auto* bar = new DateScrollbar(cells, std::move(source), 0, 0, nullptr);
                     QPointer<DateScrollbar> shown = bar;
                     // The counts copied into the source are those of this moment; the grid passes
                     // later ones on through this callback. It is a single slot, so assigning it
                     // again replaces the scrollbar's update.
                     grid.countsChanged = [shown](int total, int loaded) {
                         if (shown)
                             shown->setCounts(total, loaded);
                     };
                     return bar;
                 };
                 installBubbleRows();
                 installChatPanels();
                 installAttachments();
                 installMediaViewers();
                 installAudioBubbles();
                 installAlbums();
                 installPlaybackDocks();
                 // A shown medium shares its post's public link, else a copy of the file.
                 mediaActionHooks().share = [](QWidget* context, std::uint64_t postId, const Attachment& a) {
                     // A postId of 0 stands for no post: then the attachment itself is shared.
                     // With a post, say 42, the attachment is left out and just the link goes
                     // along.
                     auto sharing = postId != 0 ? shareOutside(context, std::nullopt, postShareLink(std::int64_t(postId)))
                                                : shareOutside(context, a);
                     runLogged(std::move(sharing), QStringLiteral("share media"));
                 };
                 messageActionHooks().shareOutside = [](QWidget* context, std::uint64_t postRef, const QString& text,
                                                        const std::optional<Attachment>& attachment) {
                     // Here the attachment is passed along even when there is a link; a postRef of
                     // 0 leaves the link empty.
                     const QString link = postRef != 0 ? postShareLink(std::int64_t(postRef)) : QString();
                     runLogged(shareOutside(context, attachment, link, text), QStringLiteral("share message"));
                 };
             }),
        step("chat list", [] { installChatList(); }),
        step("call screens", [] { installCallScreens(); }),
        step("voice screens",
             [] {
                 // The model is passed by reference, so it has to stay alive for as long as voice
                 // screens may use it; nothing in this step deletes it.
                 installVoiceScreens(
                     *new ControllerVoiceRoomModel(voice(), voicePresence(), QCoreApplication::instance()));
             }),
        step("space screens", [] { installSpaceScreens(); }),
        step("space administration", [] { installSpaceAdmin(); }),
        // The shop: each account's carts from now on, the shop's body, the
        // cart bar and the order road.
        step("shop",
             [] {
                 installShopAccounts(session());
                 installShopScreens();
             }),
        step("entity pages",
             [] {
                 installEntityPages();
                 installPageDecorations();
                 installProfileScreen();
                 WallComposer::sketchOpener() = showWallSketch;
                 StoryArchivePage::footer() = [](QWidget* parent) -> QWidget* {
                     return new StudioArchiveButton(parent);
                 };
             }),
        step("search and bell", [] { installActivityScreens(); }),
        step("feed",
             [] {
                 installFeed();
                 // The cards' Edit: products in the composer, the rest in the studio.
                 installPostComposer(session());
             }),
        step("mini-apps",
             [] {
                 // The apps home page opens an app in the shell's app mode.
                 registerHomePage(HomeScreen::apps, [](AppShell& shell) -> QWidget* {
                     // The apps screen keeps the callback, so the shell is held weakly and a late
                     // tap launches nothing.
                     QPointer<AppShell> guard(&shell);
                     auto* apps = new AppsScreen([guard](const MiniApp& app) {
                         if (guard)
                             guard->state().launchApp(runningAppOf(app));
                     });
                     // Only top and bottom are kept clear; the sides get 0. The conversion to int
                     // drops a fraction, so 47.5 would become 47.
                     apps->setSafeArea([](const QWidget* screen) {
                         const ShellInsets insets = shellInsetsOf(screen);
                         return QMargins(0, int(insets.top), 0, int(insets.bottom));
                     });
                     return apps;
                 });
             }),
        step("reader",
             [] {
                 // The shell's book road opens chat books through the shelf.
                 auto services = std::make_shared<ReaderServices>();
                 // Both calls work on the same object, and both are done before it is handed over;
                 // the move then gives up the local share in it.
                 answerFromMiniApps(*services);
                 answerFromShelf(*services);
                 setReaderServices(std::move(services));
                 registerReaderApp();
                 // A shelf row's review button writes a review of the book.
                 readerReviewWriter() = [](QWidget* context, QString title) {
                     // An immediately called coroutine lambda. It takes the widget and title as
                     // parameters and captures nothing, because parameters are stored in the
                     // coroutine's frame, while captures would die with the temporary lambda at
                     // the end of the statement. runLogged takes the task, since the hook itself
                     // does not wait.
                     runLogged(
                         [](QPointer<QWidget> over, QString work) -> QCoro::Task<void> {
                             if (!over)
                                 co_return;
                             auto editing = showReviewEditor(over, {}, QStringLiteral("book"), work);
                             co_await editing;
                         }(context, std::move(title)),
                         QStringLiteral("reader: a review"));
                 };
             }),
        step("notes", [] { registerNotesApp(); }),
        step("player", [] { registerPlayerApp(); }),
        step("games", [] { registerGameApps(); }),
        // The user's built apps on the apps screen, loaded after each sign-in.
        step("built apps",
             [] {
                 installBuiltApps(session());
                 builderEditHook() = openAppEditor;
             }),
        step("post screen", [] { installPostScreen(); }),
        step("content references",
             [] {
                 installContentSharing();
                 bubbleReferenceHooks().card = [](const QString& kind, std::uint64_t id, bool light, bool fromLink) {
                     return makeBubbleReference(kind, id, light, fromLink);
                 };
             }),
        step("settings screens",
             [] {
                 installSettingsScreens();
                 registerSoundSettingsPages();
                 installBotScreens();
                 // The chat list's own page sits on the settings home.
                 registerSettingsPage(SettingsPage::chatList, [](const SettingsActions& actions) -> QWidget* {
                     return new ChatListSettings(actions.openInner);
                 });
             }),
        step("links",
             [] {
                 markdownLinkRoutes().routeOwnLink = routeExternalLink;
                 // The widget is ignored: the message is shown without regard to where the link
                 // was.
                 markdownLinkRoutes().reportOpenFailure = [](QWidget*) { tellLinkCouldNotOpen(); };
                 listenForExternalLinks();
             }),
        step("ready", [] { startupMark(QStringLiteral("main ready")); }),
        {QStringLiteral("root view"), [this] { return showRoot(); }},
        step("warm-up",
             [] {
                 // Comes after the "root view" step, so none of this holds up the handing over of
                 // the root.
                 initGlass();
                 initPush();
                 BackgroundService::instance().init();
             }),
        {QStringLiteral("playback positions"), [] { return playbackPositions().load(); }},
        step("updater", [] { desktopUpdate().start(); }),
    };
}

// Runs the steps strictly in order, never two at once. The list is taken by value, so it lives in
// this coroutine's frame and the lambdas stay valid while their tasks are suspended.
QCoro::Task<void> Startup::run(std::vector<StartupStep> steps)
{
    for (auto& each : steps) {
        // The try sits inside the loop, so a failure costs only its own step: the name is kept in
        // `_failures` and the next step starts. Later steps may therefore run without what the
        // failed one would have set up.
        try {
            // The call is inside the try as well, because a step that is a plain lambda, such as
            // "call sound", can throw before there is a task to await.
            auto running = each.run();
            co_await running;
        } catch (const std::exception& e) {
            _failures << each.name;
            dlog(QStringLiteral("startup: ") + each.name + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            _failures << each.name;
            dlog(QStringLiteral("startup: ") + each.name + QStringLiteral(" failed"));
        }
        // Checked after failed steps too. claimInstance clears the flag, and then none of the
        // steps behind "single instance" is started.
        if (!_goesOn)
            co_return;
    }
}

QCoro::Task<void> Startup::claimInstance()
{
    // The handler is set before the claim, so that a link arriving while the claim is under way
    // already finds it.
    singleInstance().setLinkHandler(_host.onLink);
    auto claiming = singleInstance().claim(_host.bringToFront);
    // True means this process is the one to go on. If the claim throws, `_goesOn` is untouched and
    // run() carries on with the next step.
    const bool mine = co_await claiming;
    if (mine)
        co_return;
    // Another copy runs and was asked to show: leave with the log on disk.
    _goesOn = false;
    flushDesktopLog();
    // The host may leave `quit` empty; the sequence ends even so, because the flag is already
    // cleared.
    if (_host.quit)
        _host.quit(0);
}

QCoro::Task<void> Startup::showRoot()
{
    auto* root = new KestuApp;
    // Installed before the host shows the root, or the first paint could pass unseen. The root
    // owns it.
    new FirstFrameMark(root, _host.firstFrameDrawn);
    _root = root;
    if (_host.showRoot)
        _host.showRoot(root);
    // Frame timings go to the log for as long as the program runs.
    static FrameStats frames;
    // window() is asked only after the host has had the root: if the host placed it inside a
    // window, that window is watched, otherwise the root itself.
    watchFrames(root->window(), frames);
    co_return;
}

// Must run only once. A second call would get logQtMessage back as the previous handler, and from
// then on each message would make it call itself without end.
void Startup::installErrorReporting()
{
    g_previousHandler = qInstallMessageHandler(logQtMessage);
    std::set_terminate(logTermination);
}

// Completes when the startup sequence has ended, be it after the last step or after a lost claim.
// Failures of single steps do not reach the caller, as run() catches them.
QCoro::Task<void> appMain(HostHooks host)
{
    // Lives as long as the process: the root view and the hooks belong to it.
    auto* startup = new Startup(std::move(host));
    // The task is kept in a local while it is awaited; the Startup object behind it is never
    // deleted, as stored steps and hooks may still point to it.
    auto sequence = startup->run(startup->steps());
    co_await sequence;
}

}  // namespace kestu
