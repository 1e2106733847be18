/*
 * Keeps the signed-in user's built apps, stores them, offers them as apps that can be opened, and
 * makes the documents of the templates. The list in BuiltApps::docs() is the shared state: load,
 * save and remove each set it as a whole, and its change signal rebuilds the list of installed
 * apps. Saving and removing change the list first and then write all of it under a key made from
 * the user's id. installBuiltApps() ties this to the session, loading when an account is accepted
 * and emptying the list when it is left.
 */
#include "app/apps/builder/built_apps.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include "app/apps/app_host.h"
#include "app/apps/app_registry.h"
#include "app/storage/app_storage.h"
#include "app/apps/builder/app_runner.h"
#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/theme/theme.h"
#include "app/protocol/json_text.h"

namespace kestu {
namespace {

// One storage holds the lists of all users, each under its own key. The values of an installed app
// are kept apart, in a storage named after the app, which remove() clears.
const AppStorage& builtAppsStorage()
{
    static const AppStorage storage(QStringLiteral("builder"));
    return storage;
}

// The name in an installed app's title bar: one line, cut with an ellipsis.
class BuiltAppTitle : public QWidget {
public:
    BuiltAppTitle(QString name, QWidget* parent)
        : QWidget(parent)
        , _name(std::move(name))
    {
        followSkin(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {120, int(std::ceil(QFontMetricsF(titleFont()).height()))}; }
    // A minimum width of 0 lets the title shrink and be cut instead of forcing the window wider.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QFont font = titleFont();
        p.setFont(font);
        p.setPen(skinOf(this).text);
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading,
                   QFontMetricsF(font).elidedText(_name, Qt::ElideRight, width()));
    }

private:
    // Used for both the size hint and the painting, so the fixed height fits the text drawn.
    QFont titleFont() const
    {
        QFont font = this->font();
        font.setPixelSize(24);
        font.setWeight(QFont::Bold);
        return font;
    }

    QString _name;
};

// The bar is made without a parent, so whoever receives it must take it over; asMiniApp() hands it
// to the runner.
QWidget* builtAppHeader(const QString& name)
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 12, 16, 2);
    row->setSpacing(4);
    row->addWidget(new AppExitArrow(bar));
    row->addWidget(new BuiltAppTitle(name, bar), 1);
    return bar;
}

QCoro::Task<void> writeBuiltApps()
{
    // The key and the list are read with no suspension between them, so the text belongs to the
    // account the key names even if the user leaves while it is being written.
    const QString key = BuiltApps::key();
    if (key.isEmpty())
        co_return;
    AppJson list = AppJson::array();
    for (const AppDoc& doc : BuiltApps::docs().value())
        list.push_back(doc.toJson());
    // With the replace handler, broken UTF-8 in a name or label becomes a replacement character
    // instead of making the dump throw and losing the write.
    const QString text = QString::fromStdString(dumpJson(list, -1, ' ', false, AppJson::error_handler_t::replace));
    auto writing = builtAppsStorage().writeString(key, text, true);
    co_await writing;
}

AppAction tplAction(const char* op, QString variable, QString value = {})
{
    return AppAction{QString::fromLatin1(op), std::move(variable), std::move(value)};
}

// The name comes as a QString because most templates take it from the translations; kind and
// initial value are fixed ASCII.
AppVar tplVar(QString name, const char* kind, const char* initial = "")
{
    return AppVar{std::move(name), QString::fromLatin1(kind), QString::fromLatin1(initial)};
}

// Position and size are in grid cells. The templates below stay within 6 columns and 10 rows, and
// number their pieces from p1 without a repeat inside one document.
AppPiece tplPiece(const char* id, const char* type, int x, int y, int w, int h, QString label = {},
                  QString variable = {})
{
    AppPiece piece;
    piece.id = QString::fromLatin1(id);
    piece.type = QString::fromLatin1(type);
    piece.x = x;
    piece.y = y;
    piece.w = w;
    piece.h = h;
    piece.label = std::move(label);
    piece.variable = std::move(variable);
    return piece;
}

AppDoc tplDoc(const char* icon, QString name)
{
    AppDoc doc;
    // Every build gets a new id. save() matches by id, so with a fixed one a second app from the
    // same template would overwrite the first.
    doc.id = newAppId();
    doc.name = std::move(name);
    doc.icon = QString::fromLatin1(icon);
    return doc;
}

AppDoc tplBlank(const AppLocalizations& s) { return tplDoc("apps", s.builderTplBlank()); }

AppDoc tplCounter(const AppLocalizations& s)
{
    AppDoc doc = tplDoc("counter", s.builderTplCounter());
    // Variables are linked by name, so this one string has to serve the variable, the piece and
    // the actions. It is the word of the language at build time and stays in the document when the
    // language changes later.
    const QString count = s.builderVarCount();
    doc.vars = {tplVar(count, "number", "0")};
    // The caption is the typographic minus sign U+2212, while the value of the action needs the
    // plain hyphen of "-1".
    AppPiece minus = tplPiece("p2", "button", 0, 5, 3, 2, QString(QChar(0x2212)));
    minus.on = {{QStringLiteral("press"), {tplAction("add", count, QStringLiteral("-1"))}}};
    AppPiece plus = tplPiece("p3", "button", 3, 5, 3, 2, QStringLiteral("+"));
    plus.on = {{QStringLiteral("press"), {tplAction("add", count, QStringLiteral("1"))}}};
    AppPiece reset = tplPiece("p4", "button", 1, 8, 4, 1, s.builderReset());
    reset.on = {{QStringLiteral("press"), {tplAction("reset", count)}}};
    doc.pieces = {tplPiece("p1", "value", 1, 1, 4, 3, {}, count), minus, plus, reset};
    return doc;
}

AppDoc tplClicker(const AppLocalizations& s)
{
    AppDoc doc = tplDoc("star", s.builderTplClicker());
    const QString score = s.builderVarScore();
    const QString automatic = s.builderVarAuto();
    doc.vars = {tplVar(score, "number", "0"), tplVar(automatic, "number", "0")};
    AppPiece click = tplPiece("p3", "button", 1, 4, 4, 3, s.builderClick());
    click.on = {{QStringLiteral("press"), {tplAction("add", score, QStringLiteral("1"))}}};
    AppPiece buy = tplPiece("p4", "button", 1, 8, 4, 1, s.builderBuyAuto());
    buy.on = {{QStringLiteral("press"), {tplAction("add", automatic, QStringLiteral("1"))}}};
    doc.pieces = {tplPiece("p1", "value", 1, 0, 4, 2, {}, score),
                  tplPiece("p2", "text", 0, 2, 6, 1, automatic + QStringLiteral(": {") + automatic + QStringLiteral("}/s")),
                  click, buy};
    AppRule tick;
    tick.when = QStringLiteral("every");
    tick.everyMs = 1000;
    // The braces make the amount the variable's value at each tick rather than a fixed number:
    // once it has reached 3, every second adds 3 to the score.
    tick.actions = {tplAction("add", score, QLatin1Char('{') + automatic + QLatin1Char('}'))};
    doc.rules = {tick};
    return doc;
}

AppDoc tplStopwatch(const AppLocalizations& s)
{
    AppDoc doc = tplDoc("timer", s.builderTplStopwatch());
    const QString seconds = s.builderVarSeconds();
    const QString running = s.builderVarRunning();
    doc.vars = {tplVar(seconds, "number", "0"), tplVar(running, "number", "0")};
    AppPiece startStop = tplPiece("p2", "button", 0, 5, 3, 2, s.builderStartStop());
    startStop.on = {{QStringLiteral("press"), {tplAction("toggle", running)}}};
    AppPiece reset = tplPiece("p3", "button", 3, 5, 3, 2, s.builderReset());
    // Stops the count as well as clearing it; with `running` left at 1 the next tick would go on
    // adding.
    reset.on = {{QStringLiteral("press"), {tplAction("set", running, QStringLiteral("0")), tplAction("reset", seconds)}}};
    doc.pieces = {tplPiece("p1", "value", 1, 1, 4, 3, {}, seconds), startStop, reset};
    AppRule tick;
    tick.when = QStringLiteral("every");
    tick.everyMs = 1000;
    // Seconds are added only while `running` equals 1. What is counted is ticks of the rule, not
    // time read from a clock.
    tick.cond = AppCond{running, QStringLiteral("=="), QStringLiteral("1")};
    tick.actions = {tplAction("add", seconds, QStringLiteral("1"))};
    doc.rules = {tick};
    return doc;
}

AppDoc tplTodo(const AppLocalizations& s)
{
    AppDoc doc = tplDoc("list", s.builderTplTodo());
    const QString fresh = s.builderVarNew();
    const QString tasks = s.builderVarTasks();
    doc.vars = {tplVar(fresh, "text"), tplVar(tasks, "list")};
    AppPiece add = tplPiece("p2", "button", 4, 0, 2, 1, s.builderAdd());
    add.on = {{QStringLiteral("press"), {tplAction("push", tasks, fresh)}}};
    // The input and the button share the top row, 4 and 2 cells wide, and the list fills the nine
    // rows below.
    doc.pieces = {tplPiece("p1", "input", 0, 0, 4, 1, s.builderTodoHint(), fresh), add,
                  tplPiece("p3", "list", 0, 1, 6, 9, {}, tasks)};
    return doc;
}

AppDoc tplRemote(const AppLocalizations& s)
{
    AppDoc doc = tplDoc("game", s.builderTplRemote());
    const QString score = s.builderVarScore();
    // These two names are not translated, because the text piece below spells them out in its
    // placeholders {x} and {y}.
    const QString x = QStringLiteral("x");
    const QString y = QStringLiteral("y");
    doc.vars = {tplVar(x, "number", "0"), tplVar(y, "number", "0"), tplVar(score, "number", "0")};
    AppPiece pad = tplPiece("p3", "pad", 0, 6, 3, 3);
    // The keys are the event names that PieceView::eventArea() uses for a pad, as "a" and "b" are
    // for the other piece. Up adds to y, so y grows upwards.
    pad.on = {{QStringLiteral("up"), {tplAction("add", y, QStringLiteral("1"))}},
              {QStringLiteral("down"), {tplAction("add", y, QStringLiteral("-1"))}},
              {QStringLiteral("left"), {tplAction("add", x, QStringLiteral("-1"))}},
              {QStringLiteral("right"), {tplAction("add", x, QStringLiteral("1"))}}};
    AppPiece ab = tplPiece("p4", "ab", 3, 6, 3, 3);
    ab.on = {{QStringLiteral("a"), {tplAction("add", score, QStringLiteral("1"))}},
             {QStringLiteral("b"), {tplAction("reset", QString())}}};
    doc.pieces = {tplPiece("p1", "text", 0, 1, 6, 2, QStringLiteral("x = {x}   y = {y}")),
                  tplPiece("p2", "value", 2, 3, 2, 2, {}, score), pad, ab};
    return doc;
}

}  // namespace

// Made on first use and empty until a load ends. Change it through setValue() with a whole new
// list, since that is what tells the listeners.
ValueNotifier<std::vector<AppDoc>>& BuiltApps::docs()
{
    static ValueNotifier<std::vector<AppDoc>> list;
    return list;
}

// User 42 gets "apps.42". With no user the key is empty, which load and write take as nothing to
// do.
QString BuiltApps::key()
{
    const User* user = session().user();
    return user ? QStringLiteral("apps.") + QString::number(user->id()) : QString();
}

QCoro::Task<void> BuiltApps::load()
{
    const QString key = BuiltApps::key();
    if (key.isEmpty())
        co_return;
    // Taken before the first co_await, because the session can change during either wait; the
    // check after the read compares against it.
    const int generation = session().generation.value();
    // The pull is awaited before the read, so that the read comes after whatever it brings in.
    auto pulling = builtAppsStorage().syncPull();
    co_await pulling;
    auto reading = builtAppsStorage().readString(key);
    const std::optional<QString> stored = co_await reading;
    // A load for an account that is no longer open changes nothing.
    if (session().generation.value() != generation || BuiltApps::key() != key)
        co_return;
    // Missing, empty or unreadable text, or JSON that is not an array, leaves this list empty, and
    // it is still set. An element that fromJson() refuses is left out and the others are kept.
    std::vector<AppDoc> list;
    if (stored && !stored->isEmpty()) {
        const std::optional<AppJson> json = parseAppJson(*stored);
        if (json && json->is_array()) {
            for (const AppJson& element : *json) {
                if (std::optional<AppDoc> doc = AppDoc::fromJson(element))
                    list.push_back(std::move(*doc));
            }
        }
    }
    docs().setValue(std::move(list));
}

QCoro::Task<void> BuiltApps::save(AppDoc doc)
{
    std::vector<AppDoc> list = docs().value();
    // A document with a known id replaces the old one in its place, so the order of the apps
    // holds; a new one goes to the end.
    const auto same = std::find_if(list.begin(), list.end(), [&doc](const AppDoc& d) { return d.id == doc.id; });
    if (same != list.end())
        *same = doc.copy();
    else
        list.push_back(doc.copy());
    // The list changes before the write, so the screens show the new state without waiting for the
    // storage.
    docs().setValue(std::move(list));
    auto writing = writeBuiltApps();
    co_await writing;
}

// The id is taken by value because it is used again after the first co_await, when a caller's
// string might be gone. An id that is not in the list changes no entry, but the write and the
// clearing still run.
QCoro::Task<void> BuiltApps::remove(QString id)
{
    std::vector<AppDoc> list = docs().value();
    std::erase_if(list, [&id](const AppDoc& doc) { return doc.id == id; });
    docs().setValue(std::move(list));
    // The list is written before the values are cleared: if this stops in between, stray values
    // remain, not a listed app that has lost its values. A write that throws ends the removal
    // here.
    auto writing = writeBuiltApps();
    co_await writing;
    // Keys only for an id that cannot name a folder: the storage's own guard.
    const AppStorage values(QStringLiteral("built.") + id);
    // The storage object lives in the coroutine's frame, so it lasts until the clearing is done.
    auto clearing = values.clear();
    co_await clearing;
}

MiniApp BuiltApps::asMiniApp(const AppDoc& doc)
{
    MiniApp app;
    // The same "built." prefix names the storage that remove() clears, so the two must change
    // together.
    app.id = QStringLiteral("built.") + doc.id;
    app.name = doc.name;
    app.icon = appIconOf(doc.icon);
    // The callback owns a copy of the document, so later changes to the list do not reach it. Each
    // call makes a new runner, with saving on and no parent; the caller has to place it.
    app.build = [doc = doc.copy()](QWidget*, const QVariant&) -> QWidget* {
        return new AppRunner(doc, true, builtAppHeader(doc.name));
    };
    return app;
}

// Documents store the icon by name, so a name dropped here would change the icon of apps already
// saved.
Icon appIconOf(const QString& name)
{
    if (name == QLatin1String("counter"))
        return Icons::exposurePlus1;
    if (name == QLatin1String("timer"))
        return Icons::timer;
    if (name == QLatin1String("list"))
        return Icons::checklist;
    if (name == QLatin1String("game"))
        return Icons::sportsEsports;
    if (name == QLatin1String("star"))
        return Icons::starBorder;
    if (name == QLatin1String("heart"))
        return Icons::favoriteBorder;
    if (name == QLatin1String("music"))
        return Icons::musicNote;
    if (name == QLatin1String("note"))
        return Icons::stickyNote;
    if (name == QLatin1String("calc"))
        return Icons::calculate;
    // Any other name ends here, including "apps", which the blank template uses.
    return Icons::widgets;
}

// The order here is the order of the tiles. An entry holds a function instead of a finished
// document, as each build needs a new id and the current language. The icon repeats the one the
// function passes to tplDoc(): the tile shows this one and the app gets the other, so change both.
const std::vector<AppTemplate>& appTemplates()
{
    static const std::vector<AppTemplate> templates{
        {QStringLiteral("blank"), QStringLiteral("apps"), tplBlank},
        {QStringLiteral("counter"), QStringLiteral("counter"), tplCounter},
        {QStringLiteral("clicker"), QStringLiteral("star"), tplClicker},
        {QStringLiteral("stopwatch"), QStringLiteral("timer"), tplStopwatch},
        {QStringLiteral("todo"), QStringLiteral("list"), tplTodo},
        {QStringLiteral("remote"), QStringLiteral("game"), tplRemote},
    };
    return templates;
}

// An id without a branch gets the blank template's note, so a new template needs a branch of its
// own.
QString appTemplateBlurb(const AppTemplate& tpl, const AppLocalizations& s)
{
    if (tpl.id == QLatin1String("counter"))
        return s.builderTplCounterNote();
    if (tpl.id == QLatin1String("clicker"))
        return s.builderTplClickerNote();
    if (tpl.id == QLatin1String("stopwatch"))
        return s.builderTplStopwatchNote();
    if (tpl.id == QLatin1String("todo"))
        return s.builderTplTodoNote();
    if (tpl.id == QLatin1String("remote"))
        return s.builderTplRemoteNote();
    return s.builderTplBlankNote();
}

void installBuiltApps(Session& session)
{
    static bool listening = false;
    // The list's signal is connected once per run of the program, however often this is called; a
    // second connection would rebuild the installed apps twice per change. The hooks further down
    // are added on each call, as they belong to the session passed in.
    if (!std::exchange(listening, true)) {
        // Connected before any load is started below, so the first list loaded also reaches the
        // installed apps.
        QObject::connect(&BuiltApps::docs(), &ChangeNotifier::changed, &builtAppList(), [] {
            std::vector<MiniApp> apps;
            for (const AppDoc& doc : BuiltApps::docs().value())
                apps.push_back(BuiltApps::asMiniApp(doc));
            builtAppList().setApps(std::move(apps));
        });
    }
    // The load is started without being awaited, so this function returns before the list is
    // there.
    const auto loadNow = [] { runLogged(BuiltApps::load(), QStringLiteral("built apps: load")); };
    // Leaving an account only empties the list in memory; nothing is written, so the stored apps
    // are there for the next sign-in.
    session.hooks.accepted.push_back(loadNow);
    // Another account's apps are never shown.
    session.hooks.left.push_back([] { BuiltApps::docs().setValue({}); });
    // A user already signed in was accepted before the hook was added, so the first load has to be
    // started here.
    if (session.user())
        loadNow();
}

}  // namespace kestu
