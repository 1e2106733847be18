// The show / hide / reorder row: what it offers for each set of handlers,
// and what a press on each button does.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/visibility_order_row.h"

namespace kestu::tests {
namespace {

// Builds one row per combination of handlers and state, checks what the row reports about itself,
// then presses its parts and counts the callbacks. An empty Handler or an empty drag index stands
// for a missing ability, while the drag callback is passed to each row. The presses are sent
// without a release, so the row has to answer on the press itself.
TEST(VisibilityOrderRowTest, OffersAndAnswersByItsHandlers)
{
    const AppLocalizations& s = appStrings();
    // The tip names what a press would do, so a hidden row says show and a visible one hide;
    // without a visibility handler it says always shown. The opacity follows hidden alone: 0.45
    // when hidden, otherwise 1.0.
    const struct {
        bool edit;
        std::optional<int> drag;
        bool hidden;
        bool visibility;
        QString tip;
        double opacity;
    } cases[] = {
        {false, std::nullopt, false, false, s.homeAlwaysShown(), 1.0},
        {false, std::nullopt, true, false, s.homeAlwaysShown(), 0.45},
        {true, 2, true, true, s.homeShow(), 0.45},
        {true, 0, false, true, s.homeHide(), 1.0},
        {false, 5, false, true, s.homeHide(), 1.0},
    };
    for (const auto& c : cases) {
        int edits = 0, toggles = 0;
        std::vector<int> drags;
        VisibilityOrderRow row(QStringLiteral("Work"), Icons::dashboard,
                               c.edit ? VisibilityOrderRow::Handler([&] { ++edits; }) : VisibilityOrderRow::Handler(),
                               c.drag, c.hidden,
                               c.visibility ? VisibilityOrderRow::Handler([&] { ++toggles; })
                                            : VisibilityOrderRow::Handler(),
                               [&](int index, const QPoint&) { drags.push_back(index); });
        row.resize(360, row.sizeHint().height());
        row.show();
        SCOPED_TRACE(c.tip.toStdString());
        EXPECT_EQ(row.hasEdit(), c.edit);
        EXPECT_EQ(row.hasHandle(), c.drag.has_value());
        EXPECT_EQ(row.eyeEnabled(), c.visibility);
        EXPECT_EQ(row.eyeTip(), c.tip);
        EXPECT_DOUBLE_EQ(row.contentOpacity(), c.opacity);

        // The eye is pressed even where it is disabled, and then the count must stay 0.
        QTest::mousePress(&row, Qt::LeftButton, {}, row.eyeRect().center());
        EXPECT_EQ(toggles, c.visibility ? 1 : 0);
        if (c.edit) {
            QTest::mousePress(&row, Qt::LeftButton, {}, row.editRect().center());
            EXPECT_EQ(edits, 1);
        }
        // The handle starts the drag on press; a row without one never moves.
        if (c.drag) {
            QTest::mousePress(&row, Qt::LeftButton, {}, row.handleRect().center());
            // The callback gets the index the row was built with, so the third case yields exactly
            // one 2.
            EXPECT_EQ(drags, std::vector<int>{*c.drag});
        } else {
            QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(row.width() - 20, 28));
            EXPECT_TRUE(drags.empty());
        }
    }
}

}  // namespace
}  // namespace kestu::tests
