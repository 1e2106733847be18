// The catalogue of built-in mini-apps: the fixed list the user installs
// from, in the order of the catalogue sheet and the grid. An entry without a
// screen is a module of its parent app. Built apps take the same shape when
// they are shown or opened, but are not in the catalogue.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QVariant>

#include "app/widgets/icons.h"

class QWidget;

namespace kestu {

// Builds an app's screen; the argument is what the shell launched it with
// (a book for the reader, else nothing).
using AppBuild = std::function<QWidget*(QWidget* context, const QVariant& arg)>;

struct MiniApp {
    QString id;
    QString name;
    Icon icon;
    QString blurb;
    // None marks a module.
    AppBuild build;
    std::optional<QString> parent;

    bool isModule() const { return !build; }
};

// The eight entries, in order.
const std::vector<MiniApp>& appCatalog();
// The catalogue's entry of this id; built apps ("built." ids) are not in it.
std::optional<MiniApp> appById(const QString& id);
// The entries whose parent is this id, in catalogue order.
std::vector<MiniApp> modulesOf(const QString& id);

// The localised name and description; other ids give the entry's own.
QString nameOf(const MiniApp& app);
QString blurbOf(const MiniApp& app);

}  // namespace kestu
