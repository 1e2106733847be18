/*
 * Keeps the current values of a built app's variables and runs the app's actions and conditions
 * against them. The values sit in a vector, with an index from name to position and a running
 * total of their size; the writes here all go through store(), which keeps the three in step and
 * applies the limits. An event enters by fire() or setValue(), passes through run() to act(), and
 * ends in store(). Listeners hear of it through changed(), emitted by run() and removeAt(), while
 * restore() and reset() emit nothing themselves. fill() and test() only read.
 */
#include "app/apps/builder/app_machine.h"
#include "app/protocol/json_text.h"

namespace kestu {
namespace {

// A string gives its bare content, without JSON quotes; anything else becomes compact JSON text.
// The replace handler substitutes invalid UTF-8 where the default one would throw.
QString appMachineJsonText(const AppJson& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(dumpJson(value, -1, ' ', false, AppJson::error_handler_t::replace));
}

AppValue appMachineSavedNumber(const AppJson& value)
{
    // Must come before the integer test, which is also true for unsigned numbers. A value such as
    // 9223372036854775808, one above the signed maximum, becomes a double, since as a signed
    // integer it would turn negative.
    if (value.is_number_unsigned()) {
        const auto whole = value.get<std::uint64_t>();
        if (whole > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return AppValue(double(whole));
        return AppValue(std::int64_t(whole));
    }
    if (value.is_number_integer())
        return AppValue(value.get<std::int64_t>());
    if (value.is_number_float())
        return AppValue(value.get<double>());
    return AppValue(0);
}

int appMachineCompare(const AppValue& a, const AppValue& b)
{
    // Whole numbers are compared as integers because a double cannot tell 9007199254740993 from
    // 9007199254740992.
    if (a.isWhole() && b.isWhole())
        return a.whole() < b.whole() ? -1 : (a.whole() > b.whole() ? 1 : 0);
    const double x = a.asDouble();
    const double y = b.asDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

qsizetype appMachineUnits(const AppValue& value)
{
    if (value.isText())
        return value.text().size();
    if (!value.isList())
        return 0;
    // One unit per item plus its length, so even empty items count towards the total: "ab" and "c"
    // make 2 + 3 = 5.
    qsizetype units = value.list().size();
    for (const QString& item : value.list())
        units += item.size();
    return units;
}

}  // namespace

AppMachine::AppMachine(AppDoc doc, QObject* parent)
    : ChangeNotifier(parent)
    , _doc(std::move(doc))
{
    for (const AppVar& var : _doc.vars)
        store(var.name, var.start());
}

// Returns false, after calling _onFull if set, when the new value would push the total past
// kAppMaxTotalUnits; the old value then stays. Long texts and lists are cut first. Items inside a
// list are not shortened here, so callers that add items cap them beforehand.
bool AppMachine::store(const QString& name, AppValue value)
{
    if (value.isText()) {
        value = AppValue(capAppText(value.text()));
    } else if (value.isList() && value.list().size() > kAppMaxListItems) {
        value = AppValue(value.list().mid(0, kAppMaxListItems));
    }
    const auto it = _index.constFind(name);
    const qsizetype before = it != _index.constEnd() ? appMachineUnits(_values[std::size_t(*it)].second) : 0;
    const qsizetype after = appMachineUnits(value);
    // Only growth is tested, so a value of equal or smaller size is never refused. With 100 units
    // in use, replacing 10 by 25 is judged on 100 - 10 + 25 = 115.
    if (after > before && _units - before + after > kAppMaxTotalUnits) {
        if (_onFull)
            _onFull();
        return false;
    }
    _units += after - before;
    if (it != _index.constEnd()) {
        _values[std::size_t(*it)].second = std::move(value);
        return true;
    }
    // The size is read before the append, which makes it the position of the new entry.
    _index.insert(name, qsizetype(_values.size()));
    _values.emplace_back(name, std::move(value));
    return true;
}

AppValue AppMachine::valueOf(const QString& name) const
{
    if (const auto it = _index.constFind(name); it != _index.constEnd())
        return _values[std::size_t(*it)].second;
    if (const AppVar* var = _doc.varNamed(name))
        return var->start();
    return AppValue(0);
}

// Replaces each {name} with its value, a list by its item count, and leaves unknown names in their
// braces. Inserted text is not scanned again, so braces within a value come out as they are. For
// "Hi {n}!" with n at 3, open is 3, next is 5, and copying resumes at 6: "Hi 3!".
QString AppMachine::fill(const QString& text) const
{
    if (!text.contains(QLatin1Char('{')))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), at);
        if (open < 0)
            break;
        qsizetype next = open + 1;
        while (next < text.size() && text[next] != QLatin1Char('{') && text[next] != QLatin1Char('}'))
            ++next;
        // An unclosed brace ends the scan; the rest, brace included, is appended after the loop.
        if (next >= text.size())
            break;
        if (text[next] == QLatin1Char('{') || next == open + 1) {
            // No name between this brace and the next one: keep it as it is.
            out += QStringView(text).mid(at, next - at);
            at = next;
            // "{}" is copied whole, whereas in "{{n}" only the first brace is copied and the
            // second starts the next search.
            if (text[next] == QLatin1Char('}')) {
                out += QLatin1Char('}');
                ++at;
            }
            continue;
        }
        out += QStringView(text).mid(at, open - at);
        const QString name = text.mid(open + 1, next - open - 1);
        const auto it = _index.constFind(name);
        if (it == _index.constEnd()) {
            out += QStringView(text).mid(open, next - open + 1);
        } else {
            const AppValue& value = _values[std::size_t(*it)].second;
            if (value.isList())
                out += QString::number(value.list().size());
            else if (value.isText())
                out += value.text();
            else
                out += value.display();
        }
        at = next + 1;
    }
    out += QStringView(text).mid(at);
    return out;
}

// False means store() refused the value, which makes run() stop. The result is not passed on for
// pop, reset or the emptying of push's source, and an unknown op does nothing and returns true.
bool AppMachine::act(const AppAction& action)
{
    const QString& op = action.op;
    const AppValue v = valueOf(action.variable);
    if (op == QLatin1String("add")) {
        const AppValue a = v.isNumber() ? v : AppValue(0);
        const AppValue b = readAppNumber(fill(action.value)).value_or(AppValue(0));
        return store(action.variable, addAppNumbers(a, b));
    } else if (op == QLatin1String("set")) {
        const AppVar* var = _doc.varNamed(action.variable);
        if (var && var->kind == QLatin1String("number"))
            return store(action.variable, readAppNumber(fill(action.value)).value_or(AppValue(0)));
        return store(action.variable, AppValue(fill(action.value)));
    } else if (op == QLatin1String("toggle")) {
        return store(action.variable, AppValue(v.isNonZeroNumber() ? 0 : 1));
    } else if (op == QLatin1String("push")) {
        if (action.value.isEmpty())
            return true;
        // For push, action.value names the source variable and is not text to fill.
        const QString item = capAppText(valueOf(action.value).plain().trimmed());
        if (item.isEmpty() || item == QLatin1String("0"))
            return true;
        QStringList items = v.isList() ? v.list() : QStringList();
        // A full list takes nothing more; the source keeps its text.
        if (items.size() >= kAppMaxListItems)
            return true;
        items.append(item);
        // The list is stored before the source is emptied, so a refusal loses no text.
        if (!store(action.variable, AppValue(std::move(items))))
            return false;
        store(action.value, AppValue(QString()));
    } else if (op == QLatin1String("pop")) {
        if (v.isList() && !v.list().isEmpty()) {
            QStringList items = v.list();
            items.removeLast();
            store(action.variable, AppValue(std::move(items)));
        }
    } else if (op == QLatin1String("reset")) {
        reset(action.variable);
    } else if (op == QLatin1String("say")) {
        if (_say)
            _say(fill(action.value));
    }
    return true;
}

// Stops at the first refused action without undoing the earlier ones. changed() goes out once per
// run, also for an empty or halted one.
bool AppMachine::run(const AppActions& actions)
{
    bool ran = true;
    for (const AppAction& action : actions)
        if (!act(action)) {
            ran = false;
            break;
        }
    Q_EMIT changed();
    return ran;
}

void AppMachine::fire(const AppPiece& piece, const QString& event)
{
    if (const AppActions* actions = piece.actionsOf(event))
        run(*actions);
    else
        run({});
}

// Stores first, so the "change" actions read the new value. A piece without such actions still
// gets changed() emitted, through the empty run in fire().
void AppMachine::setValue(const AppPiece& piece, AppValue value)
{
    store(piece.variable, std::move(value));
    fire(piece, QStringLiteral("change"));
}

void AppMachine::removeAt(const QString& name, qsizetype index)
{
    const AppValue value = valueOf(name);
    if (!value.isList() || index < 0 || index >= value.list().size())
        return;
    QStringList items = value.list();
    items.removeAt(index);
    store(name, AppValue(std::move(items)));
    Q_EMIT changed();
}

// An empty name resets every declared variable. Values stored under undeclared names are left
// alone.
void AppMachine::reset(const QString& name)
{
    for (const AppVar& var : _doc.vars) {
        if (name.isEmpty() || var.name == name)
            store(var.name, var.start());
    }
}

// Goes by the declared variables, so other saved names are dropped, and a missing or null entry
// keeps its present value. The declared kind decides the reading: a list variable whose saved
// value is not an array becomes empty.
void AppMachine::restore(const AppJson& saved)
{
    if (!saved.is_object())
        return;
    for (const AppVar& var : _doc.vars) {
        const auto it = saved.find(var.name.toStdString());
        if (it == saved.end() || it->is_null())
            continue;
        if (var.kind == QLatin1String("number")) {
            store(var.name, appMachineSavedNumber(*it));
        } else if (var.kind == QLatin1String("list")) {
            QStringList items;
            if (it->is_array()) {
                for (const AppJson& element : *it) {
                    if (items.size() >= kAppMaxListItems)
                        break;
                    items.append(capAppText(appMachineJsonText(element)));
                }
            }
            store(var.name, AppValue(std::move(items)));
        } else {
            store(var.name, AppValue(appMachineJsonText(*it)));
        }
    }
}

// No condition counts as met. A list is compared by its item count, and text as a number if it
// reads as one, so "10" is greater than "9".
bool AppMachine::test(const std::optional<AppCond>& cond) const
{
    if (!cond)
        return true;
    const AppValue v = valueOf(cond->variable);
    std::optional<AppValue> a;
    if (v.isNumber())
        a = v;
    else if (v.isList())
        a = AppValue(std::int64_t(v.list().size()));
    else
        a = readAppNumber(v.plain());
    const QString filled = fill(cond->value);
    const std::optional<AppValue> b = readAppNumber(filled.trimmed());
    const QString& op = cond->op;
    // Without two numbers there is no ordering: "!=" tests for different text, every other op for
    // equal text, with the spaces around the filled value kept.
    if (!a || !b) {
        const bool equal = v.plain() == filled;
        return op == QLatin1String("!=") ? !equal : equal;
    }
    const int order = appMachineCompare(*a, *b);
    if (op == QLatin1String("!="))
        return order != 0;
    if (op == QLatin1String(">"))
        return order > 0;
    if (op == QLatin1String("<"))
        return order < 0;
    if (op == QLatin1String(">="))
        return order >= 0;
    if (op == QLatin1String("<="))
        return order <= 0;
    return order == 0;
}

// Whole and real numbers are written as distinct JSON types, which lets restore() bring back the
// same type.
AppJson AppMachine::toJson() const
{
    AppJson json = AppJson::object();
    for (const auto& [name, value] : _values) {
        AppJson& slot = json[name.toStdString()];
        if (value.isWhole()) {
            slot = value.whole();
        } else if (value.isReal()) {
            slot = value.real();
        } else if (value.isText()) {
            slot = value.text().toStdString();
        } else {
            slot = AppJson::array();
            for (const QString& item : value.list())
                slot.push_back(item.toStdString());
        }
    }
    return json;
}

}  // namespace kestu
