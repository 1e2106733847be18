// The built-app machine: the seven actions, the two text forms, filling
// placeholders, conditions, restoring by kind, notifications, and the bounds
// that keep a runaway rule from filling memory or the saved JSON with
// values it cannot hold.
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

#include "app/apps/builder/app_machine.h"
#include "tests/support/qt_print.h"

namespace kestu {
namespace {

// Builds small app documents in memory, runs actions on an AppMachine and compares what it then
// stores, displays, signals or saves. The table-driven tests keep their cases in local structs and
// stream a label into each check, so a failure names its row. The action table gives each row a
// fresh machine, while the other machine tests carry state from step to step, so the order of
// their statements is part of what they check. Expected numbers follow from the initial values
// given to the variables, so changing an initial value means reworking the rows that read it.
AppVar var(const char* name, const char* kind, const char* initial = "")
{
    return AppVar{QString::fromUtf8(name), QString::fromUtf8(kind), QString::fromUtf8(initial)};
}

// The third argument depends on the operation: "set" and "add" take a text that may hold
// placeholders, while "push" takes the name of the source variable. So action("push", "l", "w")
// moves the content of w into l, not the letter w.
AppAction action(const char* op, const char* variable, const char* value = "")
{
    return AppAction{QString::fromUtf8(op), QString::fromUtf8(variable), QString::fromUtf8(value)};
}

// Sets the id and type and nothing more. Tests add a variable and event actions where they need
// them, and a piece left without a variable has the empty name as its target.
AppPiece machineTestPiece(const char* id, const char* type)
{
    AppPiece piece;
    piece.id = QString::fromLatin1(id);
    piece.type = QString::fromLatin1(type);
    return piece;
}

// Takes the variables by value and moves them in, keeping their order, which the saved JSON later
// follows. The document has no pieces until a test adds some.
AppDoc docOf(std::vector<AppVar> vars)
{
    AppDoc doc;
    doc.id = QStringLiteral("m");
    doc.name = QStringLiteral("M");
    doc.vars = std::move(vars);
    return doc;
}

// n: number 0, r: number 0.2, t: text "abc", l: list, w: text " word ".
std::vector<AppVar> standardVars()
{
    // The variable named zero is a text "0", there to show that push treats it as content, unlike
    // blank, which is empty and adds no item. The blanks around "word" make the trimming done by
    // push visible.
    return {var("n", "number", "0"), var("r", "number", "0.2"), var("t", "text", "abc"), var("l", "list"),
            var("w", "text", " word "), var("three", "number", "3"), var("zero", "text", "0"),
            var("blank", "text", "")};
}

TEST(AppMachineTest, ActionsStoreWhatTheirKindAsks)
{
    struct Case {
        const char* name;
        AppActions actions;
        // The variable read after the run, which need not be the one acted on: "push empties
        // source" pushes onto l but reads w.
        const char* variable;
        AppValue expected;
    };
    const QStringList milk{QStringLiteral("milk")};
    // Content that is no number counts as 0, so adding 1 to "abc" gives 1, and adding "x" to 0
    // leaves 0. The sum 0.2 + 0.1 is written out because in doubles it differs slightly from 0.3.
    // A pop on a text or number leaves the value as it was, while a push onto a text replaces it
    // with a list.
    const Case cases[] = {
        {"add on a text", {action("add", "t", "1")}, "t", AppValue(1)},
        {"add no number", {action("add", "n", "x")}, "n", AppValue(0)},
        {"add reals", {action("add", "r", "0.1")}, "r", AppValue(0.2 + 0.1)},
        {"add wholes", {action("set", "n", "3"), action("add", "n", "2")}, "n", AppValue(5)},
        {"add halves", {action("add", "n", "0.5"), action("add", "n", "0.5")}, "n", AppValue(1.0)},
        {"add placeholder", {action("add", "n", "{three}")}, "n", AppValue(3)},
        {"add undeclared", {action("add", "new", "2")}, "new", AppValue(2)},
        {"set number no number", {action("set", "n", "many")}, "n", AppValue(0)},
        {"set number trimmed", {action("set", "n", " 12 ")}, "n", AppValue(12)},
        {"set text keeps blanks", {action("set", "t", "  hi  ")}, "t", AppValue(QStringLiteral("  hi  "))},
        {"set joined", {action("set", "n", "1"), action("set", "t", "{n}-{w}")}, "t", AppValue(QStringLiteral("1- word "))},
        {"set list holds text", {action("set", "l", "x")}, "l", AppValue(QStringLiteral("x"))},
        {"toggle 0", {action("toggle", "n")}, "n", AppValue(1)},
        {"toggle 5", {action("set", "n", "5"), action("toggle", "n")}, "n", AppValue(0)},
        {"toggle 1", {action("set", "n", "1"), action("toggle", "n")}, "n", AppValue(0)},
        {"toggle text", {action("toggle", "t")}, "t", AppValue(1)},
        {"push trims", {action("push", "l", "w")}, "l", AppValue(QStringList{QStringLiteral("word")})},
        {"push empties source", {action("push", "l", "w")}, "w", AppValue(QString())},
        {"push empty source", {action("push", "l", "blank")}, "l", AppValue(QStringList())},
        {"push zero source", {action("push", "l", "zero")}, "zero", AppValue(QStringLiteral("0"))},
        {"push no source", {action("push", "l", "")}, "l", AppValue(QStringList())},
        {"push number", {action("push", "l", "three")}, "l", AppValue(QStringList{QStringLiteral("3")})},
        {"push number source", {action("push", "l", "three")}, "three", AppValue(QString())},
        {"push onto text", {action("push", "t", "w")}, "t", AppValue(QStringList{QStringLiteral("word")})},
        {"push appends", {action("set", "t", "milk"), action("push", "l", "t"), action("set", "t", "eggs"),
                          action("push", "l", "t")},
         "l", AppValue(QStringList{QStringLiteral("milk"), QStringLiteral("eggs")})},
        {"pop", {action("set", "t", "milk"), action("push", "l", "t"), action("set", "t", "eggs"),
                 action("push", "l", "t"), action("pop", "l")},
         "l", AppValue(milk)},
        {"pop empty", {action("pop", "l")}, "l", AppValue(QStringList())},
        {"pop text", {action("pop", "t")}, "t", AppValue(QStringLiteral("abc"))},
        {"pop number", {action("pop", "three")}, "three", AppValue(3)},
        {"reset one", {action("set", "n", "9"), action("set", "three", "9"), action("reset", "n")}, "n", AppValue(0)},
        {"reset one leaves", {action("set", "three", "9"), action("reset", "n")}, "three", AppValue(9)},
        {"reset all", {action("set", "three", "9"), action("reset", "")}, "three", AppValue(3)},
        {"reset all undeclared", {action("add", "new", "4"), action("reset", "")}, "new", AppValue(4)},
        {"unknown op", {action("jump", "n", "4")}, "n", AppValue(0)},
    };
    for (const Case& c : cases) {
        // A new machine for each row, since actions change stored values and would otherwise leak
        // into the next row.
        AppMachine machine(docOf(standardVars()));
        // The row's actions go through one run and see each other's results: after n is set to 1,
        // "{n}-{w}" gives "1- word ".
        machine.run(c.actions);
        EXPECT_EQ(machine.valueOf(QString::fromUtf8(c.variable)), c.expected) << c.name;
    }
}

TEST(AppMachineTest, DisplayAndPlainForms)
{
    struct Case {
        AppValue value;
        // The form for people: whole numbers lose their decimals and fractions get two, so 2.5
        // becomes "2.50". 1e19 is written with all its digits although it lies beyond the signed
        // 64-bit range.
        const char* display;
        // The exact form: a real keeps its ".0", which tells 42.0 from 42, and 0.2 + 0.1 keeps all
        // the digits that set it apart from 0.3.
        const char* plain;
    };
    const Case cases[] = {
        {AppValue(42), "42", "42"},
        {AppValue(42.0), "42", "42.0"},
        {AppValue(-3), "-3", "-3"},
        {AppValue(2.5), "2.50", "2.5"},
        {AppValue(1.0 / 3.0), "0.33", "0.3333333333333333"},
        {AppValue(0.1), "0.10", "0.1"},
        {AppValue(0.2 + 0.1), "0.30", "0.30000000000000004"},
        {AppValue(1e19), "10000000000000000000", "1e+19"},
        {AppValue(QStringLiteral(" t ")), " t ", " t "},
        {AppValue(QStringList{QStringLiteral("milk"), QStringLiteral("eggs")}), "[milk, eggs]", "[milk, eggs]"},
        {AppValue(QStringList()), "[]", "[]"},
    };
    for (const Case& c : cases) {
        // The plain form labels the failure because 42 and 42.0 share the display text "42".
        EXPECT_EQ(c.value.display(), QString::fromUtf8(c.display)) << c.plain;
        EXPECT_EQ(c.value.plain(), QString::fromUtf8(c.plain)) << c.plain;
    }
}

TEST(AppMachineTest, FillUsesOnlyStoredValues)
{
    AppMachine machine(docOf({var("n", "number", "12.5"), var("t", "text", "x"), var("l", "list"), var("c", "number", "3"),
                              var("raw", "text", "{c}")}));
    // L is undeclared and differs from the list l by case alone, so "{L}" must give "q" while
    // "{l}" gives the item count.
    machine.run({action("set", "t", "x"), action("set", "L", "q")});
    // Each push empties w, so w is set again before the next one. It ends up stored but empty,
    // which is why "{w}" fills with nothing while "{missing}" stays as written.
    machine.run({action("set", "w", "a"), action("push", "l", "w"), action("set", "w", "b"), action("push", "l", "w"),
                 action("set", "w", "c"), action("push", "l", "w")});
    struct Case {
        const char* text;
        const char* filled;
    };
    // Numbers are filled in their display form, 12.5 as "12.50", and a list as its item count. A
    // name must match exactly, so "{ c}" with its blank stays. In "{{c}}" the inner pair is
    // replaced and the outer braces remain.
    const Case cases[] = {
        {"Sum: {n}", "Sum: 12.50"},
        {"{t}{t}", "xx"},
        {"{l} items", "3 items"},
        {"{missing} stays", "{missing} stays"},
        {"{{c}}", "{3}"},
        {"{} and {", "{} and {"},
        {"{ c}", "{ c}"},
        {"a}b{c", "a}b{c"},
        {"{L}{c}", "q3"},
        {"{w}", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(machine.fill(QString::fromUtf8(c.text)), QString::fromUtf8(c.filled)) << c.text;
    // A filled value is not filled again.
    EXPECT_EQ(machine.fill(QStringLiteral("<{raw}>")), QStringLiteral("<{c}>"));
}

TEST(AppMachineTest, ConditionsCompareNumbersOrElseTextsForEquality)
{
    AppMachine machine(docOf({var("t", "text", "10"), var("word", "text", "pear"), var("l", "list"),
                              var("r", "number", "2.5"), var("one", "number", "1")}));
    // Leaves three items in l, the count that the list rows compare against.
    machine.run({action("set", "s", "a"), action("push", "l", "s"), action("set", "s", "b"), action("push", "l", "s"),
                 action("set", "s", "c"), action("push", "l", "s")});
    struct Case {
        const char* variable;
        const char* op;
        const char* value;
        bool holds;
    };
    // When both sides read as numbers they compare as numbers: the text "10" is above "9", though
    // it would sort before it as text. Otherwise just equality counts, so "pear" > "apple" is
    // false and "pear" <= "pear" holds through being equal. Blanks around a number are ignored, as
    // in " 1.0 ", but they count in a text, as in " pear". An unknown name compares as 0.
    const Case cases[] = {
        {"t", ">", "9", true},        {"t", "<", "9", false},      {"word", ">", "apple", false},
        {"word", "==", "pear", true}, {"word", "<=", "pear", true}, {"word", "!=", "Pear", true},
        {"l", "==", "3", true},       {"l", ">=", "4", false},      {"r", "!=", "many", true},
        {"r", "==", "2.50", true},    {"one", "==", " 1.0 ", true}, {"one", "==", "{one}", true},
        {"nobody", "==", "0", true},  {"word", "==", " pear", false}, {"r", ">", "2", true},
        {"r", "<=", "2", false},
    };
    for (const Case& c : cases) {
        const AppCond cond{QString::fromUtf8(c.variable), QString::fromUtf8(c.op), QString::fromUtf8(c.value)};
        EXPECT_EQ(machine.test(cond), c.holds) << c.variable << ' ' << c.op << ' ' << c.value;
    }
    // No condition at all counts as fulfilled.
    EXPECT_TRUE(machine.test(std::nullopt));
}

TEST(AppMachineTest, RestoreTakesSavedValuesByKind)
{
    AppMachine machine(docOf({var("n", "number", "4"), var("r", "number"), var("l", "list"), var("t", "text", "x"),
                              var("fresh", "number", "7"), var("gone", "text", "keep")}));
    // Watches the whole test, so the zero count near its end covers both restores and the reset.
    QSignalSpy told(&machine, &ChangeNotifier::changed);
    // The declared kind decides: the string "5" for a number gives 0, neither 5 nor the initial 4,
    // while the number 5 for a text gives "5". List entries become texts. A null or absent entry
    // leaves the initial value, and the undeclared "other" is not taken in.
    machine.restore(AppJson::parse(R"({"n":"5","r":2.0,"l":["a",3,true],"t":5,"gone":null,"other":1})"));
    EXPECT_EQ(machine.valueOf(QStringLiteral("n")), AppValue(0));
    EXPECT_EQ(machine.valueOf(QStringLiteral("r")), AppValue(2.0));
    EXPECT_EQ(machine.valueOf(QStringLiteral("l")),
              AppValue(QStringList{QStringLiteral("a"), QStringLiteral("3"), QStringLiteral("true")}));
    EXPECT_EQ(machine.valueOf(QStringLiteral("t")), AppValue(QStringLiteral("5")));
    EXPECT_EQ(machine.valueOf(QStringLiteral("fresh")), AppValue(7));
    EXPECT_EQ(machine.valueOf(QStringLiteral("gone")), AppValue(QStringLiteral("keep")));
    EXPECT_FALSE(machine.holds(QStringLiteral("other")));
    // A saved value that is no list leaves a list variable empty, rather than keeping the three
    // items restored before.
    machine.restore(AppJson::parse(R"({"l":"nope","n":12})"));
    EXPECT_EQ(machine.valueOf(QStringLiteral("l")), AppValue(QStringList()));
    EXPECT_EQ(machine.valueOf(QStringLiteral("n")), AppValue(12));
    // The empty name resets all declared variables. Called directly, it sends no notification,
    // whereas a "reset" action is part of a run, which does.
    machine.reset(QString());
    EXPECT_EQ(told.count(), 0);
    EXPECT_EQ(machine.valueOf(QStringLiteral("n")), AppValue(4));
}

TEST(AppMachineTest, EveryRunNotifiesOnceAndSayGoesToItsHandler)
{
    AppDoc doc = docOf({var("n", "number", "12.5"), var("l", "list")});
    AppPiece button = machineTestPiece("p1", "button");
    // The say comes before the add, so its text shows 12.50, the value before the press raises it
    // to 13.5.
    button.actionsFor(QStringLiteral("press")) = {action("say", "", "Total: {n}"), action("add", "n", "1")};
    AppPiece slider = machineTestPiece("p2", "slider");
    slider.variable = QStringLiteral("n");
    slider.actionsFor(QStringLiteral("change")) = {action("add", "c", "1")};
    doc.pieces = {button, slider};

    // This machine has no say handler: the say goes nowhere and the add after it must still run,
    // 12.5 + 1 = 13.5.
    AppMachine quiet(doc);
    quiet.fire(button, QStringLiteral("press"));
    EXPECT_EQ(quiet.valueOf(QStringLiteral("n")), AppValue(13.5));

    AppMachine machine(doc);
    QStringList said;
    machine.setSayHandler([&said](const QString& text) { said << text; });
    QSignalSpy told(&machine, &ChangeNotifier::changed);
    // Even an empty run notifies once; listeners can't take a notification as proof that a value
    // changed.
    machine.run({});
    EXPECT_EQ(told.count(), 1);
    machine.fire(button, QStringLiteral("press"));
    EXPECT_EQ(told.count(), 2);
    EXPECT_EQ(said, QStringList{QStringLiteral("Total: 12.50")});
    // An event without actions still counts as a run and notifies.
    machine.fire(button, QStringLiteral("missing"));
    EXPECT_EQ(told.count(), 3);
    // Stores the value in the slider's variable and runs its "change" actions, which raise c from
    // nothing to 1. Both together give a single notification.
    machine.setValue(slider, AppValue(38.0));
    EXPECT_EQ(told.count(), 4);
    EXPECT_EQ(machine.valueOf(QStringLiteral("n")).display(), QStringLiteral("38"));
    EXPECT_EQ(machine.valueOf(QStringLiteral("c")), AppValue(1));
    machine.run({action("pop", "l")});
    EXPECT_EQ(told.count(), 5);

    machine.run({action("set", "s", "a"), action("push", "l", "s")});
    const int before = told.count();
    // Index 1 lies past the single item and n is no list, so neither call changes or notifies
    // anything.
    machine.removeAt(QStringLiteral("l"), 1);
    machine.removeAt(QStringLiteral("n"), 0);
    EXPECT_EQ(told.count(), before);
    machine.removeAt(QStringLiteral("l"), 0);
    EXPECT_EQ(told.count(), before + 1);
    EXPECT_EQ(machine.valueOf(QStringLiteral("l")), AppValue(QStringList()));

    // A piece without a variable stores under the empty name.
    AppPiece loose = machineTestPiece("p3", "input");
    machine.setValue(loose, AppValue(QStringLiteral("typed")));
    EXPECT_EQ(machine.valueOf(QString()), AppValue(QStringLiteral("typed")));
}

TEST(AppMachineTest, SavedFormKeepsKindsAndOrder)
{
    AppMachine machine(docOf({var("n", "number", "1"), var("r", "number", "42.0"), var("t", "text", "hi"), var("l", "list")}));
    machine.run({action("set", "s", "milk"), action("push", "l", "s"), action("add", "extra", "2")});
    // Declared variables come first in their declared order, then undeclared ones in the order
    // they were first stored, s before extra. The real 42.0 keeps its decimal so that its kind
    // survives, and s is saved as "" because the push emptied it.
    EXPECT_EQ(machine.toJson().dump(), R"({"n":1,"r":42.0,"t":"hi","l":["milk"],"s":"","extra":2})");
}

TEST(AppMachineTest, RunawayValuesStayBoundedAndTheSavedJsonValid)
{
    AppMachine machine(docOf({var("x", "text", "ab"), var("l", "list"), var("big", "number", "9223372036854775807"),
                              var("huge", "number", "1e308")}));
    const AppActions doubling{action("set", "x", "{x}{x}")};
    // Starting from two units, 40 unchecked doublings would reach 2^41 units. The text has to stop
    // exactly at the cap instead.
    for (int i = 0; i < 40; ++i)
        machine.run(doubling);
    EXPECT_EQ(machine.valueOf(QStringLiteral("x")).text().size(), kAppMaxTextUnits);

    // A text of surrogate pairs is never cut inside one.
    machine.run({action("set", "e", "\xF0\x9F\x98\x80")});
    // The emoji takes two UTF-16 units. The added "a" shifts later pairs to odd positions, so a
    // cut at an even length can fall inside a pair; the result may then end below the cap, hence
    // the check for less or equal.
    for (int i = 0; i < 20; ++i)
        machine.run({action("set", "e", "{e}{e}a")});
    const QString emoji = machine.valueOf(QStringLiteral("e")).text();
    EXPECT_LE(emoji.size(), kAppMaxTextUnits);
    EXPECT_FALSE(emoji.back().isHighSurrogate());

    const AppActions pushing{action("set", "s", "item"), action("push", "l", "s")};
    for (int i = 0; i < kAppMaxListItems + 50; ++i)
        machine.run(pushing);
    EXPECT_EQ(machine.valueOf(QStringLiteral("l")).list().size(), kAppMaxListItems);
    // A push onto a full list leaves its source alone, so the text that found no place is not
    // lost.
    EXPECT_EQ(machine.valueOf(QStringLiteral("s")), AppValue(QStringLiteral("item")));

    // One more than the largest signed 64-bit integer: the sum turns into a real, 2^63, instead of
    // wrapping to a negative number.
    machine.run({action("add", "big", "1")});
    EXPECT_TRUE(machine.valueOf(QStringLiteral("big")).isReal());
    EXPECT_DOUBLE_EQ(machine.valueOf(QStringLiteral("big")).real(), 9223372036854775808.0);
    EXPECT_EQ(machine.valueOf(QStringLiteral("big")).display(), QStringLiteral("9223372036854775808"));

    // 1e308 + 1e308 exceeds the largest double and would be infinite. JSON has no form for
    // infinity or NaN, so 0 is stored; the texts "inf" and "nan" below count as no number for the
    // same result.
    machine.run({action("add", "huge", "1e308")});
    EXPECT_EQ(machine.valueOf(QStringLiteral("huge")), AppValue(0));
    machine.run({action("set", "huge", "inf"), action("add", "nan", "nan")});
    EXPECT_EQ(machine.valueOf(QStringLiteral("huge")), AppValue(0));
    EXPECT_EQ(machine.valueOf(QStringLiteral("nan")), AppValue(0));

    const std::string saved = machine.toJson().dump();
    // With exceptions turned off, a parse failure comes back as a discarded value, which the next
    // line can check.
    const auto parsed = AppJson::parse(saved, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded());

    // A restored list or text past the bounds is cut too.
    AppJson tooLong = AppJson::array();
    for (int i = 0; i < kAppMaxListItems + 5; ++i)
        tooLong.push_back("i");
    machine.restore(AppJson{{"l", tooLong}, {"x", std::string(kAppMaxTextUnits + 9, 'z')}});
    EXPECT_EQ(machine.valueOf(QStringLiteral("l")).list().size(), kAppMaxListItems);
    EXPECT_EQ(machine.valueOf(QStringLiteral("x")).text().size(), kAppMaxTextUnits);
}

TEST(AppMachineTest, AllValuesTogetherStayWithinTheTotalCap)
{
    // Texts of 64 Ki units pushed onto one list: each value within its own
    // caps, the whole growing without end but for the total one.
    AppMachine machine(docOf({var("big", "text", "ab"), var("l", "list")}));
    int full = 0;
    machine.setFullHandler([&full] { ++full; });
    for (int i = 0; i < 20; ++i)
        machine.run({action("set", "big", "{big}{big}")});
    // An assertion that stops the test, because the bounds below assume that each pushed text has
    // the full size.
    ASSERT_EQ(machine.valueOf(QStringLiteral("big")).text().size(), kAppMaxTextUnits);
    // The add comes last, so n counts the runs that got through all three actions.
    const AppActions pushing{action("set", "s", "{big}"), action("push", "l", "s"), action("add", "n", "1")};
    int ran = 0;
    // The limit of 1000 ends the loop should run never report a refusal.
    while (ran < 1000 && machine.run(pushing))
        ++ran;
    EXPECT_LT(ran, 1000);
    EXPECT_EQ(machine.valueOf(QStringLiteral("n")), AppValue(ran)) << "a refused action ends its run";
    EXPECT_LE(machine.units(), kAppMaxTotalUnits);
    // The total must end within about three full texts of the cap, which shows that the refusal
    // came from lack of room and not much earlier.
    EXPECT_GT(machine.units(), kAppMaxTotalUnits - 3 * (kAppMaxTextUnits + 1));
    // The loop stops at the first refused run, so the handler has been called once.
    EXPECT_EQ(full, 1);
    const qsizetype items = machine.valueOf(QStringLiteral("l")).list().size();
    // What makes room is always taken, and then the room is there again.
    EXPECT_TRUE(machine.run({action("pop", "l")}));
    // The pop freed one item's room and this run fills it again, so the list returns to its
    // earlier length.
    EXPECT_TRUE(machine.run(pushing));
    EXPECT_EQ(machine.valueOf(QStringLiteral("l")).list().size(), items);
}

}  // namespace
}  // namespace kestu
