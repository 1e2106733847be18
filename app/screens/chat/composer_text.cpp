/*
 * Turns the field's text and selection into values and rewritten text, and prepares file names and
 * a remembered keyboard height. Mention handling runs in steps: `mentionAt` finds the name being
 * typed at the caret, its query goes through `mentionCandidates`, and `pickMention` finds the
 * mention again before replacing it. Edits build the whole new text and hand it to `setValue`
 * together with the new selection, so the two stay in step. Only the keyboard height keeps state
 * between calls.
 */
#include "app/screens/chat/composer_text.h"

#include <QtCore/QFileInfo>

#include "app/text/emote_text.h"

namespace kestu {

namespace {

// ASCII letters, digits and underscore only; an accented letter ends the name.
bool mentionNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool mentionLeadChar(QChar c) { return c.isSpace() || c == u'('; }

}  // namespace

// Needs a collapsed selection inside the text. For "hi @an" with the caret at 6 the walk back
// stops at 4, giving query "an" and `at` 3. Right after the "@" the query is empty, which still
// counts as a mention.
std::optional<MentionAt> mentionAt(const QString& text, int base, int extent)
{
    if (base < 0 || extent < 0 || base != extent || base > text.size())
        return std::nullopt;
    int start = base;
    while (start > 0 && mentionNameChar(text.at(start - 1)))
        --start;
    if (start == 0 || text.at(start - 1) != u'@')
        return std::nullopt;
    const int at = start - 1;
    // The "@" must start the text or follow white space or "(", so "me@an" opens no mention.
    if (at > 0 && !mentionLeadChar(text.at(at - 1)))
        return std::nullopt;
    return MentionAt{text.mid(start, base - start), at};
}

std::optional<MentionAt> mentionAt(const EmoteTextController& input)
{
    return mentionAt(input.text(), input.selectionBase(), input.selectionExtent());
}

// Username matches come before matches on a word of the name, each group in member order. Members
// without a username are left out, since `pickMention` inserts it; `myId` 0 excludes nobody. An
// empty query matches every username.
std::vector<User> mentionCandidates(const std::vector<User>& members, const QString& query, std::uint64_t myId)
{
    const QString q = query.toLower();
    std::vector<User> byUsername;
    std::vector<User> byName;
    for (const User& member : members) {
        if (member.username().empty() || (myId != 0 && member.id() == myId))
            continue;
        if (QString::fromStdString(member.username()).toLower().startsWith(q)) {
            byUsername.push_back(member);
            // Skipping the name test keeps a member who matches both ways from appearing twice.
            continue;
        }
        const QString name = QString::fromStdString(member.name()).toLower();
        bool found = false;
        // Words are the runs between white space.
        qsizetype i = 0;
        while (i < name.size() && !found) {
            while (i < name.size() && name.at(i).isSpace())
                ++i;
            qsizetype end = i;
            while (end < name.size() && !name.at(end).isSpace())
                ++end;
            if (end > i && QStringView(name).mid(i, end - i).startsWith(q))
                found = true;
            i = end;
        }
        if (found)
            byName.push_back(member);
    }
    byUsername.insert(byUsername.end(), byName.begin(), byName.end());
    return byUsername;
}

bool pickMention(EmoteTextController& input, const User& member)
{
    const auto mention = mentionAt(input);
    if (!mention)
        return false;
    const QString& text = input.text();
    // The name may continue past the caret: with the caret after "@an" in "@anxy", the trailing
    // "xy" is replaced too.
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

// Wraps the selection in the marker and keeps the same characters selected: "hello world" with 6
// to 11 and "**" becomes "hello **world**" with 8 to 13. A collapsed selection leaves the caret
// between the two markers. A backward selection comes out forward.
void formatSelection(EmoteTextController& input, const QString& marker)
{
    const int base = input.selectionBase();
    const int extent = input.selectionExtent();
    if (base < 0 || extent < 0)
        return;
    const QString& text = input.text();
    const int s = std::min<int>(std::min(base, extent), int(text.size()));
    const int e = std::min<int>(std::max(base, extent), int(text.size()));
    const int length = int(marker.size());
    QString next = text.left(s) + marker + text.mid(s, e - s) + marker + text.mid(e);
    input.setValue(std::move(next), s + length, e + length);
}

// Follows one opening of the keyboard until the inset returns to 0. Smaller insets on the way down
// don't equal the peak, so they leave `_last` alone: with a threshold below 300, the run 150, 300,
// 200, 0 remembers 300.
void KeyboardHeight::insetChanged(double inset)
{
    if (inset > _peak)
        _peak = inset;
    if (inset != 0) {
        if (inset > kThreshold && inset == _peak)
            _last = inset;
        return;
    }
    if (_peak > kThreshold)
        _last = _peak;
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

// Makes one path component from any theme name: "a/b..c" gives "a_b_c.qtheme" and an empty name
// gives "theme.qtheme".
QString themeFileName(const QString& themeName)
{
    constexpr int kMaxName = 80;
    QString name;
    name.reserve(themeName.size());
    for (const QChar c : themeName) {
        const bool unsafe = c == u'/' || c == u'\\' || c.category() == QChar::Other_Control ||
                            c.category() == QChar::Other_Format || c == u'\0';
        name += unsafe ? QChar(u'_') : c;
    }
    // Runs before the trim and the cut, so the length limit applies to the replaced text.
    name.replace(QStringLiteral(".."), QStringLiteral("_"));
    name = name.trimmed();
    if (name.size() > kMaxName) {
        int cut = kMaxName;
        // Never split a surrogate pair.
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name.truncate(cut);
    }
    // The prefix also keeps the file from starting with a dot: ".x" becomes "theme.x.qtheme".
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("theme"));
    return name + QStringLiteral(".qtheme");
}

}  // namespace kestu
