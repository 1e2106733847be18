/*
 * Decodes the bytes as a theme file, checks the name, then encodes the theme and decodes it once
 * more. The two themes are compared through their JSON, so the written bytes may differ from the
 * input.
 */
#include "tests/fuzz/outside_inputs.h"

#include <QCoro/QCoroTask>

#include "app/themes/qtheme.h"
#include "tests/fuzz/input_support.h"

namespace kestu::fuzzing {

std::string themeFileInput(const std::uint8_t* data, std::size_t size)
{
    ensureApplication();
    const auto read = decodeQtheme(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // A refused file ends the check with no promise broken.
    if (!read)
        return {};
    const QString name = read->theme.name;
    if (name.isEmpty() || name != name.trimmed() || name.size() > kQthemeNameMax)
        return "a name not cut and trimmed: " + name.toStdString();
    // QString counts UTF-16 units, so cutting by length can split a surrogate pair. The empty name
    // was returned above, so front and back exist.
    if (name.back().isHighSurrogate() || name.front().isLowSurrogate())
        return "a name with half a character at its end";
    // Nothing in the writer waits when the background is a reference or none.
    const QByteArray written = QCoro::waitFor(encodeQtheme(read->theme));
    const auto again = decodeQtheme(written);
    if (!again)
        return "the rewritten file is not read: " + written.toStdString();
    if (again->theme.toJson() != read->theme.toJson())
        return "the rewritten file reads otherwise: " + written.toStdString();
    return {};
}

}  // namespace kestu::fuzzing
