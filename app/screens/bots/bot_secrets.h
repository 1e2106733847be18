// Credentials as the bot pages show them: once, in a dialog that only its
// Close button closes, and in rows whose value can be selected and copied.
// They are never stored or logged; the clipboard is told they are secret.
#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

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
    // `masked`: a secret kept on a page (the webhook secret) shows as dots
    // until its eye button is pressed; copying takes it either way.
    SecretRow(std::function<QString()> label, const QString& value, QWidget* trailing = nullptr,
              QWidget* parent = nullptr, bool masked = false);

    QString value() const { return _value; }
    void setValue(const QString& value);
    IconButton* copyButton() const { return _copy; }
    IconButton* revealButton() const { return _reveal; }
    QLabel* valueLabel() const { return _shown; }
    bool revealed() const { return _revealed; }
    void setRevealed(bool revealed);

private:
    void showValue();

    QString _value;
    QLabel* _caption;
    QLabel* _shown;
    IconButton* _copy;
    IconButton* _reveal = nullptr;
    bool _revealed = true;
};

// Completes when the dialog's Close button is pressed (or its window goes).
QCoro::Task<void> showSecrets(QWidget* context, QList<SecretEntry> entries);

}  // namespace kestu
