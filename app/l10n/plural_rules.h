// Choosing the wording of a text by a count.
#pragma once

#include "app/l10n/language.h"

#include <QtCore/QtGlobal>

#include <array>

namespace kestu {

enum class PluralCategory : quint8 { zero, one, two, few, many, other };

// The category of an integer count by the cardinal plural rules of the language.
// Remainders are taken as non-negative, so negative counts have categories too.
PluralCategory pluralCategory(Language language, qint64 count);

// Which of a text's forms (indexed by PluralCategory) serves the count: an exact
// zero, one or two form first, then the language's category with its fallbacks
// (two to few, any missing form to other). The other form must be present.
PluralCategory pluralForm(Language language, qint64 count, const std::array<bool, 6>& present);

}  // namespace kestu
