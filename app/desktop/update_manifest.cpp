/*
 * Turns the raw bytes of an update manifest into an UpdateOffer, or throws a std::runtime_error
 * naming the first thing found wrong. The checks run from the outside in: the document, its
 * "linux" object, the build number, then the text fields and what they decode to. The signature is
 * decoded and measured here, not verified.
 */
#include "app/desktop/desktop_update.h"
#include "app/protocol/json_text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <sodium.h>

#include <nlohmann/json.hpp>

// The manifest's reader on its own, apart from the updater's plumbing, so
// that it can be fed outside input alone.
namespace kestu {

namespace {

std::runtime_error manifestFailure(const QString& text) { return std::runtime_error(text.toStdString()); }

}  // namespace

UpdateOffer parseUpdateManifest(const QByteArray& body)
{
    const auto json = parseJson(std::string_view(body.constData(), std::size_t(body.size())), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw manifestFailure(QStringLiteral("manifest is not a JSON object"));
    const auto entry = json.find("linux");
    if (entry == json.end() || !entry->is_object())
        throw manifestFailure(QStringLiteral("no linux entry"));
    const auto member = [&](const char* name) -> const nlohmann::json& {
        const auto it = entry->find(name);
        if (it == entry->end())
            throw manifestFailure(QStringLiteral("manifest has no ") + QLatin1String(name));
        return *it;
    };
    UpdateOffer offer;
    const auto& build = member("build");
    if (!build.is_number() || !std::isfinite(build.get<double>()))
        throw manifestFailure(QStringLiteral("manifest build is not a number"));
    // Range first: a build no 64-bit number holds is no offer.
    constexpr double buildLimit = 9223372036854775808.0;  // 2^63
    // As a double, the largest 64-bit integer rounds up to 2^63, so the float test compares with
    // 2^63 itself and excludes it; casting such a value would be undefined. The integer
    // 9223372036854775808 arrives as unsigned and is refused by the first half.
    if ((build.is_number_unsigned() && build.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        || (build.is_number_float() && !(build.get<double>() > -buildLimit && build.get<double>() < buildLimit)))
        throw manifestFailure(QStringLiteral("manifest build is out of range"));
    // A fractional build is cut towards zero: 12.9 becomes 12.
    offer.build = build.is_number_integer() ? build.get<std::int64_t>() : std::int64_t(build.get<double>());
    for (const char* name : {"url", "version", "sha256", "signature"}) {
        if (!member(name).is_string())
            throw manifestFailure(QStringLiteral("manifest ") + QLatin1String(name) + QStringLiteral(" is not a string"));
    }
    offer.version = QString::fromStdString(member("version").get<std::string>());
    offer.url = QUrl(QString::fromStdString(member("url").get<std::string>()), QUrl::StrictMode);
    offer.sha256 = QByteArray::fromHex(QByteArray::fromStdString(member("sha256").get<std::string>()));
    // fromHex skips characters that are not hex digits, so 32 decoded bytes alone would admit a
    // text with separators. Requiring 64 characters as well leaves room for hex digits and nothing
    // else.
    if (offer.sha256.size() != 32 || member("sha256").get<std::string>().size() != 64)
        throw manifestFailure(QStringLiteral("manifest sha256 is not 64 hex digits"));
    const auto signature = QByteArray::fromBase64Encoding(QByteArray::fromStdString(member("signature").get<std::string>()),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != qsizetype(crypto_sign_BYTES))
        throw manifestFailure(QStringLiteral("manifest signature is not 64 bytes in base64"));
    offer.signature = signature.decoded;
    if (!offer.url.isValid())
        throw manifestFailure(QStringLiteral("manifest url is not an address"));
    return offer;
}

}  // namespace kestu
