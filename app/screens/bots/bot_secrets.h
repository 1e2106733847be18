// Credentials as the bot pages show them: once, in a dialog that only its
// Close button closes, and in rows whose value can be selected and copied.
// They are never stored or logged; the clipboard is told they are secret.
#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

class QHBoxLayout;
class QLabel;

namespace kestu {

class IconButton;

struct SecretEntry {
    std::function<QString()> label;  // read again in a new language
    QString value;
};

// Puts the value on the clipboard with the password managers' hint, so that
// clipboard histories keep none of it.
void copySecret(const QString& value);

// The label above a selectable monospace value, a copy button (always
// enabled) and an optional trailing button.
class SecretRow : public QWidget {
    Q_OBJECT
public:
    SecretRow(std::function<QString()> label, const QString& value, QWidget* trailing = nullptr,
              QWidget* parent = nullptr);

    QString value() const { return _value; }
    void setValue(const QString& value);
    IconButton* copyButton() const { return _copy; }
    QLabel* valueLabel() const { return _shown; }

    // Shows dots in place of the value until the row's eye is pressed (and
    // again when pressed once more); copying still gives the value.
    void conceal();
    bool revealed() const { return !_reveal || _revealed; }
    IconButton* revealButton() const { return _reveal; }

private:
    void showValue();

    QString _value;
    QLabel* _caption;
    QLabel* _shown;
    IconButton* _copy;
    QHBoxLayout* _row;
    IconButton* _reveal = nullptr;
    bool _revealed = false;
};

// Completes when the dialog's Close button is pressed (or its window goes).
QCoro::Task<void> showSecrets(QWidget* context, QList<SecretEntry> entries);

}  // namespace kestu
