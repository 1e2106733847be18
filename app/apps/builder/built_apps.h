// The signed-in user's built apps: the list of their documents, stored on
// the device under "builder" and synchronised to the server, each shown on
// the apps screen as a mini-app that opens in the runner; and the six
// templates a new app starts from. UI thread only.
#pragma once

#include <functional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/apps/app_catalog.h"
#include "app/apps/builder/app_doc.h"
#include "app/core/value_notifier.h"
#include "app/widgets/icons.h"

namespace kestu {

class AppLocalizations;
class Session;

class BuiltApps {
public:
    // The documents in the user's order, new apps at the end; every change
    // replaces the whole list.
    static ValueNotifier<std::vector<AppDoc>>& docs();

    // Pulls "builder" from the server and reads the user's list; nothing
    // with no user signed in. Unreadable stored text gives an empty list and
    // stays as it is until the next write.
    static QCoro::Task<void> load();
    // A copy replaces the document of the same id in place, or is appended.
    static QCoro::Task<void> save(AppDoc doc);
    // Drops every document of the id, writes the list and clears the app's
    // stored values on this device.
    static QCoro::Task<void> remove(QString id);

    static MiniApp asMiniApp(const AppDoc& doc);

    // "apps." and the signed-in user's id; empty while signed out.
    static QString key();
};

// The icon of an icon name; unknown names get the generic one.
Icon appIconOf(const QString& name);

struct AppTemplate {
    QString id;
    QString icon;
    // A new document with a fresh id and names in the given language.
    std::function<AppDoc(const AppLocalizations&)> build;
};

// The six templates, in the order the templates screen shows them.
const std::vector<AppTemplate>& appTemplates();
// The blurb the templates screen shows under a template.
QString appTemplateBlurb(const AppTemplate& tpl, const AppLocalizations& strings);

// Keeps the apps screen's list of built apps in step with `docs`, loads
// the list now and after every acceptance of an account, and forgets it
// when the account is left.
void installBuiltApps(Session& session);

}  // namespace kestu
