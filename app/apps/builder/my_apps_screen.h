// The user's built apps as a page of the shell: each row opens its app in
// the editor or deletes it after a question, and a button leads to the
// templates a new app starts from. The list is the store's and follows it.
#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/apps/builder/builder_hooks.h"
#include "app/widgets/pressable.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class IconButton;
class PanelButton;

// One built app: its icon in the accent colour, its name, the number of its
// pieces under it and a delete button at the end.
class MyAppRow : public Pressable {
    Q_OBJECT
public:
    MyAppRow(const AppDoc& doc, Callback onTap, Callback onDelete, QWidget* parent = nullptr);

    const QString& appId() const { return _id; }
    const QString& name() const { return _name; }
    // The line under the name in the current language.
    QString countText() const;
    IconButton* deleteButton() const { return _delete; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeDelete();
    QFont nameFont() const;
    QFont countFont() const;

    QString _id;
    QString _name;
    QString _icon;
    int _pieces;
    IconButton* _delete;
};

class MyAppsScreen : public QWidget {
    Q_OBJECT
public:
    // Shows a page over this one as an inner page of the shell, under a
    // title read again in a new language.
    using OpenInner = std::function<void(std::function<QString()> title, QWidget* page)>;

    MyAppsScreen(OpenInner openInner, EditBuiltApp edit, QWidget* parent = nullptr);

    // The rows in the store's order, and the way to the templates.
    QList<MyAppRow*> rows() const { return _rows; }
    PanelButton* createButton() const { return _create; }

private:
    void rebuildList();
    void openTemplates();
    void _editApp(QWidget* from, const AppDoc& doc, bool isNew);
    QCoro::Task<void> _deleteApp(AppDoc doc);

    OpenInner _openInner;
    EditBuiltApp _edit;
    QScrollArea* _scroll;
    QLabel* _intro;
    QVBoxLayout* _listSlot;
    QWidget* _list = nullptr;
    QList<MyAppRow*> _rows;
    PanelButton* _create;
};

// Asks whether the app named `name` goes; true only for Delete.
QCoro::Task<bool> askDeleteBuiltApp(QWidget* context, QString name);

}  // namespace kestu
