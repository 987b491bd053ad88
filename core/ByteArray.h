#pragma once
// Byte arrays with checked element access: probes are built in a ByteArray,
// received payloads are read through a ByteView. An index outside the array
// raises DynArrayOutOfRange, carrying the index and the length.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

class DynArrayOutOfRange : public std::out_of_range {
public:
    DynArrayOutOfRange(qsizetype index, qsizetype length);
    qsizetype index() const { return index_; }
    qsizetype length() const { return length_; }

private:
    qsizetype index_;
    qsizetype length_;
};

// A read-only window on bytes owned elsewhere (a received payload).
class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, qsizetype length) : data_(data), length_(length) {}
    explicit ByteView(const QByteArray& bytes)
        : data_(reinterpret_cast<const std::uint8_t*>(bytes.constData())), length_(bytes.size()) {}

    qsizetype length() const { return length_; }
    bool empty() const { return length_ == 0; }
    const std::uint8_t* data() const { return data_; }

    std::uint8_t operator[](qsizetype i) const {
        if (i < 0 || i >= length_) throw DynArrayOutOfRange(i, length_);
        return data_[i];
    }
    // The big-endian 16- and 32-bit numbers at `i`, each byte checked.
    std::uint16_t word(qsizetype i) const { return std::uint16_t((*this)[i] << 8 | (*this)[i + 1]); }
    std::uint32_t quad(qsizetype i) const { return std::uint32_t(word(i)) << 16 | word(i + 2); }

private:
    const std::uint8_t* data_ = nullptr;
    qsizetype length_ = 0;
};

// Big-endian numbers written into `out` at `at` (which holds them already),
// or appended to it.
inline void putWord(QByteArray& out, qsizetype at, std::uint16_t value) {
    out[at] = char(value >> 8);
    out[at + 1] = char(value & 0xFF);
}
inline void putQuad(QByteArray& out, qsizetype at, std::uint32_t value) {
    putWord(out, at, std::uint16_t(value >> 16));
    putWord(out, at + 2, std::uint16_t(value & 0xFFFF));
}
inline void appendWord(QByteArray& out, std::uint16_t value) {
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

// An owned, resizable byte array (probes).
class ByteArray {
public:
    ByteArray() = default;
    ByteArray(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes) {}

    qsizetype length() const { return static_cast<qsizetype>(bytes_.size()); }
    bool empty() const { return bytes_.empty(); }
    // Keeps the leading bytes up to the smaller of the old and new length.
    void setLength(qsizetype length) { bytes_.resize(static_cast<std::size_t>(length)); }

    std::uint8_t& operator[](qsizetype i) {
        check(i);
        return bytes_[static_cast<std::size_t>(i)];
    }
    std::uint8_t operator[](qsizetype i) const {
        check(i);
        return bytes_[static_cast<std::size_t>(i)];
    }

    ByteView view() const { return ByteView(bytes_.data(), length()); }
    QByteArray toQByteArray() const {
        return QByteArray(reinterpret_cast<const char*>(bytes_.data()), length());
    }
    friend bool operator==(const ByteArray&, const ByteArray&) = default;

private:
    void check(qsizetype i) const {
        if (i < 0 || i >= length()) throw DynArrayOutOfRange(i, length());
    }
    std::vector<std::uint8_t> bytes_;
};
