/*
 * Converts between protobuf messages and bytes, and explains a failed parse. decode lets protobuf
 * do the parsing; when that fails and the caller wants the reason, diagnose walks the same bytes
 * with a Scanner to find the kind and offset of the first fault. The scanner follows the message's
 * descriptor into nested messages but stores no field values, and it can come back without a fault
 * even though the parse failed, in which case decode reports a general error.
 */
#include "app/protocol/wire.h"

#include <cstdint>
#include <limits>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace kestu::wire {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// The low three bits of a tag. 6 and 7 have no entry and end in the scanner's default case.
enum WireType : std::uint32_t {
    varintType = 0,
    fixed64Type = 1,
    lengthType = 2,
    startGroupType = 3,
    endGroupType = 4,
    fixed32Type = 5,
};

// Picks the types whose packed form is a run of varints; fixed-width numbers and strings are
// stepped over by their length alone.
bool isVarintScalar(const FieldDescriptor& field)
{
    switch (field.type()) {
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_INT64:
    case FieldDescriptor::TYPE_UINT32:
    case FieldDescriptor::TYPE_UINT64:
    case FieldDescriptor::TYPE_SINT32:
    case FieldDescriptor::TYPE_SINT64:
    case FieldDescriptor::TYPE_BOOL:
    case FieldDescriptor::TYPE_ENUM:
        return true;
    default:
        return false;
    }
}

// Walks the wire format with the schema at hand, so that it can look inside
// nested messages, and stops at the first fault.
class Scanner {
public:
    // Keeps a pointer, not a copy, so the bytes must outlive the scanner.
    explicit Scanner(std::string_view bytes)
        : _data(reinterpret_cast<const std::uint8_t*>(bytes.data()))
    {
    }

    // Scans [pos, end) as a message of `type` (none: an unknown group's body).
    // `group` is the field number of the enclosing group, 0 outside groups.
    std::optional<DecodeError> message(std::size_t& pos, std::size_t end, const Descriptor* type, int depth,
                                       std::uint32_t group)
    {
        while (pos < end) {
            const std::size_t tagAt = pos;
            std::uint64_t tag = 0;
            if (auto fault = varint(pos, end, tag))
                return fault;
            if (tag > std::numeric_limits<std::uint32_t>::max())
                return DecodeError{DecodeErrorKind::invalid, tagAt};
            // The tag 0x12 is 18: field number 18 >> 3 = 2, wire type 18 & 7 = 2, a
            // length-delimited field.
            const auto number = std::uint32_t(tag >> 3);
            const auto wireType = std::uint32_t(tag & 7);
            if (number == 0)
                return DecodeError{DecodeErrorKind::tagZero, tagAt};
            // A null field means an unknown one; its wire type alone is enough to step over it.
            const FieldDescriptor* field = type ? type->FindFieldByNumber(int(number)) : nullptr;
            switch (wireType) {
            case varintType: {
                std::uint64_t ignored = 0;
                if (auto fault = varint(pos, end, ignored))
                    return fault;
                break;
            }
            case fixed64Type:
                // pos never passes end, so this subtraction cannot wrap, whereas comparing pos + 8
                // with end could overflow.
                if (end - pos < 8)
                    return DecodeError{DecodeErrorKind::truncated, pos};
                pos += 8;
                break;
            case fixed32Type:
                if (end - pos < 4)
                    return DecodeError{DecodeErrorKind::truncated, pos};
                pos += 4;
                break;
            case lengthType: {
                const std::size_t lengthAt = pos;
                std::uint64_t length = 0;
                if (auto fault = varint(pos, end, length))
                    return fault;
                // A negative 32-bit length is sign-extended on the wire to ten bytes and reads
                // back as a huge unsigned value, so it is caught here.
                if (length > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
                    return DecodeError{DecodeErrorKind::negativeLength, lengthAt};
                if (length > end - pos)
                    return DecodeError{DecodeErrorKind::truncated, pos};
                const std::size_t inner = pos + std::size_t(length);
                if (field && field->type() == FieldDescriptor::TYPE_MESSAGE) {
                    if (depth + 1 > kMaxNesting)
                        return DecodeError{DecodeErrorKind::tooDeep, lengthAt};
                    std::size_t at = pos;
                    // Passing group 0 makes a stray end-group tag inside the nested message a
                    // fault, since field number 0 was already refused and no tag can match it.
                    if (auto fault = message(at, inner, field->message_type(), depth + 1, 0))
                        return fault;
                } else if (field && field->is_repeated() && isVarintScalar(*field)) {
                    // A length-delimited payload for a repeated varint field is packed, so each
                    // number must end within the payload, not merely within the enclosing message.
                    std::size_t at = pos;
                    while (at < inner) {
                        std::uint64_t ignored = 0;
                        if (auto fault = varint(at, inner, ignored))
                            return fault;
                    }
                }
                pos = inner;
                break;
            }
            case startGroupType: {
                if (depth + 1 > kMaxNesting)
                    return DecodeError{DecodeErrorKind::tooDeep, tagAt};
                const Descriptor* groupType =
                    field && field->type() == FieldDescriptor::TYPE_GROUP ? field->message_type() : nullptr;
                // A group has no length, so its body is scanned up to the enclosing end and moves
                // `pos` itself past the closing tag.
                if (auto fault = message(pos, end, groupType, depth + 1, number))
                    return fault;
                // The body scan returns no fault both at its closing tag and when the bytes run
                // out; the flag tells the two apart.
                if (!_groupClosed)
                    return DecodeError{DecodeErrorKind::truncated, pos};
                // Left set, the flag would make an enclosing group look closed when the input ends
                // before its own closing tag.
                _groupClosed = false;
                break;
            }
            case endGroupType:
                if (group != number)
                    return DecodeError{DecodeErrorKind::badWireType, tagAt};
                _groupClosed = true;
                return std::nullopt;
            default:
                return DecodeError{DecodeErrorKind::badWireType, tagAt};
            }
        }
        return std::nullopt;
    }

private:
    // Collects seven bits per byte, lowest first: 0x96 0x01 gives 22 + (1 << 7) = 150. A cut-off
    // number is reported where the bytes ran out, an overlong one where it began.
    std::optional<DecodeError> varint(std::size_t& pos, std::size_t end, std::uint64_t& value) const
    {
        const std::size_t start = pos;
        value = 0;
        for (int i = 0; i < 10; ++i) {
            if (pos >= end)
                return DecodeError{DecodeErrorKind::truncated, pos};
            const std::uint8_t byte = _data[pos++];
            value |= std::uint64_t(byte & 0x7f) << (7 * i);
            if (!(byte & 0x80))
                return std::nullopt;
        }
        return DecodeError{DecodeErrorKind::badVarint, start};
    }

    const std::uint8_t* _data;
    bool _groupClosed = false;
};

}  // namespace

std::string DecodeError::text() const
{
    // This text stands for `invalid`, whose case below leaves it unchanged.
    const char* what = "the input is not a valid encoding";
    switch (kind) {
    case DecodeErrorKind::truncated:
        what = "the input ends inside a field";
        break;
    case DecodeErrorKind::badVarint:
        what = "a number is longer than ten bytes";
        break;
    case DecodeErrorKind::negativeLength:
        what = "a length is negative";
        break;
    case DecodeErrorKind::tagZero:
        what = "a field has number 0";
        break;
    case DecodeErrorKind::badWireType:
        what = "a field has an invalid wire type";
        break;
    case DecodeErrorKind::tooDeep:
        what = "messages are nested too deeply";
        break;
    case DecodeErrorKind::invalid:
        break;
    }
    return std::string(what) + " (at byte " + std::to_string(offset) + ")";
}

// Nested scans share one buffer and absolute positions, so the offset counts from the start of the
// whole input.
std::optional<DecodeError> diagnose(std::string_view bytes, const Descriptor& type)
{
    Scanner scanner(bytes);
    std::size_t pos = 0;
    return scanner.message(pos, bytes.size(), &type, 0, 0);
}

bool decode(std::string_view bytes, google::protobuf::Message& into, DecodeError* error)
{
    // ParseFromArray takes an int size, so a larger input must be refused before the cast.
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) {
        into.Clear();
        if (error)
            *error = DecodeError{DecodeErrorKind::invalid, 0};
        return false;
    }
    if (into.ParseFromArray(bytes.data(), int(bytes.size())))
        return true;
    // A failed parse can leave some fields filled in; clearing gives the caller an empty message
    // on every failure.
    into.Clear();
    // The second walk over the bytes is paid for only when a caller asks for the error. value_or
    // covers input whose framing is sound but which protobuf refuses, such as a message lacking a
    // required field.
    if (error)
        *error = diagnose(bytes, *into.GetDescriptor()).value_or(DecodeError{DecodeErrorKind::invalid, 0});
    return false;
}

QByteArray encode(const google::protobuf::Message& message)
{
    QByteArray out;
    out.resize(qsizetype(message.ByteSizeLong()));
    // This relies on the sizes ByteSizeLong has just cached, so the message must not change
    // between the two calls.
    message.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

}  // namespace kestu::wire
