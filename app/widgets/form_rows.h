// The form kit: the stateless rows from which editing sheets are put
// together. A sheet is a column of FormSections; each is a settings card whose
// rows are separated by hairline rules. Colours come from the skin by role.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"

class QLineEdit;
class QPlainTextEdit;

namespace kestu {

class SegmentedTabs;
class Spinner;

using FormAction = std::function<void()>;

// A hairline (the text colour at 8 %) indented 16 from the start edge.
class FormRule : public QWidget {
    Q_OBJECT
public:
    explicit FormRule(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A caption (when given) over one card of rows with a rule between
// neighbours; a gap above it unless it is the first of its sheet.
class FormSection : public QWidget {
    Q_OBJECT
public:
    FormSection(const std::optional<QString>& label, const QList<QWidget*>& rows, bool first = false,
                QWidget* parent = nullptr);
    static constexpr int kGap = 18;
};

// Its child on a faint fill (the text colour at 3.5 %): the ground of every
// text input of the kit.
class FormFieldBox : public QWidget {
    Q_OBJECT
public:
    FormFieldBox(QWidget* child, int spacing, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What the tappable rows share: a veil while pressed or hovered, the hand
// pointer, Enter and Space; inert without an action.
class FormTapRow : public QWidget {
    Q_OBJECT
public:
    explicit FormTapRow(FormAction onTap, QWidget* parent = nullptr);
    void setOnTap(FormAction onTap);
    bool isTappable() const { return bool(_onTap) && !_blocked; }

protected:
    // Blocks taps without dropping the action (a busy row).
    void setBlocked(bool blocked);
    void paintVeil(QPainter& p) const;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    FormAction _onTap;
    bool _blocked = false;
    bool _pressed = false;
    bool _hovered = false;
};

// Label, value at the end (one line, cut), then the trailing control or a chevron.
class FormRow : public FormTapRow {
    Q_OBJECT
public:
    FormRow(const QString& label, const std::optional<QString>& value = {}, Icon icon = {}, FormAction onTap = {},
            QWidget* trailing = nullptr, QWidget* parent = nullptr);
    bool showsChevron() const { return !_trailing; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _label;
    std::optional<QString> _value;
    Icon _icon;
    QWidget* _trailing;
};

// A row that does something: accent text, or danger when destructive, or the
// faded disabled look without an action; busy, it shows a spinner (never on a
// destructive row) and takes no taps.
class FormActionRow : public FormTapRow {
    Q_OBJECT
public:
    FormActionRow(const QString& label, FormAction onTap, Icon icon = {}, bool destructive = false, bool busy = false,
                  QWidget* parent = nullptr);
    QColor color() const;
    bool isBusy() const { return _busy; }
    Spinner* spinner() const { return _spinner; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    bool _hasAction;
    Icon _icon;
    bool _destructive;
    bool _busy;
    Spinner* _spinner = nullptr;
};

// Label, then a one-line input aligned to the end, and a suffix.
class FormInputRow : public FormFieldBox {
    Q_OBJECT
public:
    FormInputRow(const QString& label, const QString& text, const std::optional<QString>& hint = {},
                 const std::optional<QString>& suffix = {}, KeyboardType keyboard = KeyboardType::text,
                 bool autofocus = false, QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return _edit; }

private:
    QLineEdit* _edit;
};

// A full-width input without a border; a title field is large and bold. With
// one line it does not wrap; with no limit it grows with its text.
class FormTextField : public FormFieldBox {
    Q_OBJECT
public:
    struct Options {
        QString text{};
        QString hint{};
        bool title = false;
        bool autofocus = false;
        std::optional<int> maxLines = 1;
        std::function<void(const QString&)> onChanged{};
        bool enabled = true;
        // When set, the hint is read from it now and again in every new language.
        std::function<QString()> hintOf{};
    };

    explicit FormTextField(Options options, QWidget* parent = nullptr);
    QString text() const;
    KeyboardType keyboardType() const;
    QLineEdit* lineEdit() const { return _line; }
    QPlainTextEdit* textEdit() const { return _multi; }

private:
    QLineEdit* _line = nullptr;
    QPlainTextEdit* _multi = nullptr;
    std::optional<int> _maxLines;
};

// A label with segmented tabs: beside it when every option fits, else below.
class FormSegmentRow : public QWidget {
    Q_OBJECT
public:
    FormSegmentRow(const QString& label, const QStringList& options, int selected, std::function<void(int)> onSelect,
                   Icon icon = {}, QWidget* parent = nullptr);
    // Whether everything stands in one line at `width`.
    bool fitsOneLine(int width) const;
    bool isOneLine() const { return _oneLine; }
    SegmentedTabs* tabs() const { return _tabs; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int labelBlock() const;
    QString _label;
    QStringList _options;
    Icon _icon;
    SegmentedTabs* _tabs;
    bool _oneLine = true;
};

// A label and, when selected, a check mark at the end.
class FormCheckRow : public FormTapRow {
    Q_OBJECT
public:
    FormCheckRow(const QString& label, bool selected, FormAction onTap, QWidget* parent = nullptr);
    // The label read when painting, so it follows every new language.
    FormCheckRow(std::function<QString()> label, bool selected, FormAction onTap, QWidget* parent = nullptr);
    QString label() const { return _labelOf ? _labelOf() : _label; }
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override { return {240, 46}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    std::function<QString()> _labelOf;
    bool _selected;
};

// One editable checklist item: done toggle, one-line input (struck through
// when done), and a remove cross.
class FormEditRow : public FormFieldBox {
    Q_OBJECT
public:
    FormEditRow(const QString& text, bool done, FormAction onToggle, FormAction onRemove, const QString& hint,
                bool autofocus = false, QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return _edit; }
    QWidget* toggleButton() const { return _toggle; }
    QWidget* removeButton() const { return _remove; }
    bool isDone() const { return _done; }

private:
    QLineEdit* _edit;
    QWidget* _toggle;
    QWidget* _remove;
    bool _done;
};

}  // namespace kestu
