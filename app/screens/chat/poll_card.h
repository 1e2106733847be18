// A poll in a bubble and the sheet that writes a new one. A tap on an option
// sends the complete new choice; the card changes only when the server's
// update has replaced the message's poll, so every member sees one count.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_message.pb.h"

class QPainter;
class QLabel;
class QVBoxLayout;

namespace kestu {

class GlossyButton;
class InsetField;
class KestuSkin;
class Pressable;
class SwitchRow;

inline constexpr int kPollMaxOptionFields = 10;
inline constexpr int kPollQuestionLimit = 200;
inline constexpr int kPollOptionLimit = 100;

// The option texts trimmed, in field order, without the empty ones.
QStringList pollFilledOptions(const QStringList& fields);
// A question that is not blank and at least two filled options.
bool pollReady(const QString& question, const QStringList& fields);
// The footer: the voters, and for a multi-answer poll the hint.
QString pollFooter(const Poll& poll);

class PollCard {
public:
    PollCard(std::uint64_t messageId, Poll poll);

    // The card's height at `width`.
    double measure(double width);
    void paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const;
    // The option row under a point relative to the card.
    std::optional<int> optionAt(QPointF local) const;
    // Sends the choice after tapping option `index`; a send that cannot go
    // out says why. True when a vote went out.
    bool tap(int index) const;

    const Poll& poll() const { return _poll; }
    static constexpr double kRowHeight = 5 + 20 + 5 + 4 + 4;
    static constexpr double kFooterHeight = 2 + 16;

private:
    std::uint64_t _messageId;
    Poll _poll;
    double _width = 0;
};

// The form of a new poll.
class PollSheet : public QWidget {
    Q_OBJECT
public:
    explicit PollSheet(std::uint64_t chatId, QWidget* parent = nullptr);

    bool ready() const;
    int optionFieldCount() const { return int(_options.size()); }
    InsetField* questionField() const { return _question; }
    InsetField* optionField(int index) const { return _options.at(std::size_t(index)); }
    Pressable* addButton() const { return _add; }
    SwitchRow* multiRow() const { return _multi; }
    GlossyButton* sendButton() const { return _send; }
    void addOption();
    // Sends the poll and closes the sheet; without a connection the sheet
    // stays with what was written, and says why.
    void send();

private:
    QStringList optionTexts() const;
    void refresh();

    std::uint64_t _chatId;
    QVBoxLayout* _fields;
    InsetField* _question;
    std::vector<InsetField*> _options;
    Pressable* _add;
    SwitchRow* _multi;
    GlossyButton* _send;
};

QCoro::Task<void> showPollSheet(QWidget* context, std::uint64_t chatId);

}  // namespace kestu
