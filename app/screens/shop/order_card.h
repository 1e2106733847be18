// One order as the ledger and the buyer's list draw it: who or which order,
// when, unread talk, status; the lines, the buyer's note, the total; the
// owner's actions and, under everything, the order's chat when open.
#pragma once

#include <optional>
#include <vector>

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include "app/widgets/pressable.h"
#include "kestu_shop.pb.h"

class QLabel;

namespace kestu {

// "07.03 09:05": day, month, hours and minutes in local time.
QString orderDateText(std::int64_t createdAt);
// "“…”" of the trimmed note; empty when only spaces.
QString orderNoteText(const std::string& note);

// The actions laid out left to right, wrapping onto more rows when narrow.
class OrderActionsRow : public QWidget {
public:
    explicit OrderActionsRow(std::vector<QWidget*> actions, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int place(int width, bool apply) const;
    std::vector<QWidget*> _actions;
};

class ChatMessage;

// Counts a pushed message into the unread talk of the listed order whose
// chat it came in, unless that chat is open (`talking`) or the message is
// the viewer's own; whether a count changed.
bool countOrderMessage(std::vector<Order>& orders, std::optional<std::uint64_t> talking, const ChatMessage& message,
                       std::uint64_t viewer);

class LabelButton;

// "Cancel the order" in the danger colour, without its action.
LabelButton* orderCancelButton(QWidget* parent);

// "Open the chat" with its icon (a collapse arrow while open), and the 7 px
// dot over the icon while closed with unread talk.
class OrderChatToggle : public Pressable {
public:
    OrderChatToggle(bool open, bool dot, QWidget* parent);
    bool isOpen() const { return _open; }
    bool showsDot() const { return _mark != nullptr; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect visual(const QRect& box) const;

    bool _open;
    QWidget* _mark = nullptr;
};

class OrderCard : public QWidget {
    Q_OBJECT
public:
    OrderCard(Order order, QString statusText, bool seller, std::vector<QWidget*> actions = {},
              QWidget* chatPanel = nullptr, QWidget* parent = nullptr);
    const Order& order() const { return _order; }
    // The item lines, in order; a line opens its product only when it has one.
    const std::vector<QWidget*>& itemLines() const { return _lines; }
    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QLabel* noteLabel() const { return _note; }
    QLabel* totalLabel() const { return _total; }
    QWidget* unreadChip() const { return _chip; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void retext();

    Order _order;
    bool _seller;
    std::vector<QWidget*> _lines;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QLabel* _note = nullptr;
    QLabel* _total = nullptr;
    QLabel* _totalCaption = nullptr;
    QWidget* _chip = nullptr;
};

}  // namespace kestu
