/*
 * Reads, repairs and writes the JSON document of a built app, and supplies the values, ids and
 * word lists that go with it. Text enters through parseAppJson, which bounds its nesting, and
 * AppDoc::fromJson then hands each part to the reader of its record. Readers drop a record whose
 * essential fields are unusable and otherwise fall back to defaults or clamp. On the way out,
 * toJson builds a tree while encode writes the same fields straight to text, so a field added to
 * one must be added to the other and to the reader. Piece rectangles are settled last, once the
 * grid size is known.
 */
#include "app/apps/builder/app_doc.h"
#include "app/protocol/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QRandomGenerator>

namespace kestu {
namespace {

constexpr int kAppJsonDepth = 64;
// 2^63 as a double: reals at or past it (either sign) do not fit an int64.
constexpr double kAppInt64Edge = 9223372036854775808.0;

QString appDocQ(const std::string& text)
{
    return QString::fromStdString(text);
}

// Returns a pointer into `object`, so it lives only as long as that object stays unchanged. Null
// means the key is absent; a key holding JSON null still gives a pointer, and the readers below
// handle the two cases themselves.
const AppJson* appDocField(const AppJson& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Text: a string as it is, absent or null as "", anything else its JSON form.
QString appDocText(const AppJson* value)
{
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return appDocQ(value->get<std::string>());
    // A bare number or boolean is kept as its text: a "value" of 5 is read as "5" and will be
    // written back as a string.
    return appDocQ(value->dump());
}

// An optionally signed integer literal in 64 bits.
std::optional<std::int64_t> appDocWholeLiteral(const QByteArray& bytes)
{
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // std::from_chars takes a leading minus but no plus, so the plus is skipped here. What follows
    // may not be a minus, or "+-5" would pass as -5.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin == end || *begin == '-')
            return std::nullopt;
    }
    std::int64_t whole = 0;
    const auto [stop, error] = std::from_chars(begin, end, whole);
    // The whole text has to be consumed: "12a" and "1.5" stop early and are refused, as are an
    // empty text and a number too large for 64 bits.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return whole;
}

// Casting a double outside the int64 range is undefined, so such reals saturate first. The lower
// test is strict because -2^63 itself fits, while +2^63 is one past the maximum. 2.9 gives 2 and
// -2.9 gives -2. The caller has to rule out NaN, which passes both tests.
std::int64_t appDocTruncate(double real)
{
    if (real >= kAppInt64Edge)
        return std::numeric_limits<std::int64_t>::max();
    if (real < -kAppInt64Edge)
        return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(std::trunc(real));
}

// Integer: a JSON integer, a real cut toward zero, a string holding an
// integer literal; anything else the default.
std::int64_t appDocInt(const AppJson* value, std::int64_t fallback)
{
    if (!value)
        return fallback;
    // Tested before is_number_integer, which is also true for unsigned values: reading one above
    // the int64 maximum as signed would wrap to a negative number. It saturates instead.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        return unsignedValue > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : std::int64_t(unsignedValue);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double real = value->get<double>();
        return std::isfinite(real) ? appDocTruncate(real) : fallback;
    }
    // Only an integer literal counts in a string: "12" gives 12, while "1.5" or " 12" gives the
    // fallback.
    if (value->is_string())
        return appDocWholeLiteral(QByteArray::fromStdString(value->get<std::string>()))
            .value_or(fallback);
    return fallback;
}

// Clamps while still in 64 bits and narrows afterwards. Narrowing first could turn 4294967299 into
// 3 rather than into `high`. `low` must not exceed `high`.
int appDocClamp(std::int64_t value, int low, int high)
{
    return int(std::clamp<std::int64_t>(value, low, high));
}

// Reads an array's elements with their reader, dropping rejected ones and
// keeping at most `cap`.
template <class T>
std::vector<T> appDocList(const AppJson* value, std::size_t cap)
{
    std::vector<T> list;
    if (!value || !value->is_array())
        return list;
    for (const AppJson& element : *value) {
        // The cap counts accepted elements, so rejected ones before it take up no place.
        if (list.size() >= cap)
            break;
        if (std::optional<T> read = T::fromJson(element))
            list.push_back(std::move(*read));
    }
    return list;
}

AppJson appDocActionsJson(const AppActions& actions)
{
    AppJson array = AppJson::array();
    for (const AppAction& action : actions)
        array.push_back(action.toJson());
    return array;
}

std::string appDocS(const QString& text)
{
    return text.toStdString();
}

}  // namespace

// Infinity and NaN become the whole number 0, so no real made here is ever non-finite. display and
// plain rely on that when they format a real, and addAppNumbers relies on it when a sum goes out
// of range.
AppValue::AppValue(double real)
{
    if (std::isfinite(real))
        data = real;
    else
        data = std::int64_t(0);
}

// Text and lists count as 0. A whole number beyond 2^53 in magnitude may be rounded, since a
// double cannot hold each one exactly.
double AppValue::asDouble() const
{
    if (isWhole())
        return double(whole());
    if (isReal())
        return real();
    return 0;
}

// Looks at the stored type only: the text "5" is not a number here and gives false.
bool AppValue::isNonZeroNumber() const
{
    if (isWhole())
        return whole() != 0;
    if (isReal())
        return real() != 0;
    return false;
}

// The form with at most two decimals: real 3.0 gives "3" and 2.5 gives "2.50". It loses digits, so
// plain is the one to use when the value has to be read back.
QString AppValue::display() const
{
    if (isWhole())
        return QString::number(whole());
    if (isReal()) {
        const double value = real();
        if (value == std::trunc(value)) {
            // The cast is defined only inside the int64 range. It also turns -0.0 into "0".
            if (value < kAppInt64Edge && value >= -kAppInt64Edge)
                return QString::number(std::int64_t(value));
            // Larger reals are written out in full digits, without an exponent.
            return QString::number(value, 'f', 0);
        }
        return QString::number(value, 'f', 2);
    }
    return plain();
}

// The form that keeps a real exact: to_chars gives the shortest text that reads back as the same
// double. List items are joined without quoting, so ["a, b"] and ["a", "b"] both give "[a, b]".
QString AppValue::plain() const
{
    if (isWhole())
        return QString::number(whole());
    if (isReal()) {
        char buffer[64];
        const auto [stop, error] = std::to_chars(buffer, buffer + sizeof buffer, real());
        QString text = QString::fromLatin1(buffer, error == std::errc() ? stop - buffer : 0);
        // to_chars writes 3.0 as "3", which readAppNumber would take for a whole number; the added
        // ".0" keeps it real. A text such as "1e+30" is already unmistakably real and stays as it
        // is.
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    if (isText())
        return text();
    return QLatin1Char('[') + list().join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::optional<AppValue> readAppNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Admits only the characters of a decimal number. This keeps out "inf" and "nan", which
    // from_chars would accept, and makes the conversion to Latin-1 below lossless.
    for (const QChar c : trimmed) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.' || u == u'e' || u == u'E'))
            return std::nullopt;
    }
    const QByteArray bytes = trimmed.toLatin1();
    // Integers are tried first so that "42" stays whole, while "42.0" and "1e3" become real. An
    // integer too long for 64 bits fails here and is read as a real below.
    if (const auto whole = appDocWholeLiteral(bytes))
        return AppValue(*whole);
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // Same plus rule as for whole literals. Reading the first character is fine because the empty
    // text has already returned.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-')
            return std::nullopt;
    }
    double real = 0;
    const auto [stop, error] = std::from_chars(begin, end, real);
    // "1e" stops before the "e" and "1e999" is out of range; both give no number.
    if (error != std::errc() || stop != end || !std::isfinite(real))
        return std::nullopt;
    return AppValue(real);
}

// Two whole numbers add exactly. If the sum overflows it is redone in doubles, so the int64
// maximum plus 1 becomes the real 9223372036854775808. Any other pair gives a real, with text or a
// list counting as 0: whole 5 plus a text is 5.0.
AppValue addAppNumbers(const AppValue& a, const AppValue& b)
{
    if (a.isWhole() && b.isWhole()) {
        std::int64_t sum = 0;
        if (!__builtin_add_overflow(a.whole(), b.whole(), &sum))
            return AppValue(sum);
    }
    return AppValue(a.asDouble() + b.asDouble());
}

QString capAppText(QString text)
{
    if (text.size() <= kAppMaxTextUnits)
        return text;
    qsizetype cut = kAppMaxTextUnits;
    // The limit counts UTF-16 units, and a character outside the basic plane takes two. If the
    // last kept unit is the first half of such a pair it goes too, leaving the text one unit under
    // the limit rather than ending in half a character.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    text.truncate(cut);
    return text;
}

// --- records --------------------------------------------------------------

AppJson AppAction::toJson() const
{
    AppJson json = AppJson::object();
    json["op"] = appDocS(op);
    json["var"] = appDocS(variable);
    json["value"] = appDocS(value);
    return json;
}

std::optional<AppAction> AppAction::fromJson(const AppJson& json)
{
    if (!json.is_object())
        return std::nullopt;
    AppAction action;
    action.op = appDocText(appDocField(json, "op"));
    // An unknown operation drops the whole action, since no operation could stand in for it. An
    // empty variable or value is let through.
    if (!appActionOps().contains(action.op))
        return std::nullopt;
    action.variable = appDocText(appDocField(json, "var"));
    action.value = appDocText(appDocField(json, "value"));
    return action;
}

AppJson AppCond::toJson() const
{
    return AppJson{{"var", appDocS(variable)}, {"op", appDocS(op)}, {"value", appDocS(value)}};
}

std::optional<AppCond> AppCond::fromJson(const AppJson& json)
{
    if (!json.is_object())
        return std::nullopt;
    AppCond cond;
    cond.variable = appDocText(appDocField(json, "var"));
    // A condition needs a variable to compare; without one there is no condition. An unknown
    // operator, by contrast, becomes "==".
    if (cond.variable.isEmpty())
        return std::nullopt;
    const QString op = appDocText(appDocField(json, "op"));
    cond.op = appCondOps().contains(op) ? op : QStringLiteral("==");
    cond.value = appDocText(appDocField(json, "value"));
    return cond;
}

// The value a variable begins with. Unreadable number text gives whole 0, a list begins empty
// whatever `initial` says, and any other kind is taken as text and capped.
AppValue AppVar::start() const
{
    if (kind == QLatin1String("number"))
        return readAppNumber(initial).value_or(AppValue(0));
    if (kind == QLatin1String("list"))
        return AppValue(QStringList());
    return AppValue(capAppText(initial));
}

AppJson AppVar::toJson() const
{
    return AppJson{{"name", appDocS(name)}, {"kind", appDocS(kind)}, {"initial", appDocS(initial)}};
}

std::optional<AppVar> AppVar::fromJson(const AppJson& json)
{
    if (!json.is_object())
        return std::nullopt;
    AppVar var;
    var.name = appDocText(appDocField(json, "name")).trimmed();
    if (var.name.isEmpty())
        return std::nullopt;
    const QString kind = appDocText(appDocField(json, "kind"));
    // Any other kind, "number" included, leaves the member at its default.
    if (kind == QLatin1String("text") || kind == QLatin1String("list"))
        var.kind = kind;
    var.initial = appDocText(appDocField(json, "initial"));
    return var;
}

// Null means no entry for the event, which differs from an entry with no actions. The pointer
// leads into `on`, so do not keep it across a change to `on`.
const AppActions* AppPiece::actionsOf(const QString& event) const
{
    for (const auto& [name, actions] : on) {
        if (name == event)
            return &actions;
    }
    return nullptr;
}

// Like actionsOf, but adds an empty entry when there is none. Searching first keeps one entry per
// event, which the JSON object written from `on` needs. The returned reference should not be held
// across another call, since that may add an entry and move the others.
AppActions& AppPiece::actionsFor(const QString& event)
{
    for (auto& entry : on) {
        if (entry.first == event)
            return entry.second;
    }
    on.emplace_back(event, AppActions());
    return on.back().second;
}

AppJson AppPiece::toJson() const
{
    AppJson json = AppJson::object();
    json["id"] = appDocS(id);
    json["type"] = appDocS(type);
    json["x"] = x;
    json["y"] = y;
    json["w"] = w;
    json["h"] = h;
    json["label"] = appDocS(label);
    json["var"] = appDocS(variable);
    // `events` refers into `json`, so "on" is set last: adding another key to `json` could move
    // what it refers to.
    AppJson& events = json["on"] = AppJson::object();
    for (const auto& [event, actions] : on)
        events[appDocS(event)] = appDocActionsJson(actions);
    return json;
}

std::optional<AppPiece> AppPiece::fromJson(const AppJson& json)
{
    if (!json.is_object())
        return std::nullopt;
    AppPiece piece;
    piece.type = appDocText(appDocField(json, "type"));
    piece.id = appDocText(appDocField(json, "id"));
    // The type decides which events are offered, so a piece of unknown type cannot be read. An
    // empty id also drops the piece.
    if (!appPieceTypes().contains(piece.type) || piece.id.isEmpty())
        return std::nullopt;
    if (const AppJson* events = appDocField(json, "on"); events && events->is_object()) {
        const QStringList& offered = eventsOf(piece.type);
        for (const auto& [key, value] : events->items()) {
            const QString event = appDocQ(key);
            // Events the type does not offer are left out: a "press" list on a slider disappears.
            // An offered event whose value is not an array is kept with no actions.
            if (!offered.contains(event))
                continue;
            piece.on.emplace_back(event, appDocList<AppAction>(&value, kAppMaxActions));
        }
    }
    // Placed inside the grid by the document's reader.
    piece.x = appDocClamp(appDocInt(appDocField(json, "x"), 0), -1000000, 1000000);
    // The wide bounds only keep later int sums such as x + w from overflowing.
    piece.y = appDocClamp(appDocInt(appDocField(json, "y"), 0), -1000000, 1000000);
    // A piece without a size is 2 wide and 1 high, and none is smaller than 1 by 1.
    piece.w = appDocClamp(appDocInt(appDocField(json, "w"), 2), 1, 1000000);
    piece.h = appDocClamp(appDocInt(appDocField(json, "h"), 1), 1, 1000000);
    piece.label = appDocText(appDocField(json, "label"));
    piece.variable = appDocText(appDocField(json, "var"));
    return piece;
}

AppJson AppRule::toJson() const
{
    // "ms" is written for "open" rules too, and "if" only when there is a condition. encode does
    // the same.
    AppJson json{{"when", appDocS(when)}, {"ms", everyMs}};
    if (cond)
        json["if"] = cond->toJson();
    json["do"] = appDocActionsJson(actions);
    return json;
}

std::optional<AppRule> AppRule::fromJson(const AppJson& json)
{
    if (!json.is_object())
        return std::nullopt;
    AppRule rule;
    // Anything other than "every" is read as "open", so a rule is never dropped for its "when".
    rule.when = appDocText(appDocField(json, "when")) == QLatin1String("every") ? QStringLiteral("every")
                                                                                 : QStringLiteral("open");
    // Bounds the interval: 50 becomes 100, and a missing "ms" becomes 1000.
    rule.everyMs = appDocClamp(appDocInt(appDocField(json, "ms"), 1000), 100, 3600000);
    // A condition that cannot be read leaves `cond` empty, the same state as having no "if"; the
    // rule itself is kept.
    if (const AppJson* cond = appDocField(json, "if"))
        rule.cond = AppCond::fromJson(*cond);
    rule.actions = appDocList<AppAction>(appDocField(json, "do"), kAppMaxActions);
    return rule;
}

// --- the document -----------------------------------------------------------

AppJson AppDoc::toJson() const
{
    AppJson varList = AppJson::array();
    for (const AppVar& var : vars)
        varList.push_back(var.toJson());
    AppJson pieceList = AppJson::array();
    for (const AppPiece& piece : pieces)
        pieceList.push_back(piece.toJson());
    AppJson ruleList = AppJson::array();
    for (const AppRule& rule : rules)
        ruleList.push_back(rule.toJson());
    AppJson json = AppJson::object();
    // fromJson accepts only this number, and encode writes it as well, so the three change
    // together.
    json["v"] = 1;
    json["id"] = appDocS(id);
    json["name"] = appDocS(name);
    json["icon"] = appDocS(icon);
    json["cols"] = cols;
    json["rows"] = rows;
    json["vars"] = std::move(varList);
    json["pieces"] = std::move(pieceList);
    json["rules"] = std::move(ruleList);
    return json;
}

namespace {

// The compact text of toJson written straight into UTF-16, escaped as the
// JSON library escapes: quotes, backslashes and control characters.
class AppDocWriter {
public:
    // Keeps a reference, so the string must outlive the writer.
    explicit AppDocWriter(QString& out)
        : _out(out)
    {
    }
    AppDocWriter& raw(QLatin1String text)
    {
        _out += text;
        return *this;
    }
    AppDocWriter& raw(char c)
    {
        _out += QLatin1Char(c);
        return *this;
    }
    AppDocWriter& number(int value)
    {
        _out += QString::number(value);
        return *this;
    }
    AppDocWriter& text(const QString& value)
    {
        static const char hex[] = "0123456789abcdef";
        _out += QLatin1Char('"');
        for (const QChar c : value) {
            const char16_t u = c.unicode();
            if (u == u'"' || u == u'\\') {
                _out += QLatin1Char('\\');
                _out += c;
            } else if (u >= 0x20) {
                _out += c;
            } else if (u == u'\n') {
                _out += QLatin1String("\\n");
            } else if (u == u'\t') {
                _out += QLatin1String("\\t");
            } else if (u == u'\r') {
                _out += QLatin1String("\\r");
            } else if (u == u'\b') {
                _out += QLatin1String("\\b");
            } else if (u == u'\f') {
                _out += QLatin1String("\\f");
            } else {
                _out += QLatin1String("\\u00");
                _out += QLatin1Char(hex[u >> 4]);
                _out += QLatin1Char(hex[u & 15]);
            }
        }
        _out += QLatin1Char('"');
        return *this;
    }
    // Writes the comma owed by the previous member, then clears the flag so that the value follows
    // directly. `name` is not escaped, so it must be a plain literal; names that come from data go
    // through text instead.
    AppDocWriter& key(const char* name)
    {
        if (_needsComma)
            _out += QLatin1Char(',');
        _out += QLatin1Char('"');
        _out += QLatin1String(name);
        _out += QLatin1String("\":");
        _needsComma = false;
        return *this;
    }
    void open(char bracket)
    {
        _out += QLatin1Char(bracket);
        _needsComma = false;
    }
    // A closed container is itself a finished value of its parent, so the next sibling needs a
    // comma. That is why one flag serves every depth of nesting.
    void close(char bracket)
    {
        _out += QLatin1Char(bracket);
        _needsComma = true;
    }
    // To be called before each array element, and before an object member whose name is written
    // with text.
    void element()
    {
        if (_needsComma)
            _out += QLatin1Char(',');
        _needsComma = false;
    }
    // To be called after a string or number value; containers do this in close. Thus
    // key("v").number(1).done() followed by key("id") gives "v":1,"id": and without done the comma
    // would be missing.
    void done() { _needsComma = true; }

private:
    QString& _out;
    bool _needsComma = false;
};

void appDocWriteActions(AppDocWriter& w, const AppActions& actions)
{
    w.open('[');
    for (const AppAction& action : actions) {
        w.element();
        w.open('{');
        w.key("op").text(action.op).done();
        w.key("var").text(action.variable).done();
        w.key("value").text(action.value).done();
        w.close('}');
    }
    w.close(']');
}

}  // namespace

QString AppDoc::encode() const
{
    QString out;
    // Only an estimate to save reallocations, 1856 units for 10 pieces; longer output still grows
    // the string.
    out.reserve(256 + qsizetype(pieces.size()) * 160);
    AppDocWriter w(out);
    w.open('{');
    w.key("v").number(1).done();
    w.key("id").text(id).done();
    w.key("name").text(name).done();
    w.key("icon").text(icon).done();
    w.key("cols").number(cols).done();
    w.key("rows").number(rows).done();
    w.key("vars");
    w.open('[');
    for (const AppVar& var : vars) {
        w.element();
        w.open('{');
        w.key("name").text(var.name).done();
        w.key("kind").text(var.kind).done();
        w.key("initial").text(var.initial).done();
        w.close('}');
    }
    w.close(']');
    w.key("pieces");
    w.open('[');
    for (const AppPiece& piece : pieces) {
        w.element();
        w.open('{');
        w.key("id").text(piece.id).done();
        w.key("type").text(piece.type).done();
        w.key("x").number(piece.x).done();
        w.key("y").number(piece.y).done();
        w.key("w").number(piece.w).done();
        w.key("h").number(piece.h).done();
        w.key("label").text(piece.label).done();
        w.key("var").text(piece.variable).done();
        w.key("on");
        w.open('{');
        for (const auto& [event, actions] : piece.on) {
            // Event names are data, so they are escaped by text, and the comma and colon that key
            // would add are written by hand. The action list ends with close, which marks the
            // comma for the next event.
            w.element();
            w.text(event).raw(':');
            appDocWriteActions(w, actions);
        }
        w.close('}');
        w.close('}');
    }
    w.close(']');
    w.key("rules");
    w.open('[');
    for (const AppRule& rule : rules) {
        w.element();
        w.open('{');
        w.key("when").text(rule.when).done();
        w.key("ms").number(rule.everyMs).done();
        if (rule.cond) {
            w.key("if");
            w.open('{');
            w.key("var").text(rule.cond->variable).done();
            w.key("op").text(rule.cond->op).done();
            w.key("value").text(rule.cond->value).done();
            w.close('}');
        }
        w.key("do");
        appDocWriteActions(w, rule.actions);
        w.close('}');
    }
    w.close(']');
    w.close('}');
    return out;
}

std::optional<AppDoc> AppDoc::fromJson(const AppJson& json)
{
    // A missing "v" reads as 0 and is refused. appDocInt's leniency applies, so the string "1" is
    // accepted too.
    if (!json.is_object() || appDocInt(appDocField(json, "v"), 0) != 1)
        return std::nullopt;
    AppDoc doc;
    doc.id = appDocText(appDocField(json, "id"));
    if (doc.id.isEmpty())
        return std::nullopt;
    // The grid size is read before the pieces are placed, because their clamping depends on it.
    doc.cols = appDocClamp(appDocInt(appDocField(json, "cols"), 6), 2, 12);
    doc.rows = appDocClamp(appDocInt(appDocField(json, "rows"), 10), 2, 20);
    doc.pieces = appDocList<AppPiece>(appDocField(json, "pieces"), kAppMaxPieces);
    for (AppPiece& piece : doc.pieces) {
        // Size is clamped before position, so cols - w and rows - h are never negative and each
        // range is valid. With 6 columns, x 5 and w 3 become x 3 and w 3, while w 9 becomes 6 at x
        // 0. Pieces may still overlap each other.
        piece.w = std::clamp(piece.w, 1, doc.cols);
        piece.h = std::clamp(piece.h, 1, doc.rows);
        piece.x = std::clamp(piece.x, 0, doc.cols - piece.w);
        piece.y = std::clamp(piece.y, 0, doc.rows - piece.h);
    }
    doc.name = appDocText(appDocField(json, "name")).trimmed();
    // A name that is empty or only spaces becomes a single ellipsis character, so the app's name
    // is never blank.
    if (doc.name.isEmpty())
        doc.name = QString(QChar(0x2026));
    const QString icon = appDocText(appDocField(json, "icon"));
    doc.icon = appIconNames().contains(icon) ? icon : QStringLiteral("apps");
    doc.vars = appDocList<AppVar>(appDocField(json, "vars"), kAppMaxVars);
    doc.rules = appDocList<AppRule>(appDocField(json, "rules"), kAppMaxRules);
    return doc;
}

// Names are not checked for duplicates on reading, so the first match wins. The pointer leads into
// `vars`.
const AppVar* AppDoc::varNamed(const QString& name) const
{
    for (const AppVar& var : vars) {
        if (var.name == name)
            return &var;
    }
    return nullptr;
}

QString AppDoc::newPieceId() const
{
    auto used = [this](const QString& id) {
        return std::any_of(pieces.begin(), pieces.end(), [&id](const AppPiece& piece) { return piece.id == id; });
    };
    // Starting past the piece count usually hits a free id at once. With p1 and p3 present, n
    // starts at 3, finds p3 used and gives "p4". The id is not reserved: a second call before the
    // piece is added returns the same one.
    std::size_t n = pieces.size() + 1;
    while (used(QLatin1Char('p') + QString::number(n)))
        ++n;
    return QLatin1Char('p') + QString::number(n);
}

// Scans each row from x 0 upwards, starting with row 0, and returns the first place where the w by
// h rectangle fits. A size larger than the grid never enters the loops and gives nothing.
std::optional<AppSpot> AppDoc::freeSpot(int w, int h) const
{
    if (w < 1 || h < 1)
        return std::nullopt;
    for (int y = 0; y + h <= rows; ++y) {
        for (int x = 0; x + w <= cols; ++x) {
            const bool taken = std::any_of(pieces.begin(), pieces.end(), [&](const AppPiece& piece) {
                // Two rectangles overlap only if they do so on both axes. The comparisons are
                // strict, so pieces that merely touch are fine: beside a 2 by 1 piece at 0,0
                // another of that size fits at 2,0.
                return x < piece.x + piece.w && piece.x < x + w && y < piece.y + piece.h && piece.y < y + h;
            });
            if (!taken)
                return AppSpot{x, y};
        }
    }
    return std::nullopt;
}

std::optional<AppJson> parseAppJson(const QString& text)
{
    const std::string utf8 = text.toStdString();
    bool tooDeep = false;
    const AppJson::parser_callback_t bounded = [&tooDeep](int depth, AppJson::parse_event_t event, AppJson&) {
        const bool opens =
            event == AppJson::parse_event_t::object_start || event == AppJson::parse_event_t::array_start;
        // With the outermost container at depth 0, 64 nested levels pass and a 65th is refused.
        // Returning false merely discards values, so the flag is what makes the whole text fail
        // instead of coming back with a part cut out.
        if (opens && depth >= kAppJsonDepth)
            tooDeep = true;
        return !tooDeep;
    };
    AppJson json = parseOrderedJson(utf8, bounded, false);
    if (tooDeep || json.is_discarded())
        return std::nullopt;
    return json;
}

// The time in base 36 followed by the low 20 bits of `random` in base 36. Taking both as arguments
// makes the result repeatable: 1000 and 35 give "rs" and "z", so "rsz". Negative times count as 0.
// Neither part is padded, so the length varies.
QString newAppIdAt(std::int64_t epochMs, std::uint32_t random)
{
    return QString::number(std::max<std::int64_t>(epochMs, 0), 36) + QString::number(random & 0xFFFFFu, 36);
}

QString newAppId()
{
    // The bound is exclusive, so the random number fills exactly the 20 bits that newAppIdAt
    // keeps.
    return newAppIdAt(QDateTime::currentMSecsSinceEpoch(), QRandomGenerator::global()->bounded(0x100000u));
}

// The events a piece type can raise; AppPiece::fromJson drops the others. Types without events and
// unknown types share one empty list. The references stay valid because the lists are static.
const QStringList& eventsOf(const QString& type)
{
    static const QStringList press{QStringLiteral("press")};
    static const QStringList pad{QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("left"),
                                 QStringLiteral("right")};
    static const QStringList ab{QStringLiteral("a"), QStringLiteral("b")};
    static const QStringList change{QStringLiteral("change")};
    static const QStringList none;
    if (type == QLatin1String("button"))
        return press;
    if (type == QLatin1String("pad"))
        return pad;
    if (type == QLatin1String("ab"))
        return ab;
    if (type == QLatin1String("input") || type == QLatin1String("switch") || type == QLatin1String("slider"))
        return change;
    return none;
}

// True for the types tied to a variable; button, pad, ab and text are not.
bool bindsVar(const QString& type)
{
    return type == QLatin1String("value") || type == QLatin1String("input") || type == QLatin1String("switch") ||
           type == QLatin1String("slider") || type == QLatin1String("list");
}

// AppPiece::fromJson drops pieces whose type is not listed here. A new type also needs its place
// in eventsOf and bindsVar, which otherwise answer no events and false.
const QStringList& appPieceTypes()
{
    static const QStringList types{QStringLiteral("button"), QStringLiteral("pad"),   QStringLiteral("ab"),
                                   QStringLiteral("text"),   QStringLiteral("value"), QStringLiteral("input"),
                                   QStringLiteral("switch"), QStringLiteral("slider"), QStringLiteral("list")};
    return types;
}

// AppDoc::fromJson replaces an icon not listed here with "apps".
const QStringList& appIconNames()
{
    static const QStringList icons{QStringLiteral("apps"),  QStringLiteral("counter"), QStringLiteral("timer"),
                                   QStringLiteral("list"),  QStringLiteral("game"),    QStringLiteral("star"),
                                   QStringLiteral("heart"), QStringLiteral("music"),   QStringLiteral("note"),
                                   QStringLiteral("calc")};
    return icons;
}

// Removing an entry makes AppAction::fromJson drop the saved actions that use it.
const QStringList& appActionOps()
{
    static const QStringList ops{QStringLiteral("add"),  QStringLiteral("set"),   QStringLiteral("toggle"),
                                 QStringLiteral("push"), QStringLiteral("pop"),   QStringLiteral("reset"),
                                 QStringLiteral("say")};
    return ops;
}

// AppCond::fromJson turns an operator not listed here into "==", so removing one changes what
// saved conditions mean.
const QStringList& appCondOps()
{
    static const QStringList ops{QStringLiteral("=="), QStringLiteral("!="), QStringLiteral(">"),
                                 QStringLiteral("<"),  QStringLiteral(">="), QStringLiteral("<=")};
    return ops;
}

}  // namespace kestu
