// The sunken text input of every form.
#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

#include <optional>

#include "app/text/input_filter.h"

class QLineEdit;
class QPlainTextEdit;
class QLabel;

namespace kestu {

enum class KeyboardType { text, number, email, phone, url, multiline };

// The sunken text input of every form.
class InsetField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString hint{};
        QString prefix{};
        bool obscure = false;
        bool autocorrect = true;
        QList<InputFilter> inputFormatters{};
        int maxLines = 1;
        std::optional<KeyboardType> keyboardType{};
        std::function<void(const QString&)> onSubmitted{};
        std::function<void(const QString&)> onChanged{};
        bool enabled = true;
        bool autofocus = false;
        QWidget* trailing = nullptr;
        // When set, the hint is read from it now and again in every new language.
        std::function<QString()> hintOf{};
    };

    explicit InsetField(Options options, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setObscure(bool obscure);
    void setEnabledInput(bool enabled);

    // The keyboard the field asks for: multi-line whenever it has more than
    // one line, else the given type or plain text.
    KeyboardType effectiveKeyboardType() const;
    const Options& options() const { return _options; }

    // The editor inside: a QLineEdit for one line, a QPlainTextEdit for more.
    QLineEdit* lineEdit() const { return _line; }
    QPlainTextEdit* textEdit() const { return _multi; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restyle();
    void filterEdit(const QString& after);
    void followTextDirection(const QString& text);

    Options _options;
    QLineEdit* _line = nullptr;
    QPlainTextEdit* _multi = nullptr;
    QLabel* _prefix = nullptr;
    QString _accepted;
    bool _filtering = false;
};

}  // namespace kestu
