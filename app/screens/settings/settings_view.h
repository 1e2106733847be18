// The settings home: the `settings` page of the home pager. One scrolling
// column of cards whose rows open the settings pages of the system (those
// registered in settings_pages.h), the language picker, the update row, the
// version line and the about box.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/screens/settings/settings_pages.h"
#include "app/widgets/settings_controls.h"

class QScrollArea;
class QVBoxLayout;

namespace kestu {

class AppLocalizations;
class AppShell;
class DesktopUpdate;

// The version line under the cards.
QString settingsVersionLine();

// The update row, following the updater's state.
class UpdateRow : public ModuleRow {
    Q_OBJECT
public:
    explicit UpdateRow(DesktopUpdate& update, QWidget* parent = nullptr);
    void refresh();

private:
    void runIdleAction();
    QPointer<DesktopUpdate> _update;
};

// The language picker: a sheet over the window with the system row and one
// row per supported language; choosing a row sets the language and closes it.
class LanguageSheet : public QWidget {
    Q_OBJECT
public:
    explicit LanguageSheet(QWidget* window);
    // The rows in order: the system row first, then one per language.
    QList<ModuleRow*> rows() const { return _rows; }
    // The language code of a row ("" for the system row).
    static QString codeOf(const ModuleRow* row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QWidget* _card;
    QList<ModuleRow*> _rows;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(SettingsActions actions, QWidget* parent = nullptr);

    // Tests and scenes: the rows shown now, by title.
    ModuleRow* rowTitled(const QString& title) const;
    UpdateRow* updateRow() const { return _updateRow; }
    Pressable* aboutButton() const { return _about; }
    // Opens the language picker over the window.
    LanguageSheet* pickLanguage();
    void showAbout();

private:
    void rebuild();
    void open(SettingsPage page, QString (AppLocalizations::*title)() const);
    QWidget* moduleRow(SettingsPage page, Icon icon, QColor tile, QString (AppLocalizations::*title)() const, const QString& subtitle,
                       const QString& value = {});

    SettingsActions _actions;
    QScrollArea* _scroll;
    QWidget* _content = nullptr;
    QPointer<UpdateRow> _updateRow;
    QPointer<Pressable> _about;
};

// The settings home as the shell's home page.
QWidget* makeSettingsHome(AppShell& shell);
// Registers the settings home with the shell and this module's own pages
// with the settings home.
void installSettingsScreens();

}  // namespace kestu
