// The scenes the screenshot tool can draw. A scene builds a widget for the
// given options; each file of the tool registers its scenes with
// KESTU_SCENE, so adding a screen is adding one file.
#pragma once

#include <functional>
#include <map>

#include <QtCore/QHash>
#include <QtCore/QSize>
#include <QtCore/QString>

class QWidget;

namespace kestu::screenshot {

struct SceneOptions {
    QSize size;                     // the window size; empty: the scene's own
    QHash<QString, QString> state;  // --state key=value pairs, scene-specific
};

struct Scene {
    QString description;
    QSize defaultSize;
    // Builds the scene's top widget (unparented, not yet shown).
    std::function<QWidget*(const SceneOptions&)> build;
    // Runs once the widget is shown and laid out: puts controls into the
    // states to be pictured (pressed, focused...).
    std::function<void(QWidget*, const SceneOptions&)> prepare;
};

std::map<QString, Scene>& scenes();

// Steps a scene needs run after its picture is taken and before the
// application goes (closing servers, sessions and controllers it made):
// nothing of Qt may outlive the application in a static. Run last first.
void atSceneEnd(std::function<void()> step);
void runSceneEnds();

struct SceneRegistration {
    SceneRegistration(const QString& name, Scene scene) { scenes().emplace(name, std::move(scene)); }
};

}  // namespace kestu::screenshot

#define KESTU_SCENE_CAT2(a, b) a##b
#define KESTU_SCENE_CAT(a, b) KESTU_SCENE_CAT2(a, b)
// __COUNTER__, not __LINE__: several scene files share one unity batch.
#define KESTU_SCENE(name, ...)                                                                                         \
    static const ::kestu::screenshot::SceneRegistration KESTU_SCENE_CAT(sceneAt, __COUNTER__)(                         \
        name, ::kestu::screenshot::Scene __VA_ARGS__)
