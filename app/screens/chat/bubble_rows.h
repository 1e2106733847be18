// The message list's rows for delivered and pending messages: the painted
// bubbles behind the list's row interface.
#pragma once

#include <memory>

#include "app/screens/chat/message_rows.h"

namespace kestu {

std::unique_ptr<ListRow> makeBubbleRow(const MessageRowArgs& args);
// A single pending message; pending albums keep the list's own row.
std::unique_ptr<ListRow> makePendingBubbleRow(const PendingRowArgs& args);

// Makes every message list use the bubble rows (at start-up).
void installBubbleRows();

}  // namespace kestu
