#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include "app/block_editor/block_lines.h"

namespace kestu {
namespace {

// Sample texts write markers as letters in braces: {H1} {H2} {H3} {B} {N}
// {C} {X} {Q} {D} {M} {I}; "|" is the caret.
QString ed(QString s)
{
    const std::pair<const char*, char16_t> names[] = {
        {"{H1}", marker::h1},       {"{H2}", marker::h2},    {"{H3}", marker::h3},
        {"{B}", marker::bullet},    {"{N}", marker::numbered}, {"{C}", marker::checkOpen},
        {"{X}", marker::checkDone}, {"{Q}", marker::quote},  {"{D}", marker::divider},
        {"{M}", marker::media},     {"{I}", marker::callout},
    };
    for (const auto& [name, code] : names)
        s.replace(QString::fromLatin1(name), QString(QChar(code)));
    return s;
}

// "a|b" as a text and its caret.
std::pair<QString, int> withCaret(const char* sample)
{
    QString s = ed(QString::fromUtf8(sample));
    const qsizetype at = s.indexOf(u'|');
    if (at < 0)
        return {s, -1};
    s.remove(at, 1);
    return {s, int(at)};
}

TEST(BlockLines, MarkupBecomesLinesAndComesBackByteForByte)
{
    const EditorText start =
        editorTextOf(QStringLiteral("# Title\n- a\n- [x] b\n![pic](att:7)\n---"), false);
    EXPECT_EQ(start.text, ed("{H1}Title\n{B}a\n{X}b\n{M}\n{D}"));
    EXPECT_EQ(start.mediaRefs, (QList<MediaRef>{{7, QStringLiteral("pic")}}));

    // Every line kind, in the form the markup writes it, in both flavours.
    const QString every = QStringLiteral(
        "# One\n## Two\n### Three\n- bullet\n1. first\n2. second\n- [ ] open\n- [x] done\n> quote\n"
        "> [!info] note\n---\n![shot.png](att:18446744073709551615)\nplain **bold** ||hidden||\n\nlast");
    for (bool blanks : {false, true}) {
        const EditorText text = editorTextOf(every, blanks);
        EXPECT_EQ(serializeDocBlocks(blocksOfEditorText(text.text, text.mediaRefs), blanks), every) << blanks;
    }
    const QString spaced = QStringLiteral("  kept  \n\n\n- item\n   ");
    const EditorText kept = editorTextOf(spaced, true);
    EXPECT_EQ(serializeDocBlocks(blocksOfEditorText(kept.text, kept.mediaRefs), true), spaced);
}

TEST(BlockLines, BadMarkupLosesNothingAndMisreadsNothing)
{
    // An id beyond 64 bits is no attachment: the line stays text.
    const EditorText big = editorTextOf(QStringLiteral("![x](att:18446744073709551616)"), false);
    EXPECT_EQ(big.text, QStringLiteral("![x](att:18446744073709551616)"));
    EXPECT_TRUE(big.mediaRefs.isEmpty());
    // Markers inside a block's text would become line kinds: they are left out.
    const EditorText strays = editorTextOf(ed("a{B}b\n- c{M}d"), false);
    EXPECT_EQ(strays.text, ed("ab\n{B}cd"));
    // A lone surrogate passes through.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("x");
    EXPECT_EQ(editorTextOf(lone, false).text, lone);
    // A media line without a reference reads as attachment 0 and no name.
    const QList<DocBlock> blocks = blocksOfEditorText(ed("{M}\n{M}"), {{5, QStringLiteral("a")}});
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[1].attachmentId, 0u);
    EXPECT_TRUE(blocks[1].name.isEmpty());
}

struct RuleCase {
    const char* name;
    const char* last;  // with the caret before the change
    const char* next;  // the field after the change, with its caret
    const char* want;  // the accepted text, with its caret
};

class EditRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(EditRules, KeepTheTextWellFormed)
{
    const RuleCase& c = GetParam();
    const auto [last, lastCaret] = withCaret(c.last);
    const auto [next, nextCaret] = withCaret(c.next);
    const auto [want, wantCaret] = withCaret(c.want);
    QList<MediaRef> refs;
    const std::optional<ChangeOutcome> outcome = applyEditRules(last, next, nextCaret, refs);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->edit.text, want);
    EXPECT_EQ(outcome->edit.caret, wantCaret);
    EXPECT_EQ(outcome->replace, want != next || wantCaret != nextCaret);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditRules,
    ::testing::Values(
        RuleCase{"EnterContinuesBullet", "{B}a|", "{B}a\n|", "{B}a\n{B}|"},
        RuleCase{"EnterOnEmptyBulletEndsList", "{B}a\n{B}|", "{B}a\n{B}\n|", "{B}a\n|"},
        RuleCase{"DoneCheckContinuesOpen", "{X}done|", "{X}done\n|", "{X}done\n{C}|"},
        RuleCase{"NumberedContinues", "{N}one|", "{N}one\n|", "{N}one\n{N}|"},
        RuleCase{"EnterMidBulletSplits", "{B}ab|cd", "{B}ab\n|cd", "{B}ab\n{B}|cd"},
        RuleCase{"EnterAfterMarkerUnlists", "{B}|ab", "{B}\n|ab", "|ab"},
        RuleCase{"HeadingContinuesPlain", "{H1}T|", "{H1}T\n|", "{H1}T\n|"},
        RuleCase{"HashSpaceMakesH1", "#|", "# |", "{H1}|"},
        RuleCase{"ThreeDashesMakeDivider", "--|", "---|", "{D}\n|"},
        RuleCase{"DividerKeepsNextLine", "--|\nnext", "---|\nnext", "{D}\n|\nnext"},
        RuleCase{"OneDotSpaceNumbers", "1.|", "1. |", "{N}|"},
        RuleCase{"CheckFromBrackets", "[ ]|", "[ ] |", "{C}|"},
        RuleCase{"QuoteFromAngle", "x\n>|", "x\n> |", "x\n{Q}|"},
        RuleCase{"HashBeforeTextStaysText", "#|text", "# |text", "# |text"},
        RuleCase{"MarkerLineTypedIntoHeadingStaysText", "{H1}#|", "{H1}# |", "{H1}# |"},
        RuleCase{"TabBecomesFourSpaces", "a|", "a\t|", "a    |"},
        RuleCase{"PastedMediaMarkerDropped", "a|", "a{M}x|", "ax|"},
        RuleCase{"JoinBulletAndQuote", "{B}a|\n{Q}b", "{B}a|{Q}b", "{B}a|b"},
        RuleCase{"TextAfterDividerMovesDown", "{D}|", "{D}x|", "{D}\nx|"},
        RuleCase{"PastedMarkersKeepKinds", "|", "{H2}T\n{B}a\n{C}b|", "{H2}T\n{B}a\n{C}b|"},
        RuleCase{"MarkerInsideLineMovesToStart", "ab|", "ab{B}|", "{B}ab|"},
        RuleCase{"SecondMarkerDropped", "{B}a|", "{B}a{N}|", "{B}a|"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockLines, NothingChangedIsNoChange)
{
    QList<MediaRef> refs;
    EXPECT_FALSE(applyEditRules(ed("{B}a"), ed("{B}a"), 1, refs));
}

TEST(BlockLines, MediaReferencesFollowTheirLines)
{
    const QList<MediaRef> three = {{1, "one"}, {2, "two"}, {3, "three"}};
    struct Case {
        const char* name;
        const char* last;
        const char* next;
        QList<std::uint64_t> ids;
    } cases[] = {
        // Backspace over the second media line: the third keeps its attachment.
        {"BackspaceRemovesOwnEntry", "{M}\n{M}\n{M}", "{M}\n\n{M}", {1, 3}},
        {"DeleteSelectionOfTwo", "{M}\n{M}\n{M}", "{M}", {1}},
        // A join drops the media marker of the joined line; its entry goes too.
        {"JoinDropsMedia", "{B}a\n{M}\n{M}", "{B}a{M}\n{M}", {2, 3}},
    };
    for (const Case& c : cases) {
        QList<MediaRef> refs = three;
        const QString last = ed(c.last);
        const QString next = ed(c.next);
        ASSERT_TRUE(applyEditRules(last, next, -1, refs)) << c.name;
        QList<std::uint64_t> ids;
        for (const MediaRef& ref : refs)
            ids.append(ref.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
    // The close button's removal takes the line and its entry; the last
    // line takes the line feed before it.
    QList<MediaRef> refs = three;
    EditorEdit edit = removeMediaLine(ed("{M}\n{M}\n{M}"), 2, refs);
    EXPECT_EQ(edit.text, ed("{M}\n{M}"));
    EXPECT_EQ(refs, (QList<MediaRef>{three[0], three[2]}));
    edit = removeMediaLine(ed("{M}\n{M}"), 2, refs);
    EXPECT_EQ(edit.text, ed("{M}"));
    EXPECT_EQ(edit.caret, 1);
    // An attachment lands after the caret line, its entry at its place.
    refs = {{1, "one"}, {3, "three"}};
    edit = attachMedia(ed("{M}\nab\n{M}"), 3, {2, "two"}, refs);
    EXPECT_EQ(edit.text, ed("{M}\nab\n{M}\n{M}"));
    EXPECT_EQ(refs, (QList<MediaRef>{{1, "one"}, {2, "two"}, {3, "three"}}));
    EXPECT_EQ(edit.caret, 7);  // the start of the line after it
}

TEST(BlockLines, TurnTogglesTouchedLines)
{
    struct Case {
        const char* name;
        const char* text;
        int start, end;
        bool selection;
        DocKind kind;
        const char* want;
        int wantStart, wantEnd;
    } cases[] = {
        {"HeadingBulletDivider", "{H1}T\n{B}a\n{D}", 1, 6, true, DocKind::bullet, "{B}T\na\n{D}", 1, 5},
        {"NoSelectionAppends", "a", 0, 0, false, DocKind::quote, "a\n{Q}", 3, 3},
        {"EmptyTextAppends", "", 0, 0, false, DocKind::check, "{C}", 1, 1},
        {"DoneCheckCountsAsCheck", "{X}a", 2, 2, true, DocKind::check, "a", 1, 1},
        {"ParagraphGetsMarker", "ab\ncd", 1, 4, true, DocKind::numbered, "{N}ab\n{N}cd", 2, 6},
        {"MediaLeftAlone", "{M}\nx", 0, 5, true, DocKind::h2, "{M}\n{H2}x", 0, 4},
    };
    for (const Case& c : cases) {
        const TurnOutcome out = turnLines(ed(c.text), c.kind, c.start, c.end, c.selection);
        EXPECT_EQ(out.text, ed(c.want)) << c.name;
        EXPECT_EQ(out.selectionStart, c.wantStart) << c.name;
        EXPECT_EQ(out.selectionEnd, c.wantEnd) << c.name;
    }
}

TEST(BlockLines, MarkerLinesAndChecks)
{
    EditorEdit edit = insertMarkerLine(QStringLiteral("ab"), QChar(marker::divider), 2);
    EXPECT_EQ(edit.text, ed("ab\n{D}\n"));
    EXPECT_EQ(edit.caret, 5);
    edit = insertMarkerLine(QString(), QChar(marker::divider), -1);
    EXPECT_EQ(edit.text, ed("{D}\n"));
    EXPECT_EQ(edit.caret, 2);
    // A blank caret line takes the rule itself.
    edit = insertMarkerLine(ed("a\n\nb"), QChar(marker::divider), 2);
    EXPECT_EQ(edit.text, ed("a\n{D}\nb"));
    EXPECT_EQ(toggleCheckAt(ed("{C}a\n{X}b"), 0), ed("{X}a\n{X}b"));
    EXPECT_EQ(toggleCheckAt(ed("{C}a\n{X}b"), 3), ed("{C}a\n{C}b"));
    EXPECT_EQ(toggleCheckAt(ed("{C}a"), 9), ed("{C}a"));
}

TEST(BlockLines, CaretNeverRestsBeforeAMarker)
{
    const QString text = ed("{B}a\n{B}b");
    struct Case {
        int caret, previous, want;
    } cases[] = {
        {3, 4, 2},   // left from just after the marker: end of the line before
        {3, -1, 4},  // clicked in front of it: after it
        {0, 1, 1},   // the first line has no line before
        {0, -1, 1},
        {2, 1, 2},   // not before a marker
    };
    for (const Case& c : cases)
        EXPECT_EQ(caretPastMarker(text, c.caret, c.previous), c.want) << c.caret << " " << c.previous;
}

TEST(BlockLines, FirstWordsAndHasWords)
{
    const QList<DocBlock> plan = {{DocKind::divider, {}, false, std::nullopt, {}},
                                  {DocKind::h1, QStringLiteral("  Plan  "), false, std::nullopt, {}}};
    EXPECT_EQ(firstWords(plan), QStringLiteral("Plan"));
    const QString seventy(70, u'w');
    EXPECT_EQ(firstWords({{DocKind::paragraph, seventy, false, std::nullopt, {}}}), seventy.left(64));
    // A pair that straddles the 64th unit is not split: the cut goes before it.
    const QString emoji = QString(63, u'a') + QStringLiteral("😀") + QStringLiteral("tail");
    const QString cut = firstWords({{DocKind::paragraph, emoji, false, std::nullopt, {}}});
    EXPECT_EQ(cut, QString(63, u'a'));
    EXPECT_FALSE(cut.back().isHighSurrogate());

    EXPECT_TRUE(hasWords({{DocKind::media, {}, false, 4, QStringLiteral("x")}}));
    EXPECT_FALSE(hasWords({{DocKind::bullet, QStringLiteral("  "), false, std::nullopt, {}},
                           {DocKind::bullet, {}, false, std::nullopt, {}}}));
}

TEST(BlockLines, CaretLine)
{
    const QString text = ed("{B}ab\ncd\n");
    EXPECT_EQ(caretLineOf(text, -1), -1);
    EXPECT_EQ(caretLineOf(text, 0), 0);
    EXPECT_EQ(caretLineOf(text, 3), 0);
    EXPECT_EQ(caretLineOf(text, 4), 1);
    EXPECT_EQ(caretLineOf(text, 7), 2);
}

}  // namespace
}  // namespace kestu
