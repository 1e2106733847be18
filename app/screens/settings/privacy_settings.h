// The privacy page (blocked people, the moderation notices with a badge for
// the unseen ones) and the staff's testers page (the switches that exist for
// testing, the diagnostics and testers tools).
#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/screens/settings/settings_pages.h"

class QScrollArea;

namespace kestu {

class ModuleRow;

class PrivacySettings : public QWidget {
    Q_OBJECT
public:
    explicit PrivacySettings(SettingsActions actions, QWidget* parent = nullptr);
    int unseen() const { return _unseen; }
    ModuleRow* moderationRow() const { return _moderation; }
    ModuleRow* blockedRow() const { return _blocked; }

private:
    QCoro::Task<void> loadNotices();
    void rebuild();

    SettingsActions _actions;
    QScrollArea* _scroll;
    int _unseen = 0;
    ModuleRow* _moderation = nullptr;
    ModuleRow* _blocked = nullptr;
};

class AdvancedSettings : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedSettings(SettingsActions actions, QWidget* parent = nullptr);

private:
    void rebuild();
    SettingsActions _actions;
    QScrollArea* _scroll;
};

}  // namespace kestu
