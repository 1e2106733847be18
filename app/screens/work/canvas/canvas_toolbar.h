// The canvas screen's two bars: the header (back, the title, fit, Retry or
// "Saving…") and the toolbar of tools and commands in three groups, which
// scrolls sideways when narrow. Both are one painted row of buttons, built
// again from the editor's state whenever it changes, so they always show
// the current tool, selection and save state.
#pragma once

#include <functional>
#include <vector>

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "app/widgets/icons.h"

namespace kestu {

struct CanvasBarButton {
    CanvasBarButton(QString name, Icon icon, std::function<QString()> tip, std::function<void()> press, int group,
                    bool selected = false)
        : name(std::move(name)), icon(icon), tip(std::move(tip)), press(std::move(press)), group(group),
          selected(selected)
    {
    }
    QString name;  // for tests and tools: "hand", "shape", "lock", "retry" ...
    Icon icon;
    std::function<QString()> tip;
    std::function<void()> press;
    int group = 0;
    bool selected = false;
    bool enabled = true;
    bool danger = false;
    bool dropDown = false;
    // An icon alone (its tip says what it does), or a button that reads its
    // tip beside the icon: filled for the row's call to act, else outlined.
    enum class Face { icon, filled, outlined };
    Face face = Face::icon;
    QRectF rect;  // laid out by the row
};

class CanvasBar : public QWidget {
    Q_OBJECT
public:
    // `grouped`: the toolbar's look, groups in rounded boxes; otherwise a plain header row.
    CanvasBar(bool grouped, QWidget* parent = nullptr);

    // A title after the buttons of group 0 (the header), taking the free width.
    void setTitle(QString title, Icon icon);
    // A quiet note at the row's end ("Saving…").
    void setNote(QString note);
    const QString& note() const { return _note; }
    void setButtons(std::vector<CanvasBarButton> buttons);
    const std::vector<CanvasBarButton>& buttons() const { return _buttons; }
    const CanvasBarButton* button(const QString& name) const;
    // Runs the named button as a click would; false when absent or disabled.
    bool press(const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layOut();
    int at(QPointF point) const;
    // The width of a button: a square for an icon, wider for one with words.
    double widthOf(const CanvasBarButton& button) const;
    QFont labelFont() const;

    bool _grouped;
    QString _title;
    Icon _titleIcon;
    QString _note;
    std::vector<CanvasBarButton> _buttons;
    std::vector<QRectF> _groups;
    QRectF _titleRect, _noteRect;
    int _pressed = -1;
};

}  // namespace kestu
