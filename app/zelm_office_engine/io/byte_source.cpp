/*
 * Gives range-checked access to a block of bytes, either as views at an offset or through a cursor
 * that moves forward as it reads. A source checks the wanted range against its size before it
 * forms a pointer. The cursor checks against its own view, then decodes and advances, and keeps
 * its position between 0 and the length. Views are not copies, so the bytes behind them must
 * outlive both the views and any cursor built on them.
 */
#include "app/zelm_office_engine/io/byte_source.h"

#include <algorithm>
#include <cstdint>

namespace kestu {

// The order of the tests matters: total - offset is reached only once offset is known to lie in
// 0..total. With 10 bytes, offset 8 and length 2 pass, length 3 fails since 3 > 2, and offset 10
// with length 0 is a valid empty range.
void ByteSource::_checkRange(std::int64_t offset, std::int64_t length) const
{
    const std::int64_t total = size();
    // Written so that no sum can overflow: offset + length <= total.
    if (offset < 0 || length < 0 || offset > total || length > total - offset) {
        throw ByteRangeError("ByteSource read out of range: offset=" + std::to_string(offset) +
                             " length=" + std::to_string(length) + " size=" + std::to_string(total));
    }
}

MemoryByteSource::MemoryByteSource(QByteArray bytes)
    : _bytes(std::move(bytes))
{
}

std::int64_t MemoryByteSource::size() const { return _bytes.size(); }

// The view points into _bytes, so it must not be used after this source is destroyed.
ByteView MemoryByteSource::view(std::int64_t offset, std::int64_t length) const
{
    _checkRange(offset, length);
    const auto* data = reinterpret_cast<const std::uint8_t*>(_bytes.constData());
    return ByteView(data + offset, std::size_t(length));
}

ByteCursor::ByteCursor(ByteView data)
    : _data(data)
{
}

// Throws before the caller moves _position, so a failed single read leaves the cursor where it
// was.
void ByteCursor::_need(std::int64_t n, const char* what) const
{
    if (n > length() - _position)
        throw ByteRangeError(std::string(what) + " past end at " + std::to_string(_position));
}

std::uint8_t ByteCursor::u8()
{
    _need(1, "u8");
    return _data[std::size_t(_position++)];
}

std::uint16_t ByteCursor::u16le()
{
    _need(2, "u16le");
    const auto value = u16At(_data, std::size_t(_position));
    _position += 2;
    return value;
}

std::uint32_t ByteCursor::u32le()
{
    _need(4, "u32le");
    const auto value = u32At(_data, std::size_t(_position));
    _position += 4;
    return value;
}

std::int64_t ByteCursor::u64le()
{
    // Two separate statements fix the order of the reads; within one expression the compiler could
    // take the high half first. A low half of 1 and a high half of 1 give 4294967297, and a set
    // top bit gives a negative number, which callers must expect.
    const std::uint64_t low = u32le();
    const std::uint64_t high = u32le();
    return std::int64_t((high << 32) | low);
}

ByteView ByteCursor::bytes(std::int64_t n)
{
    if (n < 0 || n > length() - _position) {
        throw ByteRangeError("bytes(" + std::to_string(n) + ") past end at " + std::to_string(_position) +
                             " (len=" + std::to_string(length()) + ")");
    }
    const auto view = _data.subspan(std::size_t(_position), std::size_t(n));
    _position += n;
    return view;
}

std::array<std::uint8_t, 16> ByteCursor::copyBytes16()
{
    const auto view = bytes(16);
    std::array<std::uint8_t, 16> copy{};
    std::copy(view.begin(), view.end(), copy.begin());
    return copy;
}

void ByteCursor::seek(std::int64_t position)
{
    // A position equal to the length is allowed: it is the end, where only empty reads succeed.
    if (position < 0 || position > length())
        throw ByteRangeError("seek out of range: " + std::to_string(position));
    _position = position;
}

void ByteCursor::skip(std::int64_t n)
{
    // As seek(position + n); a sum past the 64-bit range is out of range anyway.
    const bool overflows = n > 0 ? n > INT64_MAX - _position : n < INT64_MIN - _position;
    seek(overflows ? (n > 0 ? INT64_MAX : INT64_MIN) : _position + n);
}

}  // namespace kestu
