/*
 * Checks openWebLink against a recording launcher whose `succeeds` flag is flipped between two
 * calls with the same address: the return value follows the launch, and only the failed one brings
 * up a text on the window's toast host.
 */
#include <gtest/gtest.h>

#include <QtCore/QUrl>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/link_opener.h"
#include "app/widgets/toast.h"
#include "tests/support/recording_url_launcher.h"

namespace kestu {
namespace {

TEST(LinkOpener, ALinkThatCannotBeOpenedSaysSoOnTheSnackBar)
{
    QWidget window;
    window.resize(400, 300);
    ToastHost* host = installAppMessenger(&window);
    const QUrl address(QStringLiteral("https://example.org/terms"));

    const auto opens = tests::recordLaunches(true);
    EXPECT_TRUE(openWebLink(address));
    EXPECT_EQ(opens->opened, QList<QUrl>{address});
    EXPECT_FALSE(host->isShowing()) << "an opened link says nothing";

    opens->succeeds = false;
    EXPECT_FALSE(openWebLink(address));
    // A failed launch is recorded as well, hence two entries.
    EXPECT_EQ(opens->opened.size(), 2);
    ASSERT_TRUE(host->isShowing());
    EXPECT_EQ(host->currentText(), appStrings().linkCouldNotOpen());
}

}  // namespace
}  // namespace kestu
