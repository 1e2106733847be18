// The templates a new built app starts from, as a page of the shell: a grid
// of two columns, one tile per template. A tap makes a fresh app from the
// template and hands it to the editor.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include "app/apps/builder/builder_hooks.h"
#include "app/widgets/pressable.h"

class QScrollArea;

namespace kestu {

struct AppTemplate;

// A template: its icon in the accent colour at the top, and at the bottom
// the name of the app it makes and its blurb.
class AppTemplateTile : public Pressable {
    Q_OBJECT
public:
    AppTemplateTile(const AppTemplate& tpl, Callback onTap, QWidget* parent = nullptr);

    const QString& templateId() const { return _id; }
    const QString& title() const { return _title; }
    const QString& blurb() const { return _blurb; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;
    QFont blurbFont() const;

    QString _id;
    QString _icon;
    QString _title;
    QString _blurb;
};

class AppTemplatesScreen : public QWidget {
    Q_OBJECT
public:
    // `edit` gets each new app, with this page as the one it opens over.
    explicit AppTemplatesScreen(EditBuiltApp edit, QWidget* parent = nullptr);

    // The tiles in the templates' order.
    const QList<AppTemplateTile*>& tiles() const { return _tiles; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void pick(const QString& id);
    void place();

    EditBuiltApp _edit;
    QScrollArea* _scroll;
    QWidget* _grid;
    QList<AppTemplateTile*> _tiles;
};

}  // namespace kestu
