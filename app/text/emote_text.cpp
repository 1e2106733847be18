#include "app/text/emote_text.h"

#include <algorithm>

#include "app/text/text_patterns.h"

namespace kestu {

const QRegularExpression& emoteTokenPattern()
{
    static const QRegularExpression pattern =
        markup::compilePattern(QStringLiteral("<:([^" KESTU_SPACE_SET ":<>]{1,32}):([0-9A-Za-z]{10,32})>"));
    return pattern;
}

void EmoteTextController::setText(QString text)
{
    const int end = int(text.size());
    if (text == _text && _base == end && _extent == end)
        return;
    _text = std::move(text);
    _base = _extent = end;
    Q_EMIT changed();
}

void EmoteTextController::setSelection(int base, int extent)
{
    const int size = int(_text.size());
    if (base < 0 || extent < 0) {
        base = extent = -1;
    } else {
        base = std::min(base, size);
        extent = std::min(extent, size);
    }
    if (base == _base && extent == _extent)
        return;
    _base = base;
    _extent = extent;
    Q_EMIT changed();
}

void EmoteTextController::insertWire(const QString& wire)
{
    if (!hasValidSelection()) {
        _text += wire;
        _base = _extent = int(_text.size());
    } else {
        const int start = std::min(_base, _extent);
        const int end = std::max(_base, _extent);
        _text.replace(start, end - start, wire);
        _base = _extent = start + int(wire.size());
    }
    Q_EMIT changed();
}

}  // namespace kestu
