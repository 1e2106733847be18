// A built app: one screen of pieces on a grid, named variables the pieces
// show and change, actions run by the pieces' events and rules run when the
// app opens or on a timer. Plain values: whoever holds one owns it.
//
// The JSON form (version 1) is read leniently: wrong types fall back,
// numbers are clamped, unknown names fall back to their defaults, and bad
// elements are dropped from their lists. The writer writes every key in a
// fixed order, compactly.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

namespace kestu {

using AppJson = nlohmann::ordered_json;

// Bounds that keep a document and its values small enough to save and send:
// elements past them are dropped on reading and refused by the editor.
inline constexpr int kAppMaxPieces = 500;
inline constexpr int kAppMaxVars = 200;
inline constexpr int kAppMaxRules = 200;
inline constexpr int kAppMaxActions = 200;
// Values: a text keeps at most this many UTF-16 units, a list this many items.
inline constexpr qsizetype kAppMaxTextUnits = 65536;
inline constexpr qsizetype kAppMaxListItems = 10000;
// All of one app's values together hold at most this many UTF-16 units (each
// list item counting one more): 8 MiB of text.
inline constexpr qsizetype kAppMaxTotalUnits = 4 << 20;

// The value of a variable: a whole number, a real one, a text or a list.
struct AppValue {
    std::variant<std::int64_t, double, QString, QStringList> data{std::int64_t(0)};

    AppValue() = default;
    AppValue(std::int64_t whole)
        : data(whole)
    {
    }
    AppValue(int whole)
        : data(std::int64_t(whole))
    {
    }
    // A value that is not finite is stored as 0.
    AppValue(double real);
    AppValue(QString text)
        : data(std::move(text))
    {
    }
    AppValue(QStringList items)
        : data(std::move(items))
    {
    }

    bool isWhole() const { return std::holds_alternative<std::int64_t>(data); }
    bool isReal() const { return std::holds_alternative<double>(data); }
    bool isNumber() const { return isWhole() || isReal(); }
    bool isText() const { return std::holds_alternative<QString>(data); }
    bool isList() const { return std::holds_alternative<QStringList>(data); }

    std::int64_t whole() const { return std::get<std::int64_t>(data); }
    double real() const { return std::get<double>(data); }
    const QString& text() const { return std::get<QString>(data); }
    const QStringList& list() const { return std::get<QStringList>(data); }
    // The numeric value of a number, 0 for anything else.
    double asDouble() const;
    // A number other than 0.
    bool isNonZeroNumber() const;

    // How numbers show on pieces and in filled texts: whole values without a
    // fraction, others with two decimals.
    QString display() const;
    // Texts as they are, whole numbers in decimal, reals in the shortest form
    // that reads back with a fraction ("42.0"), lists as "[a, b]".
    QString plain() const;

    bool operator==(const AppValue& other) const = default;
};

// Reads trimmed text as a number: an integer literal gives a whole number
// (a real when too large for 64 bits), a decimal one a real; anything else,
// words for infinity and not-a-number included, is no number.
std::optional<AppValue> readAppNumber(const QString& text);

// A numeric sum: whole when both are whole and it fits, else real.
AppValue addAppNumbers(const AppValue& a, const AppValue& b);

// A text cut to the value bound, never inside a surrogate pair.
QString capAppText(QString text);

struct AppAction {
    QString op;
    QString variable;
    QString value;

    AppJson toJson() const;
    static std::optional<AppAction> fromJson(const AppJson& json);
    bool operator==(const AppAction&) const = default;
};
using AppActions = std::vector<AppAction>;

struct AppCond {
    QString variable;
    QString op = QStringLiteral("==");
    QString value;

    AppCond copy() const { return *this; }
    AppJson toJson() const;
    // None when the value is not an object or names no variable.
    static std::optional<AppCond> fromJson(const AppJson& json);
    bool operator==(const AppCond&) const = default;
};

struct AppVar {
    QString name;
    QString kind = QStringLiteral("number");
    QString initial;

    AppValue start() const;
    AppJson toJson() const;
    static std::optional<AppVar> fromJson(const AppJson& json);
    bool operator==(const AppVar&) const = default;
};

// The actions of each event a piece holds, in the piece's order.
using AppEventActions = std::vector<std::pair<QString, AppActions>>;

struct AppPiece {
    QString id;
    QString type;
    int x = 0;
    int y = 0;
    int w = 2;
    int h = 1;
    QString label;
    QString variable;
    AppEventActions on;

    AppPiece copy() const { return *this; }
    // The actions of an event, or none.
    const AppActions* actionsOf(const QString& event) const;
    // The list of an event, added at the end when missing.
    AppActions& actionsFor(const QString& event);
    AppJson toJson() const;
    static std::optional<AppPiece> fromJson(const AppJson& json);
    bool operator==(const AppPiece&) const = default;
};

struct AppRule {
    QString when = QStringLiteral("open");
    int everyMs = 1000;
    std::optional<AppCond> cond;
    AppActions actions;

    AppRule copy() const { return *this; }
    AppJson toJson() const;
    static std::optional<AppRule> fromJson(const AppJson& json);
    bool operator==(const AppRule&) const = default;
};

struct AppSpot {
    int x = 0;
    int y = 0;
    bool operator==(const AppSpot&) const = default;
};

struct AppDoc {
    QString id;
    QString name;
    QString icon = QStringLiteral("apps");
    int cols = 6;
    int rows = 10;
    std::vector<AppVar> vars;
    std::vector<AppPiece> pieces;
    std::vector<AppRule> rules;

    AppDoc copy() const { return *this; }
    AppJson toJson() const;
    // The compact JSON text.
    QString encode() const;
    // None for a value that is not an object, a version other than 1 or an
    // empty id.
    static std::optional<AppDoc> fromJson(const AppJson& json);

    // The first variable of this exact name.
    const AppVar* varNamed(const QString& name) const;
    QString newPieceId() const;
    // The first free place for a piece of w by h cells, row by row.
    std::optional<AppSpot> freeSpot(int w, int h) const;
    bool operator==(const AppDoc&) const = default;
};

// Parses stored JSON text within a nesting bound; none when it is no JSON.
std::optional<AppJson> parseAppJson(const QString& text);

// A fresh app id: the time in milliseconds and a random number below
// 0x100000, both in base 36.
QString newAppId();
QString newAppIdAt(std::int64_t epochMs, std::uint32_t random);

// The events a piece type offers, in order; none for unknown types.
const QStringList& eventsOf(const QString& type);
// Types whose pieces show and change a variable.
bool bindsVar(const QString& type);

// The nine piece types, the ten icon names, the seven actions, the six
// condition operators.
const QStringList& appPieceTypes();
const QStringList& appIconNames();
const QStringList& appActionOps();
const QStringList& appCondOps();

}  // namespace kestu
