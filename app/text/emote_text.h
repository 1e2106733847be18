// Emote text: the wire form of a text with emotes is plain text where each
// emote is the token "<:" name ":" id ">".
//
// EmoteTextController holds the text of an input field together with its
// selection. Emote pictures inside the field are not drawn yet, so the text
// shown and its wire form are the same.
#pragma once

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include "app/core/value_notifier.h"

namespace kestu {

// The emote token "<:name:id>", compiled once.
const QRegularExpression& emoteTokenPattern();

class EmoteTextController : public ChangeNotifier {
    Q_OBJECT
public:
    using ChangeNotifier::ChangeNotifier;

    const QString& text() const { return _text; }
    // Replaces the whole text; the cursor goes to its end.
    void setText(QString text);
    QString toWire() const { return _text; }
    void setWire(QString wire) { setText(std::move(wire)); }
    void clear() { setText({}); }

    // The selection as code-unit offsets; both -1 when there is none.
    int selectionBase() const { return _base; }
    int selectionExtent() const { return _extent; }
    bool hasValidSelection() const { return _base >= 0 && _extent >= 0; }
    // Clamped to the text; -1 for both clears the selection.
    void setSelection(int base, int extent);

    // Inserts wire text at the cursor, replacing the selection; without a
    // valid selection the text is appended and the cursor goes to the end.
    void insertWire(const QString& wire);

private:
    QString _text;
    int _base = -1;
    int _extent = -1;
};

}  // namespace kestu
