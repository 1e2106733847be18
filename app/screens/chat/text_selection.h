// One text selection shared by every row of the message list: a drag from a
// point in one bubble's text to a point in another's selects the rest of the
// first, the whole of those between and the start of the last. The list's
// rows are painted, not widgets, so the selection is kept here as two ends
// (row key and cursor), and each row is told the range it highlights.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QtCore/QString>

#include "app/core/value_notifier.h"
#include "app/screens/chat/message_list.h"

namespace kestu {

class ListRow;

class MessageTextSelection {
public:
    // What the selection needs of the list. Positions grow upwards (0 is the
    // newest row), so a higher position reads earlier.
    struct Rows {
        std::function<std::optional<int>(const RowKey&)> positionOf;
        std::function<RowKey(int position)> keyAt;
        std::function<int()> count;
        std::function<ListRow*(int position)> rowAt;  // null: not built now
    };
    struct End {
        RowKey key;
        int offset = 0;
    };

    explicit MessageTextSelection(Rows rows);

    // A drag starts at `at`; nothing is selected until it moves.
    void start(End at);
    void extendTo(End at);
    void selectAll();
    void clear();

    bool hasSelection() const { return !selectedText.value().isEmpty(); }
    bool active() const { return _anchor.has_value() && _focus.has_value(); }
    // The plain text selected now; empty when nothing is.
    ValueNotifier<QString> selectedText;

    // The range a row at `position` highlights, if any.
    std::optional<std::pair<int, int>> rangeAt(int position) const;
    // Tells a freshly built row its range.
    void applyTo(int position, ListRow* row) const;
    // Tells every row between the ends its range again (after the rows moved).
    void refresh();

private:
    struct Span {
        int top = -1;  // the higher position
        int bottom = -1;
    };
    std::optional<Span> span() const;
    void paintSpan(const std::optional<Span>& before);
    void recompute();

    Rows _rows;
    std::optional<End> _anchor;
    std::optional<End> _focus;
    std::optional<Span> _painted;
};

}  // namespace kestu
