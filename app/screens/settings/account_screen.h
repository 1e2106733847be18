// The account page: the accounts stored on this device (switch, add), the
// doors to the password, the connected services and the sessions, the change
// of the own @handle, the deletion of the account and signing out; with the
// rename dialog and the three-step delete flow.
#pragma once

#include <cstdint>
#include <functional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

class QScrollArea;

namespace kestu {

class InsetField;
class Pressable;

// A modal card over the window: a title, its content and a row of buttons.
// `answered` tells how it closed (a tap outside it or Escape: false).
class SettingsDialog : public QWidget {
    Q_OBJECT
public:
    SettingsDialog(QWidget* window, const QString& objectName, const QString& title);
    // Gone without an answer (its window closed): it closes with false.
    ~SettingsDialog() override;
    QWidget* body() const { return _body; }
    void addContent(QWidget* widget);
    // A text button at the end of the button row; `answer`: what it closes with.
    Pressable* addButton(const QString& label, const QColor& color, const QString& name, std::function<void()> onTap);
    void answer(bool yes);
    QString title() const { return _title; }

Q_SIGNALS:
    void answered(bool yes);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QString _title;
    QWidget* _card;
    QWidget* _body;
    QWidget* _buttons;
    bool _answered = false;
};

// The new handle can be saved: trimmed, at least 5 characters, not the current one.
bool renameReady(const QString& input, const QString& current);
// True when the handle was changed.
QCoro::Task<bool> showRenameSheet(QWidget* context);
// True when the server accepted the deletion.
QCoro::Task<bool> showDeleteAccountFlow(QWidget* context);
// The typed confirmation holds: the trimmed input is the username exactly.
bool deleteConfirmed(const QString& input, const QString& username);

class AccountScreen : public QWidget {
    Q_OBJECT
public:
    AccountScreen(std::function<void()> onLoggedOut, std::function<void(std::function<QString()>, QWidget*)> openInner,
                  QWidget* parent = nullptr);

    void rebuild();
    // The rows by their title, for tests.
    Pressable* rowTitled(const QString& title) const;
    QStringList accountTitles() const;

private:
    QCoro::Task<void> addAccount();
    QCoro::Task<void> switchTo(std::int64_t id);
    QCoro::Task<void> logout();
    QCoro::Task<void> rename();
    QCoro::Task<void> deleteAccount();

    std::function<void()> _onLoggedOut;
    std::function<void(std::function<QString()>, QWidget*)> _openInner;
    QScrollArea* _scroll;
};

}  // namespace kestu
