// The presentation editor (--state empty|slides|node|text|compact|failed|live|closed),
// one slide with every kind of node, as the editor and the live show draw it
// (--state editor|live), the stage the deck is shown on
// (--state waiting|presenting|watching|over|preview|transition) and its
// settings (--state member|author).
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/net/api_service.h"
#include "app/screens/work/presentation/presentation_settings.h"
#include "app/screens/work/presentation/presentation_slide_view.h"
#include "app/screens/work/presentation/presentation_stage.h"
#include "app/screens/work/presentation/work_presentation.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Builds a sample deck in memory and registers four scenes that draw it: the editor, a single
// slide, the stage and the settings dialog. The builders pick one state name from the options, and
// those of the editor, the stage and the settings leave it as a property on a widget. Their
// prepare functions read that property back and bring the screen into its state before the
// drawing; the single slide needs no such step. The screens get plain ids and documents made here,
// with user 1 as the document's creator. A fixed wall time and, for the stage's slide change, a
// clock moved by hand keep the drawings alike.
CanvasItem presentationSceneNode(const char* id, const char* kind, double x, double y, double w, double h,
                                 std::uint32_t colour, const char* text = "")
{
    CanvasItem node;
    node.id = id;
    node.kind = kind;
    node.x = x;
    node.y = y;
    node.w = w;
    node.h = h;
    node.color = colour;
    node.text = text;
    return node;
}

// A slide of every node kind: markdown and plain text, each shape, a note,
// a connector, a picture, a sound and a video.
PresentationSlide presentationSceneSlide()
{
    PresentationSlide slide;
    slide.title = "Every kind";
    CanvasItem title = presentationSceneNode("title", "text", 40, 20, 880, 80, 0, "# Quarter review");
    title.markdown = true;
    title.fontSize = 40;
    slide.nodes.push_back(title);
    CanvasItem plain = presentationSceneNode("plain", "text", 40, 100, 420, 60, 0, "Plain text, centred");
    plain.fontSize = 24;
    plain.align = 1;
    slide.nodes.push_back(plain);
    CanvasItem rect = presentationSceneNode("rect", "rect", 40, 180, 180, 110, 0xFF9ED0FF, "Plan");
    rect.radius = 12;
    rect.stroke = 0xFF2B5FA8;
    rect.fontSize = 22;
    rect.align = 1;
    slide.nodes.push_back(rect);
    // The connector has no box of its own and finds its ends by node id. It comes before the
    // ellipse in the list, so its second end names a node that is added later; renaming "rect" or
    // "ellipse" has to be done here too.
    CanvasItem connector = presentationSceneNode("link", "arrow", 0, 0, 0, 0, 0xFFFFFFFF);
    connector.from = "rect";
    connector.to = "ellipse";
    slide.nodes.push_back(connector);
    CanvasItem ellipse = presentationSceneNode("ellipse", "ellipse", 280, 180, 180, 110, 0xFFA8E6A1, "Build");
    ellipse.fontSize = 22;
    ellipse.align = 1;
    slide.nodes.push_back(ellipse);
    slide.nodes.push_back(presentationSceneNode("triangle", "triangle", 40, 320, 180, 150, 0xFFFFB3C7));
    CanvasItem note = presentationSceneNode("note", "note", 280, 320, 180, 150, 0xFFFFE27A, "A note");
    note.fontSize = 20;
    slide.nodes.push_back(note);
    // Picture, sound and video all have the kind "image". What tells them apart is the file behind
    // mediaId, which is the decimal text of an id in presentationSceneFiles: "501" leads to a GIF,
    // "502" to a WAV and "503" to an MP4.
    CanvasItem picture = presentationSceneNode("picture", "image", 500, 110, 420, 200, 0xFFFFE27A);
    picture.mediaId = "501";
    slide.nodes.push_back(picture);
    CanvasItem sound = presentationSceneNode("sound", "image", 500, 330, 420, 90, 0xFFFFE27A);
    sound.mediaId = "502";
    slide.nodes.push_back(sound);
    CanvasItem video = presentationSceneNode("video", "image", 500, 430, 420, 90, 0xFFFFE27A);
    video.mediaId = "503";
    slide.nodes.push_back(video);
    return slide;
}

// The files behind the media nodes, as metadata alone: no bytes are supplied here. The picture has
// to stay first, because presentationStageDoc takes the front entry as the one file its slide
// needs.
std::vector<Attachment> presentationSceneFiles()
{
    std::vector<Attachment> files;
    const auto add = [&](std::uint64_t id, const char* mime, const char* name) {
        Attachment file;
        file.set_id(id);
        file.set_mime_type(mime);
        file.set_filename(name);
        file.set_size(1000);
        files.push_back(file);
    };
    add(501, "image/gif", "quarter-chart.gif");
    add(502, "audio/wav", "opening-theme-for-the-quarterly-review.wav");
    add(503, "video/mp4", "office-tour.mp4");
    return files;
}

// The deck travels inside the document as its encoded body, so a screen reads it back the way it
// reads a stored one. Changes made to the deck after this call do not reach the document.
WorkDoc presentationSceneDoc(const PresentationData& deck, const std::vector<Attachment>& files)
{
    WorkDoc doc;
    doc.set_id(1);
    doc.set_chat_id(1);
    doc.set_kind("presentation");
    doc.set_title("Quarter review");
    doc.set_created_by_id(1);
    doc.set_body(deck.encode());
    for (const Attachment& file : files)
        *doc.add_attachments() = file;
    return doc;
}

// The scenes' wall clock: a show's schedule and expiry are read against it.
constexpr std::int64_t kPresentationSceneNowMs = 1'760'000'000'000;

// A running show of the document that presentationSceneDoc makes, hence the same chat and document
// ids. The presenter decides how the viewer, user 1, sees it: 1 is the viewer's own show, 2 is
// somebody else's.
CanvasPresentation presentationSceneShow(std::uint64_t presenter, std::uint32_t slide)
{
    CanvasPresentation show;
    show.set_chat_id(1);
    show.set_doc_id(1);
    show.set_presenter_id(presenter);
    show.set_run_id(5);
    show.set_slide(slide);
    // Seconds, while the scene's clock is in milliseconds: 1,760,000,000 + 10,800 = 1,760,010,800,
    // three hours after the scene's now, so the show has not expired when it is read against that
    // clock.
    show.set_expires_at(kPresentationSceneNowMs / 1000 + 10'800);
    return show;
}

// Returns the first name in the list that is also a key of the options, so the order of the list
// decides when several are given. With no match, a misspelt name included, the first entry is the
// default: {"editor", "live"} without options gives "editor". The list must not be empty, since
// its first element is read without a check.
QString presentationSceneState(const SceneOptions& options, std::initializer_list<const char*> known)
{
    for (const char* name : known)
        if (options.state.contains(QString::fromLatin1(name)))
            return QString::fromLatin1(name);
    return QString::fromLatin1(*known.begin());
}

// Makes the editor over the sample deck. What has to happen to a finished screen, such as
// selecting a node or a failing save, is only noted here by name and done in
// preparePresentationEditor.
QWidget* buildPresentationEditor(const SceneOptions& options)
{
    const QString shown =
        presentationSceneState(options, {"slides", "empty", "node", "text", "compact", "failed", "live", "closed"});
    auto* root = new Board;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    // The connection goes with the screen, after it: a last save on closing still finds it.
    auto* api = new ApiService;
    PresentationData deck;
    // The empty state keeps a deck without slides, so nothing that runs for it later may reach for
    // the first slide.
    if (shown != QLatin1String("empty")) {
        deck.slides.push_back(presentationSceneSlide());
        PresentationSlide second;
        second.title = "Numbers";
        second.background = 0xFFFFFFFF;
        CanvasItem text = presentationSceneNode("numbers", "text", 80, 200, 800, 120, 0, "Sales up 12%");
        text.fontSize = 56;
        text.align = 1;
        second.nodes.push_back(text);
        deck.slides.push_back(second);
        // A slide with neither title nor nodes, so the deck also holds a blank one.
        deck.slides.push_back(PresentationSlide{});
    }
    WorkPresentationInputs inputs{1, {}, true, true, 1};
    if (shown == QLatin1String("live")) {
        // A show scheduled an hour ago, running now, presented by someone else.
        deck.extra["starts"] = kPresentationSceneNowMs / 1000 - 3600;
        // With the real time the schedule would drift further into the past at every run; the
        // fixed one keeps it exactly an hour old.
        inputs.wallMs = [] { return kPresentationSceneNowMs; };
    }
    inputs.doc = presentationSceneDoc(deck, presentationSceneFiles());
    auto* screen = new WorkPresentation(*api, std::move(inputs), root, {[] {}, [] {}});
    // The screen takes the connection by reference, so it can become the parent only once it
    // exists. Qt deletes children from a base class destructor, which runs after the screen's own
    // destructor and members are done.
    api->setParent(screen);
    // preparePresentationEditor looks the screen up by this name and takes the state from the
    // property. A change of either string has to be made in both functions.
    screen->setObjectName(QStringLiteral("presentationScreen"));
    screen->setProperty("sceneState", shown);
    column->addWidget(screen);
    return root;
}

// Drives the screen through its state object, as a user or the server would. The states "slides"
// and "empty" match no branch and only get the wait at the end.
void preparePresentationEditor(QWidget* root, const SceneOptions&)
{
    auto* screen = root->findChild<WorkPresentation*>(QStringLiteral("presentationScreen"));
    if (!screen)
        return;
    WorkPresentationState& state = screen->state();
    const QString shown = screen->property("sceneState").toString();
    // Searches the first slide only, so the deck must have one. The result points into the slide's
    // node list and holds only until that list changes; it is null when no node has the id. The
    // text states dereference it at once and so depend on "title" being in presentationSceneSlide.
    const auto nodeNamed = [&](const char* id) -> const CanvasItem* {
        for (const CanvasItem& node : state.deck().slides[0].nodes)
            if (node.id == id)
                return &node;
        return nullptr;
    };
    if (shown == QLatin1String("live")) {
        state._liveUpdate(presentationSceneShow(2, 1));
    } else if (shown == QLatin1String("closed")) {
        // Edited, then no longer open to the user: the server's version without a body.
        state.deck().slides[0].title = "Changed";
        // The edit is announced before the closed document is taken, so that the screen has a
        // change of its own when the body goes away. In the other order the scene would show a
        // plain closing.
        state._changed();
        WorkDoc closed = state.doc();
        closed.clear_body();
        closed.clear_attachments();
        state.take(closed);
    } else if (shown == QLatin1String("node")) {
        state._select(nodeNamed("rect"));
    } else if (shown == QLatin1String("text") || shown == QLatin1String("compact")) {
        state._beginText(*nodeNamed("title"));
    } else if (shown == QLatin1String("failed")) {
        state.deck().slides[0].title = "Changed";
        state._changed();
        // The state comes in as a parameter rather than a capture. A coroutine copies its
        // parameters into its own frame, while captures stay in the lambda object, which is gone
        // when this branch ends. The shared pointer in the frame keeps the state alive until the
        // save is over.
        auto failing = [](std::shared_ptr<WorkPresentationState> kept) -> QCoro::Task<void> { co_await kept->_save(); };
        // The save is started and not awaited here; the wait at the end of the function gives it
        // time to end before the drawing.
        runLogged(failing(state.shared_from_this()), QStringLiteral("scene save"));
    }
    // The compact state is the text state in a low window: the width stays and the height drops
    // from the scene's 800 to 340, after the text editing has begun.
    if (shown == QLatin1String("compact"))
        root->window()->resize(root->window()->width(), 340);
    sceneWait(300);
}

QWidget* buildPresentationSlide(const SceneOptions& options)
{
    const QString shown = presentationSceneState(options, {"editor", "live"});
    auto* root = new Board;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(16, 16, 16, 16);
    auto* view = new PresentationSlideView(root);
    view->setObjectName(QStringLiteral("presentationSlideScene"));
    PresentationSlideViewInputs in;
    in.slide = presentationSceneSlide();
    // Keyed by the decimal text of the id, the same form as a node's mediaId, so that the
    // picture's "501" finds file 501.
    for (const Attachment& file : presentationSceneFiles())
        in.files.insert_or_assign(std::to_string(file.id()), file);
    in.live = shown == QLatin1String("live");
    // A selection and the two handlers belong to the editor alone. The live view leaves them
    // unset.
    if (!in.live) {
        in.selectedId = "ellipse";
        in.onSelect = [](const CanvasItem&) {};
        in.onMove = [](const CanvasItem&, QPointF) {};
    }
    view->setInputs(std::move(in));
    column->addWidget(view);
    return root;
}

// The stage's slide change runs on a clock that moves only when the scene
// moves it, from the same instant in every drawing.
ManualClock& holdPresentationSceneClock()
{
    // Made at the first call and shared until the scene ends, so buildPresentationStage and
    // preparePresentationStage get the same clock. A second one would not know of the slide change
    // that began on the first.
    static ManualClock* held = nullptr;
    if (!held) {
        held = new ManualClock;
        // Registered once for each clock made. The program lets go of the clock before it is
        // deleted, so no freed clock stays installed, and the null pointer makes the next drawing
        // start with a new one.
        atSceneEnd([] {
            setClock(nullptr);
            delete held;
            held = nullptr;
        });
    }
    setClock(held);
    return *held;
}

// The deck the stage shows: the slide of every kind without its sound and
// video, which would play, and a slide of one large line.
WorkDoc presentationStageDoc()
{
    PresentationData deck;
    PresentationSlide first = presentationSceneSlide();
    // The nodes go, but their files would stay in a full file list; that is why the document below
    // gets the picture's file alone.
    std::erase_if(first.nodes, [](const CanvasItem& node) { return node.id == "sound" || node.id == "video"; });
    deck.slides.push_back(first);
    PresentationSlide second;
    second.title = "Numbers";
    second.background = 0xFF1F3B5C;
    CanvasItem text = presentationSceneNode("numbers", "text", 80, 200, 800, 120, 0xFFFFFFFF, "Sales up 12%");
    text.fontSize = 56;
    text.align = 1;
    second.nodes.push_back(text);
    deck.slides.push_back(second);
    deck.extra["transition"] = "slide";
    return presentationSceneDoc(deck, {presentationSceneFiles().front()});
}

// Opens the stage as user 1. In "preview" and "transition" the document goes in as a preview
// without a show; the other states pass it as the document itself and differ in who may manage it
// and whose show is running.
QWidget* buildPresentationStage(const SceneOptions& options)
{
    const QString shown =
        presentationSceneState(options, {"waiting", "presenting", "watching", "over", "preview", "transition"});
    auto* root = new Board;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    auto* api = new ApiService;
    PresentationStageInputs in;
    const WorkDoc doc = presentationStageDoc();
    // Held before the stage is constructed, so that whatever the stage schedules is on this clock
    // from the start.
    if (shown == QLatin1String("transition"))
        holdPresentationSceneClock();
    if (shown == QLatin1String("preview") || shown == QLatin1String("transition")) {
        in.preview = doc;
    } else {
        in.doc = doc;
        // True for "waiting" and "presenting". The two preview states never come here and keep the
        // default.
        in.mayManage = shown != QLatin1String("watching") && shown != QLatin1String("over");
        if (shown == QLatin1String("presenting")) {
            in.live = presentationSceneShow(1, 1);
            in.manageAtFirst = true;
        } else if (shown != QLatin1String("waiting")) {
            // Reached by "watching" and "over": both open on a show of user 2. For "over"
            // preparePresentationStage then takes that show away, while "waiting" opens with none
            // at all.
            in.live = presentationSceneShow(2, 1);
        }
    }
    in.myId = 1;
    in.onLive = [](const CanvasPresentation&) {};
    in.leave = [] {};
    in.wallMs = [] { return kPresentationSceneNowMs; };
    auto* stage = new PresentationStage(*api, std::move(in), root);
    api->setParent(stage);
    stage->setObjectName(QStringLiteral("presentationStageScene"));
    stage->setProperty("sceneState", shown);
    column->addWidget(stage);
    return root;
}

void preparePresentationStage(QWidget* root, const SceneOptions&)
{
    auto* stage = root->findChild<PresentationStage*>(QStringLiteral("presentationStageScene"));
    if (!stage)
        return;
    const QString shown = stage->property("sceneState").toString();
    if (shown == QLatin1String("over")) {
        // The show ends while the stage is open, which is what tells this state from "waiting",
        // where there was no show to end.
        stage->setLive(std::nullopt);
    } else if (shown == QLatin1String("transition")) {
        // Halfway through the slide change, held there.
        stage->turnPreview(1);
        // The call returns the clock already held by the builder. Events are processed as the time
        // advances, so the widgets can follow it, and since nothing here moves the clock again,
        // the wait below leaves the slides halfway.
        holdPresentationSceneClock().advance(kStageTransitionMs / 2, [] { QCoreApplication::processEvents(); });
    }
    sceneWait(300);
}

std::vector<User> presentationSceneMembers()
{
    std::vector<User> members;
    const auto add = [&](std::uint64_t id, const char* name, const char* username) {
        User member;
        member.set_id(id);
        member.set_name(name);
        member.set_username(username);
        members.push_back(member);
    };
    add(2, "Bo Lindqvist", "bo");
    add(3, "Chiara Romano", "chiara");
    // Has a user name but an empty name, so the dialog also has to show a member without one.
    add(4, "", "dmitri");
    return members;
}

// The ids are those the settings refer to: role 3 is invited and role 7 may present. Role ids and
// member ids are counted separately, so role 3 and member 3 have nothing to do with each other.
std::vector<Role> presentationSceneRoles()
{
    std::vector<Role> roles;
    const auto add = [&](std::uint64_t id, const char* name) {
        Role role;
        role.set_id(id);
        role.set_name(name);
        roles.push_back(role);
    };
    add(7, "Leads");
    add(3, "Design");
    return roles;
}

// Only an empty board that remembers the state. The dialog is opened in
// preparePresentationSettings, over the board's window.
QWidget* buildPresentationSettings(const SceneOptions& options)
{
    auto* root = new Board;
    root->setProperty("sceneState", presentationSceneState(options, {"member", "author"}));
    return root;
}

void preparePresentationSettings(QWidget* root, const SceneOptions&)
{
    const bool author = root->property("sceneState").toString() == QLatin1String("author");
    // Going through the encoded body gives the dialog a deck as it would be read from a document.
    // The keys added below stay in this copy.
    PresentationData deck = PresentationData::decode(presentationStageDoc().body());
    deck.extra["auto"] = 10;
    if (author) {
        // Tomorrow, cut to a whole minute by the integer division: 1,760,000,000 + 86,400 =
        // 1,760,086,400, divided by 60 is 29,334,773, times 60 is 1,760,086,380. The 20 seconds
        // over are dropped.
        deck.extra["starts"] = (kPresentationSceneNowMs / 1000 + 86'400) / 60 * 60;
        deck.extra["calendar"] = true;
        // A brace list of pairs that begin with strings becomes a JSON object, here with the keys
        // "roles" and "users". The explicit array() makes it plain that each value is a list, even
        // with one id in it.
        deck.extra["invite"] = {{"roles", nlohmann::ordered_json::array({3})}, {"users", nlohmann::ordered_json::array({2})}};
        deck.extra["presentBy"] = "roles:7";
        deck.extra["presenters"] = nlohmann::ordered_json::array({3});
    }
    auto* dialog = new PresentationSettingsDialog(root->window(), deck, author, presentationSceneMembers(),
                                                  presentationSceneRoles());
    dialog->setObjectName(QStringLiteral("presentationSettingsScene"));
    dialog->refresh();
    sceneWait(300);
}

}  // namespace

KESTU_SCENE(QStringLiteral("presentation-editor"),
            {QStringLiteral("The presentation editor (--state empty|slides|node|text|compact|failed|live)"),
             QSize(1280, 800),
             buildPresentationEditor, preparePresentationEditor});

// There is no prepare function, because the view's inputs already hold the whole state.
KESTU_SCENE(QStringLiteral("presentation-slide"),
            {QStringLiteral("A slide with every kind of node, in the editor and live (--state editor|live)"),
             QSize(1280, 800), buildPresentationSlide, nullptr});

KESTU_SCENE(QStringLiteral("presentation-stage"),
            {QStringLiteral("The stage a deck is shown on "
                            "(--state waiting|presenting|watching|over|preview|transition)"),
             QSize(1280, 800), buildPresentationStage, preparePresentationStage});

KESTU_SCENE(QStringLiteral("presentation-settings"),
            {QStringLiteral("The presentation settings of a member or the author (--state member|author)"),
             QSize(1280, 800), buildPresentationSettings, preparePresentationSettings});

}  // namespace kestu::screenshot
