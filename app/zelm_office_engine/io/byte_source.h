// Bytes to read from, with every read checked against the bytes at hand,
// and a cursor that reads little-endian numbers from them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include <QtCore/QByteArray>

namespace kestu {

using ByteView = std::span<const std::uint8_t>;

// A read outside the bytes at hand.
class ByteRangeError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // `length` bytes at `offset`, without a copy; ByteRangeError when any of
    // them lies outside the source.
    virtual ByteView view(std::int64_t offset, std::int64_t length) const = 0;

protected:
    void _checkRange(std::int64_t offset, std::int64_t length) const;
};

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(QByteArray bytes);

    std::int64_t size() const override;
    ByteView view(std::int64_t offset, std::int64_t length) const override;

private:
    QByteArray _bytes;
};

// Reads forward from a view; every read past its end is a ByteRangeError.
class ByteCursor {
public:
    explicit ByteCursor(ByteView data);

    std::uint8_t u8();
    std::uint16_t u16le();
    std::uint32_t u32le();
    // The low and the high 32 bits, taken together as a signed number.
    std::int64_t u64le();
    ByteView bytes(std::int64_t n);
    std::array<std::uint8_t, 16> copyBytes16();
    void seek(std::int64_t position);
    void skip(std::int64_t n);

    std::int64_t position() const { return _position; }
    std::int64_t length() const { return std::int64_t(_data.size()); }

private:
    void _need(std::int64_t n, const char* what) const;

    ByteView _data;
    std::int64_t _position = 0;
};

// Little-endian numbers at a position of a view the caller has checked.
inline std::uint16_t u16At(ByteView data, std::size_t at) { return std::uint16_t(data[at] | (data[at + 1] << 8)); }

inline std::uint32_t u32At(ByteView data, std::size_t at)
{
    return std::uint32_t(data[at]) | (std::uint32_t(data[at + 1]) << 8) | (std::uint32_t(data[at + 2]) << 16) |
           (std::uint32_t(data[at + 3]) << 24);
}

}  // namespace kestu
