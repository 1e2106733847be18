/*
 * Turns an album summary into the bytes of an album file and back, and makes the file's name.
 * Writing puts the JSON text together by hand, which fixes the order of the members and the
 * escaping. Reading checks the size, decodes the bytes as UTF-8, parses the whole text into a tree
 * of values and then picks out the members it knows. A bad version, id or title refuses the file,
 * while a missing or ill-typed artist, year, track count or cover falls back to empty or zero.
 */
#include "app/music/album_file.h"

#include <cmath>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>

#include "kestu_profile.pb.h"

namespace kestu {

namespace {

// A JSON value as the album reader needs it: numbers keep their written
// form, so "1" and "1.0" can be told apart.
struct QalbumJson {
    // For a boolean, a null or an array just the kind is recorded: true or false and the items of
    // an array are checked for form and then dropped.
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    QString text;  // a string's value, a number's written form
    std::map<QString, QalbumJson> members;
};

// Recursive descent with one cursor, _i. On success a parse method leaves the cursor just past
// what it read; after a false it stays wherever reading stopped, so the whole parse has to be
// given up. The cursor is not set back, so one parser serves one document() call.
class QalbumParser {
public:
    explicit QalbumParser(const QString& text)
        : _s(text)
    {
    }

    std::optional<QalbumJson> document()
    {
        QalbumJson value;
        if (!parseValue(value, 0))
            return std::nullopt;
        skipSpace();
        // Only white space may follow the value: `{} x` is refused although `{}` parsed.
        if (_i != _s.size())
            return std::nullopt;
        return value;
    }

private:
    void skipSpace()
    {
        while (_i < _s.size() && (_s[_i] == u' ' || _s[_i] == u'\t' || _s[_i] == u'\n' || _s[_i] == u'\r'))
            ++_i;
    }
    bool literal(const char* word)
    {
        const QString w = QString::fromLatin1(word);
        // Near the end of the text mid() gives a shorter string, so a cut-off "tru" compares
        // unequal instead of being read past the end.
        if (_s.mid(_i, w.size()) != w)
            return false;
        _i += w.size();
        return true;
    }
    bool parseValue(QalbumJson& out, int depth)
    {
        // Objects and arrays come back here with depth + 1, so this bounds the recursion and the
        // stack it takes. The outermost value has depth 0, and a value at depth 64 is the deepest
        // one accepted.
        if (depth > 64)
            return false;
        skipSpace();
        if (_i >= _s.size())
            return false;
        const QChar c = _s[_i];
        if (c == u'{')
            return parseObject(out, depth);
        if (c == u'[')
            return parseArray(out, depth);
        if (c == u'"') {
            out.kind = QalbumJson::Kind::string;
            return parseString(out.text);
        }
        if (c == u't' || c == u'f') {
            out.kind = QalbumJson::Kind::boolean;
            return literal(c == u't' ? "true" : "false");
        }
        if (c == u'n') {
            out.kind = QalbumJson::Kind::null;
            return literal("null");
        }
        // What starts no other kind is tried as a number; parseNumber refuses it unless a digit
        // comes first or right after a minus.
        out.kind = QalbumJson::Kind::number;
        return parseNumber(out.text);
    }
    bool parseObject(QalbumJson& out, int depth)
    {
        out.kind = QalbumJson::Kind::object;
        ++_i;
        skipSpace();
        // The empty object is settled here so that the loop can insist on a key. After a comma a
        // key must follow, which makes `{"a":1,}` fail.
        if (_i < _s.size() && _s[_i] == u'}') {
            ++_i;
            return true;
        }
        for (;;) {
            skipSpace();
            QString key;
            if (_i >= _s.size() || _s[_i] != u'"' || !parseString(key))
                return false;
            skipSpace();
            if (_i >= _s.size() || _s[_i] != u':')
                return false;
            ++_i;
            QalbumJson value;
            if (!parseValue(value, depth + 1))
                return false;
            // A repeated key overwrites the earlier value: {"year":1,"year":2} reads as 2.
            out.members[key] = std::move(value);
            skipSpace();
            if (_i >= _s.size())
                return false;
            if (_s[_i] == u',') {
                ++_i;
                continue;
            }
            if (_s[_i] == u'}') {
                ++_i;
                return true;
            }
            return false;
        }
    }
    bool parseArray(QalbumJson& out, int depth)
    {
        out.kind = QalbumJson::Kind::array;
        ++_i;
        skipSpace();
        if (_i < _s.size() && _s[_i] == u']') {
            ++_i;
            return true;
        }
        for (;;) {
            QalbumJson item;
            // After a comma another value is required: in `[1,]` the bracket is tried as a number
            // here and refused.
            if (!parseValue(item, depth + 1))
                return false;
            skipSpace();
            if (_i >= _s.size())
                return false;
            if (_s[_i] == u',') {
                ++_i;
                continue;
            }
            if (_s[_i] == u']') {
                ++_i;
                return true;
            }
            return false;
        }
    }
    bool hex4(char16_t& out)
    {
        if (_i + 4 > _s.size())
            return false;
        bool ok = false;
        const uint v = _s.mid(_i, 4).toUInt(&ok, 16);
        if (!ok)
            return false;
        // toUInt also takes forms such as "0x1F", so the four characters are checked one by one. A
        // character outside ASCII is swapped for 'g', which is no hex digit and stays in the range
        // isxdigit accepts.
        for (int k = 0; k < 4; ++k)
            if (!isxdigit(_s[_i + k].unicode() < 128 ? _s[_i + k].toLatin1() : 'g'))
                return false;
        _i += 4;
        out = char16_t(v);
        return true;
    }
    // Expects the cursor on the opening quote. True comes only from the closing quote, so a string
    // cut off by the end of the text fails.
    bool parseString(QString& out)
    {
        ++_i;  // the opening quote
        out.clear();
        while (_i < _s.size()) {
            const QChar c = _s[_i++];
            if (c == u'"')
                return true;
            // Control characters must be written as escapes; a raw line break inside a string
            // refuses the file.
            if (c.unicode() < 0x20)
                return false;
            if (c != u'\\') {
                out.append(c);
                continue;
            }
            if (_i >= _s.size())
                return false;
            const QChar e = _s[_i++];
            switch (e.unicode()) {
            case u'"': out.append(u'"'); break;
            case u'\\': out.append(u'\\'); break;
            case u'/': out.append(u'/'); break;
            case u'b': out.append(u'\b'); break;
            case u'f': out.append(u'\f'); break;
            case u'n': out.append(u'\n'); break;
            case u'r': out.append(u'\r'); break;
            case u't': out.append(u'\t'); break;
            case u'u': {
                // A surrogate only as the escaped pair of one code point: a
                // lone half is no character any writer could have meant.
                char16_t unit = 0;
                if (!hex4(unit) || QChar::isLowSurrogate(unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low = 0;
                    if (_i + 2 > _s.size() || _s[_i] != u'\\' || _s[_i + 1] != u'u')
                        return false;
                    _i += 2;
                    if (!hex4(low) || !QChar::isLowSurrogate(low))
                        return false;
                    out.append(QChar(unit));
                    out.append(QChar(low));
                    break;
                }
                out.append(QChar(unit));
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    bool digits()
    {
        const int start = _i;
        while (_i < _s.size() && _s[_i] >= u'0' && _s[_i] <= u'9')
            ++_i;
        return _i > start;
    }
    bool parseNumber(QString& out)
    {
        const int start = _i;
        if (_i < _s.size() && _s[_i] == u'-')
            ++_i;
        // A leading zero stands alone. In "012" the number ends after the 0, and the caller then
        // finds a 1 where a comma, a bracket or the end should be.
        if (_i < _s.size() && _s[_i] == u'0') {
            ++_i;
        } else if (!digits()) {
            return false;
        }
        if (_i < _s.size() && _s[_i] == u'.') {
            ++_i;
            if (!digits())
                return false;
        }
        if (_i < _s.size() && (_s[_i] == u'e' || _s[_i] == u'E')) {
            ++_i;
            if (_i < _s.size() && (_s[_i] == u'+' || _s[_i] == u'-'))
                ++_i;
            if (!digits())
                return false;
        }
        out = _s.mid(start, _i - start);
        return true;
    }

    // A reference, not a copy: the text must outlive the parser.
    const QString& _s;
    // An int is wide enough because decodeQalbum refuses input over qalbumMaxBytes before it
    // parses.
    int _i = 0;
};

// Goes by the spelling, not the value: "3" is whole, "3.0" and "3e0" are not.
bool qalbumIntegral(const QString& number)
{
    return !number.contains(QLatin1Char('.')) && !number.contains(QLatin1Char('e')) &&
           !number.contains(QLatin1Char('E'));
}

// Gives 0 for a member that is missing, no number, not written as a whole number or too large for
// 64 bits. Negative numbers pass unchanged.
std::int64_t qalbumWhole(const std::map<QString, QalbumJson>& members, const char* key)
{
    const auto it = members.find(QString::fromLatin1(key));
    if (it == members.end() || it->second.kind != QalbumJson::Kind::number || !qalbumIntegral(it->second.text))
        return 0;
    bool ok = false;
    const qlonglong v = it->second.text.toLongLong(&ok);
    return ok ? v : 0;
}

QString qalbumText(const std::map<QString, QalbumJson>& members, const char* key)
{
    const auto it = members.find(QString::fromLatin1(key));
    if (it == members.end() || it->second.kind != QalbumJson::Kind::string)
        return {};
    return it->second.text.trimmed();
}

// Appends the text as a quoted JSON string in UTF-8. Quotes, backslashes and control characters
// below 0x20 are escaped; other characters go out as themselves.
void qalbumQuote(QByteArray& out, const QString& text)
{
    out.append('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isSurrogate()) {
            // Whole code points; a half without its other half becomes U+FFFD.
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                // Both halves are converted in one call, since one half alone has no UTF-8 form;
                // the extra step of i then passes over the low half.
                out.append(QStringView(text).mid(i, 2).toUtf8());
                ++i;
            } else {
                out.append("\xEF\xBF\xBD");
            }
            continue;
        }
        switch (u) {
        case u'"': out.append("\\\""); break;
        case u'\\': out.append("\\\\"); break;
        case u'\b': out.append("\\b"); break;
        case u'\f': out.append("\\f"); break;
        case u'\n': out.append("\\n"); break;
        case u'\r': out.append("\\r"); break;
        case u'\t': out.append("\\t"); break;
        default:
            if (u < 0x20)
                out.append(QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')).toLatin1());
            else
                out.append(QString(c).toUtf8());
        }
    }
    out.append('"');
}

}  // namespace

AlbumCardData AlbumCardData::of(const Album& album)
{
    AlbumCardData card;
    card.id = std::int64_t(album.id());
    card.title = QString::fromStdString(album.title());
    card.artist = QString::fromStdString(album.artist());
    card.year = album.year();
    card.tracks = album.tracks_size();
    if (album.has_cover()) {
        card.cover = std::int64_t(album.cover().id());
        card.coverSize = std::int64_t(album.cover().size());
    }
    return card;
}

QByteArray encodeQalbum(const AlbumCardData& card)
{
    // The id is written as a string, the form decodeQalbum demands. Quoted, an id above 2^53 also
    // survives readers that hold JSON numbers as doubles.
    QByteArray out("{\"v\":1,\"id\":\"");
    out.append(QByteArray::number(qlonglong(card.id)));
    out.append("\",\"title\":");
    qalbumQuote(out, card.title);
    out.append(",\"artist\":");
    qalbumQuote(out, card.artist);
    out.append(",\"year\":").append(QByteArray::number(qlonglong(card.year)));
    out.append(",\"tracks\":").append(QByteArray::number(qlonglong(card.tracks)));
    out.append(",\"cover\":").append(QByteArray::number(qlonglong(card.cover)));
    out.append(",\"coverSize\":").append(QByteArray::number(qlonglong(card.coverSize)));
    out.append('}');
    return out;
}

QByteArray encodeQalbum(const Album& album) { return encodeQalbum(AlbumCardData::of(album)); }

std::optional<AlbumCardData> decodeQalbum(const QByteArray& bytes)
{
    if (bytes.size() > qalbumMaxBytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // waiting for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and the conversion runs when it becomes a QString. With auto
    // here, hasError() would be asked before anything was decoded.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    QalbumParser parser(text);
    const std::optional<QalbumJson> doc = parser.document();
    if (!doc || doc->kind != QalbumJson::Kind::object)
        return std::nullopt;
    const auto& m = doc->members;
    const auto version = m.find(QStringLiteral("v"));
    // Compared by value, so 1, 1.0 and 1e0 pass, while the string "1" does not.
    if (version == m.end() || version->second.kind != QalbumJson::Kind::number ||
        version->second.text.toDouble() != 1.0)
        return std::nullopt;
    const auto id = m.find(QStringLiteral("id"));
    if (id == m.end() || id->second.kind != QalbumJson::Kind::string)
        return std::nullopt;
    const QString idText = id->second.text.trimmed();
    // toLongLong would also take a leading plus, so the form is narrowed to digits with an
    // optional minus. "-5" passes here and is refused below as not positive.
    static const QRegularExpression signedDigits(QStringLiteral("^-?[0-9]+$"));
    if (!signedDigits.match(idText).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong parsedId = idText.toLongLong(&ok);
    if (!ok || parsedId <= 0)
        return std::nullopt;
    AlbumCardData card;
    card.id = parsedId;
    card.title = qalbumText(m, "title");
    if (card.title.isEmpty())
        return std::nullopt;
    card.artist = qalbumText(m, "artist");
    card.year = qalbumWhole(m, "year");
    card.tracks = qalbumWhole(m, "tracks");
    card.cover = qalbumWhole(m, "cover");
    card.coverSize = qalbumWhole(m, "coverSize");
    return card;
}

QString qalbumName(const QString& title)
{
    QString name = title;
    for (QChar& c : name) {
        switch (c.unicode()) {
        case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("album");
    return name + QStringLiteral(".qalbum");
}

QString qalbumName(const Album& album) { return qalbumName(QString::fromStdString(album.title())); }

}  // namespace kestu
