/*
 * Works on plain strings: finds the mention at the caret, ranks the members it could mean, and
 * rewrites the text through the controller's setValue. pickMention runs mentionAt again on the
 * current text and caret, so a list offered earlier cannot make it edit a stale position.
 * Positions count UTF-16 units, as QString does. The keyboard height is the only state here that
 * changes between calls.
 */
#include "app/compose/composer_text.h"

#include <QtCore/QFileInfo>

#include "app/text/emote_text.h"

namespace kestu {

namespace {

bool mentionNameChar(QChar c)
{
    // ASCII only, whatever the locale: a letter such as "é" ends the name.
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool mentionLeadChar(QChar c) { return c.isSpace() || c == u'('; }

}  // namespace

std::optional<MentionAt> mentionAt(const QString& text, int base, int extent)
{
    if (base < 0 || extent < 0 || base != extent || base > text.size())
        return std::nullopt;
    // Walks back from the caret over name characters. In "hi @bo" with the caret at 6, start stops
    // at 4 and the "@" is at 3, giving {"bo", 3}. A caret right after the "@" gives an empty
    // query, which still counts as a mention.
    int start = base;
    while (start > 0 && mentionNameChar(text.at(start - 1)))
        --start;
    if (start == 0 || text.at(start - 1) != u'@')
        return std::nullopt;
    // The "@" must open the text or follow white space or "(", so "ann@site" is not taken for a
    // mention.
    const int at = start - 1;
    if (at > 0 && !mentionLeadChar(text.at(at - 1)))
        return std::nullopt;
    return MentionAt{text.mid(start, base - start), at};
}

std::optional<MentionAt> mentionAt(const EmoteTextController& input)
{
    return mentionAt(input.text(), input.selectionBase(), input.selectionExtent());
}

namespace {

// Whether `username` starts with `query`, ignoring case. Usernames are
// Latin letters, digits and "_", so an ASCII query is compared on the bytes
// without building a string per member.
bool mentionUsernameStarts(const std::string& username, const QString& query, bool asciiQuery)
{
    if (!asciiQuery)
        return QString::fromStdString(username).startsWith(query, Qt::CaseInsensitive);
    // This check keeps the byte index below in range; one query unit stands for one byte only
    // because the query is ASCII.
    if (username.size() < std::size_t(query.size()))
        return false;
    for (qsizetype i = 0; i < query.size(); ++i) {
        const auto byte = static_cast<unsigned char>(username[std::size_t(i)]);
        const char16_t wanted = query.at(i).unicode();
        const char16_t lower = byte >= 'A' && byte <= 'Z' ? char16_t(byte - 'A' + 'a') : char16_t(byte);
        const char16_t wantedLower = wanted >= 'A' && wanted <= 'Z' ? char16_t(wanted - 'A' + 'a') : wanted;
        if (lower != wantedLower)
            return false;
    }
    return true;
}

// Whether a word of `name` (the runs between white space) starts with
// `query`, ignoring case.
bool mentionNameWordStarts(const std::string& utf8Name, const QString& query)
{
    const QString name = QString::fromStdString(utf8Name);
    qsizetype i = 0;
    while (i < name.size()) {
        while (i < name.size() && name.at(i).isSpace())
            ++i;
        qsizetype end = i;
        while (end < name.size() && !name.at(end).isSpace())
            ++end;
        // `end > i` skips the empty run left by trailing white space. For "Ann Bo" and the query
        // "bo", the first pass rejects "Ann" and the second matches at 4.
        if (end > i && QStringView(name).mid(i, end - i).startsWith(query, Qt::CaseInsensitive))
            return true;
        i = end;
    }
    return false;
}

}  // namespace

std::vector<User> mentionCandidates(const std::vector<User>& members, const QString& query, std::uint64_t myId)
{
    // An empty query stays ASCII and matches every username, so a bare "@" offers everyone but me.
    // A `myId` of 0 excludes nobody.
    bool asciiQuery = true;
    for (QChar c : query)
        asciiQuery = asciiQuery && c.unicode() < 0x80;
    // Matches are collected by position and copied once, usernames first.
    std::vector<const User*> byUsername;
    std::vector<const User*> byName;
    for (const User& member : members) {
        if (member.username().empty() || (myId != 0 && member.id() == myId))
            continue;
        // The else keeps a member who matches both ways from being listed twice. Within each group
        // the order of `members` is kept.
        if (mentionUsernameStarts(member.username(), query, asciiQuery))
            byUsername.push_back(&member);
        else if (mentionNameWordStarts(member.name(), query))
            byName.push_back(&member);
    }
    std::vector<User> found;
    found.reserve(byUsername.size() + byName.size());
    for (const User* member : byUsername)
        found.push_back(*member);
    for (const User* member : byName)
        found.push_back(*member);
    return found;
}

bool pickMention(EmoteTextController& input, const User& member)
{
    const auto mention = mentionAt(input);
    if (!mention)
        return false;
    const QString& text = input.text();
    // mentionAt has already checked that the caret lies within the text. With "hi @alice", the
    // caret at 6 and "alina" picked, end runs on to 9; the result is "hi @alina " with the caret
    // at 3 + 7 = 10.
    int end = input.selectionBase();
    while (end < text.size() && mentionNameChar(text.at(end)))
        ++end;
    const QString inserted = QLatin1Char('@') + QString::fromStdString(member.username()) + QLatin1Char(' ');
    QString next = text.left(mention->at) + inserted + text.mid(end);
    const int caret = mention->at + int(inserted.size());
    input.setValue(std::move(next), caret, caret);
    return true;
}

const std::vector<TextFormatStyle>& textFormatStyles()
{
    static const std::vector<TextFormatStyle> styles{
        {"formatBold", QStringLiteral("**")},   {"formatItalic", QStringLiteral("*")},
        {"formatStrike", QStringLiteral("~~")}, {"formatSpoiler", QStringLiteral("||")},
        {"formatCode", QStringLiteral("`")},
    };
    return styles;
}

void formatSelection(EmoteTextController& input, const QString& marker)
{
    const int base = input.selectionBase();
    const int extent = input.selectionExtent();
    if (base < 0 || extent < 0)
        return;
    const QString& text = input.text();
    // Orders a selection made backwards and clamps it to the text. Selecting 4 to 6 of "say hi
    // now" with "**" gives "say **hi** now" and the selection 6 to 8. A collapsed selection gets
    // both markers with the caret between them.
    const int s = std::min<int>(std::min(base, extent), int(text.size()));
    const int e = std::min<int>(std::max(base, extent), int(text.size()));
    const int length = int(marker.size());
    QString next = text.left(s) + marker + text.mid(s, e - s) + marker + text.mid(e);
    input.setValue(std::move(next), s + length, e + length);
}

void KeyboardHeight::insetChanged(double inset)
{
    if (inset > _peak)
        _peak = inset;
    // While the inset is not 0, only a new or equal peak is recorded, so the shrinking values of a
    // closing keyboard are ignored: 100, 280, 120 leaves 280.
    if (inset != 0) {
        if (inset > kThreshold && inset == _peak)
            _last = inset;
        return;
    }
    if (_peak > kThreshold)
        _last = _peak;
    // Starting again from 0 lets the next opening record a lower height than this one.
    _peak = 0;
}

KeyboardHeight& keyboardHeight()
{
    static KeyboardHeight value;
    return value;
}

QString droppedFileName(const QString& path) { return QFileInfo(path).fileName(); }

bool droppableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isReadable();
}

QString themeFileName(const QString& themeName)
{
    constexpr int kMaxName = 80;
    QString name;
    name.reserve(themeName.size());
    for (const QChar c : themeName) {
        // Format characters are invisible and include the marks that reverse text direction, which
        // could make the shown name differ from the real one.
        const bool unsafe = c == u'/' || c == u'\\' || c.category() == QChar::Other_Control ||
                            c.category() == QChar::Other_Format || c == u'\0';
        name += unsafe ? QChar(u'_') : c;
    }
    // Runs after the separators are replaced: "../a" becomes ".._a", then "__a".
    name.replace(QStringLiteral(".."), QStringLiteral("_"));
    name = name.trimmed();
    if (name.size() > kMaxName) {
        int cut = kMaxName;
        // Never split a surrogate pair.
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name.truncate(cut);
    }
    // Keeps the name from being only an extension or a hidden file: "" gives "theme.qtheme" and
    // ".x" gives "theme.x.qtheme".
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("theme"));
    return name + QStringLiteral(".qtheme");
}

}  // namespace kestu
