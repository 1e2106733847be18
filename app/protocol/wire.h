// Encoding and decoding of protocol messages with a clear error for input
// that is not a valid encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <QtCore/QByteArray>

namespace google::protobuf {
class Descriptor;
class Message;
}  // namespace google::protobuf

namespace kestu::wire {

// Nesting deeper than this many levels below the outer message is refused.
inline constexpr int kMaxNesting = 100;

enum class DecodeErrorKind {
    truncated,       // the input ends inside a field, or a length runs past its container
    badVarint,       // a varint longer than ten bytes
    negativeLength,  // a length that does not fit a signed 32-bit number
    tagZero,         // field number 0
    badWireType,     // wire type 6 or 7, or an end-group without its start
    tooDeep,         // nested more than kMaxNesting levels
    invalid,         // refused by the decoder for another reason
};

struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::invalid;
    std::size_t offset = 0;  // byte position where the fault was found

    std::string text() const;
};

// Decodes `bytes` into `into` (cleared first). On failure `into` is left
// cleared, `error` (when given) says why, and false is returned.
bool decode(std::string_view bytes, google::protobuf::Message& into, DecodeError* error = nullptr);

inline bool decode(const QByteArray& bytes, google::protobuf::Message& into, DecodeError* error = nullptr)
{
    return decode(std::string_view(bytes.constData(), std::size_t(bytes.size())), into, error);
}

// `fromBuffer`: a new message of type M decoded from its encoding, or none.
template <class M>
std::optional<M> decodeAs(std::string_view bytes, DecodeError* error = nullptr)
{
    M message;
    if (!decode(bytes, message, error))
        return std::nullopt;
    return message;
}

template <class M>
std::optional<M> decodeAs(const QByteArray& bytes, DecodeError* error = nullptr)
{
    return decodeAs<M>(std::string_view(bytes.constData(), std::size_t(bytes.size())), error);
}

// The binary encoding of a message.
QByteArray encode(const google::protobuf::Message& message);

// Finds why `bytes` is not a valid encoding of `type`; none when it is.
// decode() calls this only after the fast decoder has refused the input.
std::optional<DecodeError> diagnose(std::string_view bytes, const google::protobuf::Descriptor& type);

}  // namespace kestu::wire
