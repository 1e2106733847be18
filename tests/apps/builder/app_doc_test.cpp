// Built-app documents: the lenient reader (versions, clamps, pieces fitted
// into the grid, dropped elements and the size bounds), the compact writer
// in key order, copies, ids, free places and the number reading.
#include <gtest/gtest.h>

#include "app/apps/builder/app_doc.h"
#include "tests/support/qt_print.h"

namespace kestu {
namespace {

// This is the smallest document the tests build on: version, id and name. Keys in extra are added
// or replace these, so a case can spoil one field and leave the rest valid.
AppJson docJson(AppJson extra = AppJson::object())
{
    AppJson json{{"v", 1}, {"id", "a1"}, {"name", "App"}};
    for (auto& [key, value] : extra.items())
        json[key] = value;
    return json;
}

AppDoc docTestDoc(QString id, QString name)
{
    AppDoc doc;
    doc.id = std::move(id);
    doc.name = std::move(name);
    return doc;
}

// Position and size keep their defaults, a piece of 2 by 1 cells at (0, 0). The free place checks
// below count on that.
AppPiece docTestPiece(const char* id, const char* type)
{
    AppPiece piece;
    piece.id = QString::fromLatin1(id);
    piece.type = QString::fromLatin1(type);
    return piece;
}

// The text must be well-formed JSON, because what is tested here is how the reader takes the
// content. Broken text is the business of parseAppJson, tested at the end.
std::optional<AppDoc> readDoc(const char* text)
{
    return AppDoc::fromJson(AppJson::parse(text));
}

// A document is refused as a whole when the version is not 1 or the id is missing or empty. Other
// faults are repaired, as the tests below show.
TEST(AppDocTest, VersionAndIdDecideWhetherADocumentIsRead)
{
    struct Case {
        const char* json;
        bool read;
    };
    // The version is read as a whole number with the fraction cut off, so 1.9 still counts as 1,
    // and the string "1" is taken too. A numeric id becomes its text. A top level that is not an
    // object gives no document.
    const Case cases[] = {
        {R"({"v":1,"id":"x"})", true},
        {R"({"v":"1","id":"x"})", true},
        {R"({"v":1.0,"id":"x"})", true},
        {R"({"v":1.9,"id":"x"})", true},
        {R"({"v":2,"id":"x"})", false},
        {R"({"id":"x"})", false},
        {R"({"v":1,"id":""})", false},
        {R"({"v":1})", false},
        {R"([1])", false},
        {R"("doc")", false},
        {R"({"v":1,"id":7})", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readDoc(c.json).has_value(), c.read) << c.json;
    EXPECT_EQ(readDoc(R"({"v":1,"id":7})")->id, QStringLiteral("7"));
}

// Size, name and icon never cause a refusal. Each falls back to a usable value, so every case here
// must still give a document.
TEST(AppDocTest, GridSizeNameAndIconFallBack)
{
    struct Case {
        AppJson extra;
        int cols;
        int rows;
    };
    // Columns stay within 2 to 12 with 6 as the default, rows within 2 to 20 with 10. A number out
    // of range moves to the nearest bound, and 1e300 ends at 12 instead of overflowing. A value of
    // the wrong type, or a string that is no whole number such as "8.5", gives the default, while
    // a real 7.9 is cut to 7.
    const Case cases[] = {
        {{{"cols", 40}}, 12, 10}, {{{"cols", 1}}, 2, 10},       {{{"cols", "8"}}, 8, 10},
        {{{"cols", 7.9}}, 7, 10}, {{{"rows", 99}}, 6, 20},      {{{"rows", -3}}, 6, 2},
        {{{"cols", true}}, 6, 10}, {{{"rows", "8.5"}}, 6, 10}, {{{"cols", 1e300}}, 12, 10},
    };
    for (const Case& c : cases) {
        const auto doc = AppDoc::fromJson(docJson(c.extra));
        ASSERT_TRUE(doc) << c.extra.dump();
        EXPECT_EQ(doc->cols, c.cols) << c.extra.dump();
        EXPECT_EQ(doc->rows, c.rows) << c.extra.dump();
    }
    // A name that is blank after trimming, or null, becomes a single ellipsis character, so an app
    // always has something to show.
    EXPECT_EQ(AppDoc::fromJson(docJson({{"name", "   "}}))->name, QString(QChar(0x2026)));
    EXPECT_EQ(AppDoc::fromJson(docJson({{"name", nullptr}}))->name, QString(QChar(0x2026)));
    EXPECT_EQ(AppDoc::fromJson(docJson({{"name", "  Tally  "}}))->name, QStringLiteral("Tally"));
    EXPECT_EQ(AppDoc::fromJson(docJson({{"icon", "rocket"}}))->icon, QStringLiteral("apps"));
    EXPECT_EQ(AppDoc::fromJson(docJson({{"icon", "heart"}}))->icon, QStringLiteral("heart"));
    EXPECT_EQ(AppDoc::fromJson(docJson())->icon, QStringLiteral("apps"));
}

// The size is settled first and the position after it, so a piece that sticks out is moved back in
// before it loses any width or height.
TEST(AppDocTest, PiecesAreFittedIntoTheGrid)
{
    struct Case {
        AppJson piece;
        int x, y, w, h;
    };
    // On the default grid of 6 by 10, x 5 with width 3 moves to 6 - 3 = 3 and stays 3 wide.
    // Likewise y 30 with height 4 lands on 10 - 4 = 6. Height 50 is cut to 10, which leaves 0 as
    // the one possible row and overrides y 2.
    const Case cases[] = {
        {{{"w", 9}}, 0, 0, 6, 1},
        {{{"x", 5}, {"w", 3}}, 3, 0, 3, 1},
        {{{"w", 0}}, 0, 0, 1, 1},
        {{{"y", -4}}, 0, 0, 2, 1},
        {AppJson::object(), 0, 0, 2, 1},
        {{{"y", 30}, {"h", 4}}, 0, 6, 2, 4},
        {{{"h", 50}, {"y", 2}}, 0, 0, 2, 10},
        {{{"x", "4"}, {"w", 2.7}}, 4, 0, 2, 1},
    };
    for (const Case& c : cases) {
        // The type has to be a known one and the id must not be empty, or the reader would drop
        // the piece before fitting it.
        AppJson piece{{"id", "p1"}, {"type", "button"}};
        for (auto& [key, value] : c.piece.items())
            piece[key] = value;
        const auto doc = AppDoc::fromJson(docJson({{"pieces", AppJson::array({piece})}}));
        ASSERT_EQ(doc->pieces.size(), 1u) << piece.dump();
        const AppPiece& read = doc->pieces[0];
        EXPECT_EQ((std::array{read.x, read.y, read.w, read.h}), (std::array{c.x, c.y, c.w, c.h})) << piece.dump();
    }
}

// One document holds many kinds of damage at once, to show that a bad element costs itself and not
// its neighbours.
TEST(AppDocTest, BadElementsAreDroppedAndTheRestKeepTheirOrder)
{
    const auto doc = readDoc(R"({"v":1,"id":"a","pieces":[
        {"id":"p1","type":"text","on":{"press":[{"op":"add"}]}},
        {"id":"","type":"button"},
        {"id":"p3","type":"rocket"},
        {"id":"p4","type":"button","on":{"press":5,"up":[{"op":"add"}]}},
        {"id":"p5","type":"pad","on":{"left":[{"op":"jump"},{"op":"pop","var":"l"}],"up":[]}},
        "p6"],
      "vars":[{"name":"  n  ","kind":"bool","initial":3},{"name":"   "},{"name":"t","kind":"text"},7],
      "rules":[{"when":"EVERY","ms":50},{"when":"every","ms":10000000,"if":{"var":"","op":"=="}},
               {"ms":"x","if":{"var":"n","op":"=<","value":2},"do":{"op":"add"}},4]})");
    ASSERT_TRUE(doc);
    // Three of the six survive: p1, p4 and p5. The others have an empty id, an unknown type, or
    // are not objects.
    ASSERT_EQ(doc->pieces.size(), 3u);
    EXPECT_EQ(doc->pieces[0].id, QStringLiteral("p1"));
    // A text piece has no events, so its press list is dropped although the piece stays.
    EXPECT_TRUE(doc->pieces[0].on.empty());
    ASSERT_EQ(doc->pieces[1].on.size(), 1u);
    EXPECT_EQ(doc->pieces[1].on[0].first, QStringLiteral("press"));
    // A button does know press, so the event is kept, but 5 is not a list and leaves it empty. The
    // up event belongs to the pad and is dropped here.
    EXPECT_TRUE(doc->pieces[1].on[0].second.empty());
    ASSERT_EQ(doc->pieces[2].on.size(), 2u);
    // Left comes before up as in the JSON, not in the order of eventsOf(), which has up first.
    EXPECT_EQ(doc->pieces[2].on[0].first, QStringLiteral("left"));
    EXPECT_EQ(doc->pieces[2].on[1].first, QStringLiteral("up"));
    // The unknown op "jump" is left out, and "pop" moves up to the first place.
    ASSERT_EQ(doc->pieces[2].on[0].second.size(), 1u);
    EXPECT_EQ(doc->pieces[2].on[0].second[0].op, QStringLiteral("pop"));

    ASSERT_EQ(doc->vars.size(), 2u);
    // Names are trimmed, and one that is blank after that drops the variable. The unknown kind
    // "bool" turns into "number", and the start value 3 is stored as text.
    EXPECT_EQ(doc->vars[0].name, QStringLiteral("n"));
    EXPECT_EQ(doc->vars[0].kind, QStringLiteral("number"));
    EXPECT_EQ(doc->vars[0].initial, QStringLiteral("3"));
    EXPECT_EQ(doc->vars[1].kind, QStringLiteral("text"));

    ASSERT_EQ(doc->rules.size(), 3u);
    // The match is exact in case, so "EVERY" is unknown and becomes "open". The period is still
    // read, and 50 is raised to the minimum of 100.
    EXPECT_EQ(doc->rules[0].when, QStringLiteral("open"));
    EXPECT_EQ(doc->rules[0].everyMs, 100);
    EXPECT_EQ(doc->rules[1].when, QStringLiteral("every"));
    // Ten million milliseconds are cut to the longest period, one hour. The condition of this rule
    // names no variable and is therefore dropped.
    EXPECT_EQ(doc->rules[1].everyMs, 3600000);
    EXPECT_FALSE(doc->rules[1].cond);
    // A period that is no number gives the default of one second. The same rule has an unknown
    // comparison, which turns into "==", and a "do" that is an object instead of a list, which
    // leaves no actions.
    EXPECT_EQ(doc->rules[2].everyMs, 1000);
    ASSERT_TRUE(doc->rules[2].cond);
    EXPECT_EQ(doc->rules[2].cond->op, QStringLiteral("=="));
    EXPECT_EQ(doc->rules[2].cond->value, QStringLiteral("2"));
    EXPECT_TRUE(doc->rules[2].actions.empty());
}

// The bounds hold for pieces, variables, rules and the actions of both pieces and rules. What lies
// past them is cut from the end, and the document is still read.
TEST(AppDocTest, ListsPastTheirBoundsAreCutOnReading)
{
    AppJson pieces = AppJson::array();
    for (int i = 0; i < kAppMaxPieces + 20; ++i)
        pieces.push_back({{"id", "p" + std::to_string(i)}, {"type", "text"}});
    AppJson vars = AppJson::array();
    for (int i = 0; i < kAppMaxVars + 5; ++i)
        vars.push_back({{"name", "v" + std::to_string(i)}});
    AppJson actions = AppJson::array();
    for (int i = 0; i < kAppMaxActions + 5; ++i)
        actions.push_back({{"op", "add"}, {"var", "v0"}, {"value", "1"}});
    AppJson rules = AppJson::array();
    for (int i = 0; i < kAppMaxRules + 5; ++i)
        rules.push_back({{"when", "open"}, {"do", actions}});
    const AppJson button{{"id", "b"}, {"type", "button"}, {"on", {{"press", actions}}}};
    // The button goes to the front so that it survives the cut. At the end it would be dropped
    // with the surplus pieces, and its own action list could not be checked.
    pieces.insert(pieces.begin(), button);

    const auto doc =
        AppDoc::fromJson(docJson({{"pieces", pieces}, {"vars", vars}, {"rules", rules}}));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pieces.size(), std::size_t(kAppMaxPieces));
    EXPECT_EQ(doc->pieces[0].id, QStringLiteral("b"));
    EXPECT_EQ(doc->pieces[0].on[0].second.size(), std::size_t(kAppMaxActions));
    EXPECT_EQ(doc->vars.size(), std::size_t(kAppMaxVars));
    EXPECT_EQ(doc->rules.size(), std::size_t(kAppMaxRules));
    EXPECT_EQ(doc->rules[0].actions.size(), std::size_t(kAppMaxActions));
}

// The expected text is spelled out in full, so a changed key order, a number written as text or an
// added space fails here. Stored documents have this form.
TEST(AppDocTest, TheWriterIsCompactAndKeepsKeyOrder)
{
    AppDoc doc = docTestDoc(QStringLiteral("id1"), QStringLiteral("Café"));
    doc.vars.push_back({QStringLiteral("n"), QStringLiteral("number"), QStringLiteral("0")});
    AppPiece piece = docTestPiece("p1", "pad");
    piece.actionsFor(QStringLiteral("right")).push_back({QStringLiteral("add"), QStringLiteral("n"), QStringLiteral("1")});
    // Asking for the actions of an event creates its list when there is none. The writer keeps the
    // empty list as "up":[], after "right" because it was made later.
    piece.actionsFor(QStringLiteral("up"));
    doc.pieces.push_back(piece);
    AppRule every;
    every.when = QStringLiteral("every");
    every.everyMs = 250;
    every.cond = AppCond{QStringLiteral("n"), QStringLiteral("<"), QStringLiteral("5")};
    doc.rules.push_back(every);
    // A rule left at its defaults shows how a missing condition is written: the "if" key is left
    // out, not set to null.
    doc.rules.push_back(AppRule{});

    const QString expected = QStringLiteral(
        R"({"v":1,"id":"id1","name":"Café","icon":"apps","cols":6,"rows":10,)"
        R"("vars":[{"name":"n","kind":"number","initial":"0"}],)"
        R"("pieces":[{"id":"p1","type":"pad","x":0,"y":0,"w":2,"h":1,"label":"","var":"",)"
        R"("on":{"right":[{"op":"add","var":"n","value":"1"}],"up":[]}}],)"
        R"("rules":[{"when":"every","ms":250,"if":{"var":"n","op":"<","value":"5"},"do":[]},)"
        R"({"when":"open","ms":1000,"do":[]}]})");
    EXPECT_EQ(doc.encode(), expected);

    // Reading the text back must give an equal document, and writing that one the same text again,
    // so saving repeatedly changes nothing.
    const auto again = AppDoc::fromJson(*parseAppJson(doc.encode()));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, doc);
    EXPECT_EQ(again->encode(), expected);

    // The text is the JSON object's own compact form, escapes included.
    doc.name = QStringLiteral("Say \"hi\" \\ now\n\ttab\x01 \u00e9 😀");
    // With the name above, this covers quotes, a backslash, the short escapes, control characters
    // that need the long form, and text beyond ASCII.
    doc.pieces[0].label = QStringLiteral("{x}\r\b\f\x1f");
    doc.pieces[0].actionsFor(QStringLiteral("left"));
    EXPECT_EQ(doc.encode(), QString::fromStdString(doc.toJson().dump()));
    EXPECT_EQ(*AppDoc::fromJson(*parseAppJson(doc.encode())), doc);
}

// The copy is changed in three depths: a field of a piece, the action list inside it, and the list
// of pieces. A copy that shared any of these would show the change in the original.
TEST(AppDocTest, ACopyIsIndependent)
{
    AppDoc doc = docTestDoc(QStringLiteral("a"), QStringLiteral("A"));
    doc.pieces.push_back(docTestPiece("p1", "button"));
    doc.pieces[0].actionsFor(QStringLiteral("press")).push_back({QStringLiteral("add"), QStringLiteral("n"), {}});
    AppDoc copy = doc.copy();
    copy.pieces[0].x = 3;
    copy.pieces[0].actionsFor(QStringLiteral("press")).clear();
    copy.pieces.push_back(docTestPiece("p2", "text"));
    EXPECT_EQ(doc.pieces.size(), 1u);
    EXPECT_EQ(doc.pieces[0].x, 0);
    EXPECT_EQ(doc.pieces[0].actionsOf(QStringLiteral("press"))->size(), 1u);
}

// Both searches work on the pieces as they stand, so the cases differ just in which ids and cells
// are taken.
TEST(AppDocTest, PieceIdsAndFreePlaces)
{
    auto withPieces = [](std::initializer_list<AppPiece> pieces) {
        AppDoc doc = docTestDoc(QStringLiteral("a"), QStringLiteral("A"));
        doc.pieces = pieces;
        return doc;
    };
    EXPECT_EQ(withPieces({}).newPieceId(), QStringLiteral("p1"));
    EXPECT_EQ(withPieces({docTestPiece("p1", "text"), docTestPiece("p2", "text")})
                  .newPieceId(),
              QStringLiteral("p3"));
    // With p2 and p3 present the answer is p4 although p1 is free: gaps are not filled.
    EXPECT_EQ(withPieces({docTestPiece("p2", "text"), docTestPiece("p3", "text")})
                  .newPieceId(),
              QStringLiteral("p4"));

    AppDoc empty = withPieces({});
    EXPECT_EQ(empty.freeSpot(2, 1), (AppSpot{0, 0}));
    // Wider than the 6 columns or taller than the 10 rows fits nowhere, even on an empty grid, and
    // gives an empty result.
    EXPECT_FALSE(empty.freeSpot(7, 1));
    EXPECT_FALSE(empty.freeSpot(1, 11));

    AppPiece first = docTestPiece("p1", "button");
    // The search goes along a row before it moves down. The first piece covers columns 0 and 1, so
    // the next place for two cells is column 2 of the same row.
    EXPECT_EQ(withPieces({first}).freeSpot(2, 1), (AppSpot{2, 0}));
    first.w = 5;
    // With five of six columns taken, one cell is left in the top row. That is too narrow for two,
    // so the next row is used.
    EXPECT_EQ(withPieces({first}).freeSpot(2, 1), (AppSpot{0, 1}));

    AppPiece whole = docTestPiece("p1", "list");
    whole.w = 6;
    whole.h = 10;
    EXPECT_FALSE(withPieces({whole}).freeSpot(1, 1));
}

// The order of the events matters as well as the names: the piece sheet shows its headings in it.
// An unknown type simply has no events.
TEST(AppDocTest, EventsBindingsAndAppIds)
{
    EXPECT_EQ(eventsOf(QStringLiteral("pad")),
              (QStringList{QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("left"), QStringLiteral("right")}));
    EXPECT_EQ(eventsOf(QStringLiteral("ab")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(eventsOf(QStringLiteral("slider")), QStringList{QStringLiteral("change")});
    EXPECT_TRUE(eventsOf(QStringLiteral("value")).isEmpty());
    EXPECT_TRUE(eventsOf(QStringLiteral("nothing")).isEmpty());
    QStringList binding;
    // The types are walked in the order of appPieceTypes(), and the expected list follows that
    // order.
    for (const QString& type : appPieceTypes()) {
        if (bindsVar(type))
            binding << type;
    }
    EXPECT_EQ(binding, (QStringList{QStringLiteral("value"), QStringLiteral("input"), QStringLiteral("switch"),
                                    QStringLiteral("slider"), QStringLiteral("list")}));

    // An id is the time in milliseconds followed by the random part, both in base 36. Here 255 is
    // 7 × 36 + 3, which adds "73", and a random part of 0 still adds one digit.
    EXPECT_EQ(newAppIdAt(1700000000000, 255), QStringLiteral("loyw3v2873"));
    EXPECT_EQ(newAppIdAt(1700000000000, 0), QStringLiteral("loyw3v280"));
    // The time 35 is the single digit "z", and 0xFFFFF is "mh33". Neither part is padded, so the
    // length of an id varies.
    EXPECT_EQ(newAppIdAt(35, 0xFFFFF), QStringLiteral("zmh33"));
    const QString fresh = newAppId();
    // The present time takes eight digits in base 36 and the random part at least one.
    EXPECT_GE(fresh.size(), 9);
    for (const QChar c : fresh)
        EXPECT_TRUE((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')));
}

// Text without a fraction or exponent is read as a 64-bit whole number; other forms are tried as a
// real one.
TEST(AppDocTest, NumbersAreReadWholeFirstThenReal)
{
    struct Case {
        const char* text;
        std::optional<AppValue> number;
    };
    // The largest 64-bit integer stays whole, and one more falls back to a real number. Refused
    // are values that overflow even that, such as 1e999, the words for infinity and not-a-number,
    // hexadecimal, a decimal comma, and digits of other scripts. Spaces around a number do no
    // harm.
    const Case cases[] = {
        {"42", AppValue(42)},
        {"  -7 ", AppValue(-7)},
        {"+5", AppValue(5)},
        {"007", AppValue(7)},
        {"2.5", AppValue(2.5)},
        {"1e3", AppValue(1000.0)},
        {"-0.25E1", AppValue(-2.5)},
        {"9223372036854775807", AppValue(std::int64_t(9223372036854775807LL))},
        {"9223372036854775808", AppValue(9223372036854775808.0)},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1,5", std::nullopt},
        {"12px", std::nullopt},
        {"+-3", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"0x10", std::nullopt},
        {"٣", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAppNumber(QString::fromUtf8(c.text)), c.number) << c.text;
}

// The start text is free, so it may not suit the kind. A number that cannot be read starts at 0,
// text is kept with its spaces, and a list starts empty whatever was written.
TEST(AppDocTest, StartValuesByKind)
{
    EXPECT_EQ((AppVar{QStringLiteral("n"), QStringLiteral("number"), QStringLiteral(" 3 ")}).start(), AppValue(3));
    EXPECT_EQ((AppVar{QStringLiteral("n"), QStringLiteral("number"), QStringLiteral("many")}).start(), AppValue(0));
    EXPECT_EQ((AppVar{QStringLiteral("t"), QStringLiteral("text"), QStringLiteral(" hi ")}).start(),
              AppValue(QStringLiteral(" hi ")));
    EXPECT_EQ((AppVar{QStringLiteral("l"), QStringLiteral("list"), QStringLiteral("x")}).start(), AppValue(QStringList()));
}

TEST(AppDocTest, StoredTextNestedTooDeepIsNoJson)
{
    QString deep;
    for (int i = 0; i < 65; ++i)
        deep += QLatin1Char('[');
    for (int i = 0; i < 65; ++i)
        deep += QLatin1Char(']');
    EXPECT_FALSE(parseAppJson(deep));
    // Dropping the first and last of the 130 characters leaves 64 brackets of each sort. So 64
    // levels are accepted and 65 are not.
    EXPECT_TRUE(parseAppJson(deep.mid(1, 128)));
    EXPECT_FALSE(parseAppJson(QStringLiteral("[{")));
    EXPECT_FALSE(parseAppJson(QString()));
}

}  // namespace
}  // namespace kestu
