// The feedback page: a free-text message to the makers, marked with any of
// three kinds (bug, feedback, wish), sent as one request; after the server
// accepted it the page turns into a thank-you note.
#pragma once

#include <array>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

class QPlainTextEdit;
class QStackedLayout;

namespace kestu {

class GlossyButton;
class Pressable;
class Spinner;

class FeedbackScreen : public QWidget {
    Q_OBJECT
public:
    // The tags in the order they are sent.
    static constexpr std::array<const char*, 3> kTags{"bug", "feedback", "wish"};

    explicit FeedbackScreen(QWidget* parent = nullptr);

    // The tag text of a choice: the chosen tags in the order above, joined
    // with "," (empty when none is chosen).
    static QString tagText(const std::array<bool, 3>& chosen);

    QPlainTextEdit* field() const { return _field; }
    Pressable* chip(int index) const { return _chips[std::size_t(index)]; }
    bool tagOn(int index) const { return _on[std::size_t(index)]; }
    GlossyButton* sendButton() const { return _send; }
    bool sending() const { return _sending; }
    bool sent() const { return _sent; }

    // The send button's action: ignores a blank message and a second press
    // while a send runs.
    void send();

private:
    QCoro::Task<void> sendNow(QString text, QString tags);
    void toggleTag(int index);
    void showState();

    QPlainTextEdit* _field;
    std::array<Pressable*, 3> _chips{};
    std::array<bool, 3> _on{false, true, false};
    GlossyButton* _send;
    Spinner* _spinner;
    QStackedLayout* _pages;
    bool _sending = false;
    bool _sent = false;
};

}  // namespace kestu
