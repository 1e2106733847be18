// The chat of one order under its card: the recent messages in a short list
// that starts at the bottom, unsent ones below them, and a small composer.
// A thin face over the chat's ordinary controller, made for a chat of kind
// "order" built on the spot, never fetched.
#pragma once

#include <memory>

#include <QtWidgets/QWidget>

#include "kestu_shop.pb.h"

class QLabel;
class QPlainTextEdit;

namespace kestu {

class ChatController;
class Spinner;

class OrderChatPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListHeight = 280;

    OrderChatPanel(Order order, QString shopTitle, QWidget* parent = nullptr);
    ~OrderChatPanel() override;

    ChatController& controller() { return *_c; }
    // The sender's label: the buyer's name for the buyer, the shop's title
    // for anyone of the shop.
    QString _who(std::uint64_t senderId) const;
    bool showsSpinner() const;
    QPlainTextEdit* field() const { return _field; }
    QWidget* list() const { return _list; }
    // Row texts from the bottom: "pending:" or "label: text" (tests, scenes).
    QStringList rowsFromBottom() const;

protected:
    // Return in the field sends; with a modifier it breaks the line.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    Order _order;
    QString _shopTitle;
    std::unique_ptr<ChatController> _c;
    QWidget* _list = nullptr;
    Spinner* _spinner = nullptr;
    QLabel* _staged = nullptr;
    QPlainTextEdit* _field = nullptr;
    bool _syncing = false;
};

}  // namespace kestu
