/*
 * Parses the bytes as an update manifest and, if an offer comes back, checks its hash, signature
 * and address in turn.
 */
#include "tests/fuzz/outside_inputs.h"

#include <stdexcept>

#include "app/desktop/desktop_update.h"

namespace kestu::fuzzing {

std::string updateManifestInput(const std::uint8_t* data, std::size_t size)
{
    UpdateOffer offer;
    try {
        offer = parseUpdateManifest(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const std::runtime_error&) {
        // A refusal counts as a promise kept. Exceptions not derived from std::runtime_error go on
        // to the caller.
        return {};
    }
    if (offer.sha256.size() != 32)
        return "an offer with a hash of " + std::to_string(offer.sha256.size()) + " bytes";
    if (offer.signature.size() != 64)
        return "an offer with a signature of " + std::to_string(offer.signature.size()) + " bytes";
    if (!offer.url.isValid())
        return "an offer without an address";
    return {};
}

}  // namespace kestu::fuzzing
