#include "app/apps/reader/book.h"

#include <algorithm>

namespace kestu {

double Book::progress() const
{
    if (totalChars < 1)
        return 0;
    return std::clamp(double(charOffset) / double(totalChars), 0.0, 1.0);
}

}  // namespace kestu
