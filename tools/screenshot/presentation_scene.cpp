// The presentation editor (--state empty|slides|node|text|compact|failed)
// and one slide with every kind of node, as the editor and the live show
// draw it (--state editor|live).
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/net/api_service.h"
#include "app/screens/work/presentation/presentation_slide_view.h"
#include "app/screens/work/presentation/work_presentation.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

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

QString presentationSceneState(const SceneOptions& options, std::initializer_list<const char*> known)
{
    for (const char* name : known)
        if (options.state.contains(QString::fromLatin1(name)))
            return QString::fromLatin1(name);
    return QString::fromLatin1(*known.begin());
}

QWidget* buildPresentationEditor(const SceneOptions& options)
{
    const QString shown = presentationSceneState(options, {"slides", "empty", "node", "text", "compact", "failed"});
    auto* root = new Board;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    // The connection goes with the screen, after it: a last save on closing still finds it.
    auto* api = new ApiService;
    PresentationData deck;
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
        deck.slides.push_back(PresentationSlide{});
    }
    WorkDoc doc;
    doc.set_id(1);
    doc.set_kind("presentation");
    doc.set_title("Quarter review");
    doc.set_created_by_id(1);
    doc.set_body(deck.encode());
    for (const Attachment& file : presentationSceneFiles())
        *doc.add_attachments() = file;
    auto* screen = new WorkPresentation(*api, {1, doc, true, true, 1}, root, {[] {}, [] {}});
    api->setParent(screen);
    screen->setObjectName(QStringLiteral("presentationScreen"));
    screen->setProperty("sceneState", shown);
    column->addWidget(screen);
    return root;
}

void preparePresentationEditor(QWidget* root, const SceneOptions&)
{
    auto* screen = root->findChild<WorkPresentation*>(QStringLiteral("presentationScreen"));
    if (!screen)
        return;
    WorkPresentationState& state = screen->state();
    const QString shown = screen->property("sceneState").toString();
    const auto nodeNamed = [&](const char* id) -> const CanvasItem* {
        for (const CanvasItem& node : state.deck().slides[0].nodes)
            if (node.id == id)
                return &node;
        return nullptr;
    };
    if (shown == QLatin1String("node")) {
        state._select(nodeNamed("rect"));
    } else if (shown == QLatin1String("text") || shown == QLatin1String("compact")) {
        state._beginText(*nodeNamed("title"));
    } else if (shown == QLatin1String("failed")) {
        state.deck().slides[0].title = "Changed";
        state._changed();
        auto failing = [](std::shared_ptr<WorkPresentationState> kept) -> QCoro::Task<void> { co_await kept->_save(); };
        runLogged(failing(state.shared_from_this()), QStringLiteral("scene save"));
    }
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
    for (const Attachment& file : presentationSceneFiles())
        in.files.insert_or_assign(std::to_string(file.id()), file);
    in.live = shown == QLatin1String("live");
    if (!in.live) {
        in.selectedId = "ellipse";
        in.onSelect = [](const CanvasItem&) {};
        in.onMove = [](const CanvasItem&, QPointF) {};
    }
    view->setInputs(std::move(in));
    column->addWidget(view);
    return root;
}

}  // namespace

KESTU_SCENE(QStringLiteral("presentation-editor"),
            {QStringLiteral("The presentation editor (--state empty|slides|node|text|compact|failed)"), QSize(1280, 800),
             buildPresentationEditor, preparePresentationEditor});

KESTU_SCENE(QStringLiteral("presentation-slide"),
            {QStringLiteral("A slide with every kind of node, in the editor and live (--state editor|live)"),
             QSize(1280, 800), buildPresentationSlide, nullptr});

}  // namespace kestu::screenshot
