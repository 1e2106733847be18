// Pages laid out once are kept per book and layout in the reader's cache
// folder, so a book reopened at the same size is not measured again.
#pragma once

#include <optional>

#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/apps/reader/pagination.h"

namespace kestu {

class PageCache {
public:
    // The newest files kept; older ones go when a new one is written.
    static constexpr int kKeptFiles = 256;

    // "<book id, [A-Za-z0-9] else _>_<font size>_s<scale × 100>_<w>x<h>",
    // the numbers rounded half away from zero.
    static QString keyOf(const QString& bookId, double fontSize, double textScale, QSizeF size);

    // The cached pages for a text of `length` code units: only a list that
    // starts at 0, runs without gaps over non-empty pages and ends at the
    // length. None for anything else.
    static QCoro::Task<std::optional<PageList>> load(QString key, std::int64_t length);
    // Failures are dropped.
    static QCoro::Task<void> save(QString key, std::int64_t length, PageList pages);
};

}  // namespace kestu
