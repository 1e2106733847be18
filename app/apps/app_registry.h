// Where the apps plug their screens into the catalogue: one builder per app
// id, registered by the app's own feature at start-up. The catalogue sits
// below every app, so an app not registered yet opens an empty area.
#pragma once

#include <vector>

#include "app/apps/app_catalog.h"
#include "app/core/value_notifier.h"

namespace kestu {

void registerAppBuilder(const QString& appId, AppBuild build);
// The registered builder, or none.
AppBuild registeredAppBuilder(const QString& appId);

// The user's built apps as the grid shows and opens them ("built." ids), in
// the builder's order; the builder keeps it filled. Every setting tells the
// listeners.
class BuiltAppList : public ChangeNotifier {
    Q_OBJECT
public:
    const std::vector<MiniApp>& apps() const { return _apps; }
    void setApps(std::vector<MiniApp> apps);

private:
    std::vector<MiniApp> _apps;
};
BuiltAppList& builtAppList();

}  // namespace kestu
