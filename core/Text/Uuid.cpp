#include "core/Text/Uuid.h"

#include <array>
#include <type_traits>

namespace nolari {

namespace {

// The value of each hexadecimal ASCII digit, -1 for every other byte: a table instead of
// comparisons, since random digits make the branches unpredictable.
constexpr auto hexTable = [] {
    std::array<signed char, 128> table{};
    for (auto& value : table)
        value = -1;
    for (int c = '0'; c <= '9'; ++c)
        table[size_t(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) {
        table[size_t(c)] = static_cast<signed char>(c - 'a' + 10);
        table[size_t(c - 'a' + 'A')] = static_cast<signed char>(c - 'a' + 10);
    }
    return table;
}();

int hexDigit(char32_t c) {
    return c < 128 ? hexTable[c] : -1;
}

// The canonical 8-4-4-4-12 form; every group has an even number of digits, so the sixteen bytes
// are read as pairs between the hyphens.
template <class Char> std::optional<QUuid> parseCanonical(const Char* text, qsizetype size) {
    if (size != 36)
        return std::nullopt;
    uchar bytes[16];
    int count = 0;
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != Char('-'))
                return std::nullopt;
            ++i;
            continue;
        }
        using Unsigned = std::make_unsigned_t<Char>;
        const int high = hexDigit(char32_t(Unsigned(text[i])));
        const int low = hexDigit(char32_t(Unsigned(text[i + 1])));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[count++] = uchar(high << 4 | low);
        i += 2;
    }
    // The all-zero identifier is a valid text; QUuid reports it as null, which is still correct.
    return QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | bytes[3],
                 ushort(bytes[4] << 8 | bytes[5]), ushort(bytes[6] << 8 | bytes[7]), bytes[8], bytes[9],
                 bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

} // namespace

std::optional<QUuid> parseUuid(QStringView text) {
    return parseCanonical(text.utf16(), text.size());
}

std::optional<QUuid> parseUuid(QByteArrayView text) {
    return parseCanonical(text.data(), text.size());
}

QString uuidText(const QUuid& id) {
    return QString::fromLatin1(uuidUtf8(id));
}

QByteArray uuidUtf8(const QUuid& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const QByteArray raw = id.toRfc4122();
    QByteArray text(36, '-');
    char* out = text.data();
    for (int i = 0, at = 0; i < 16; ++i) {
        if (at == 8 || at == 13 || at == 18 || at == 23)
            ++at;
        out[at++] = digits[uchar(raw[i]) >> 4];
        out[at++] = digits[uchar(raw[i]) & 0xF];
    }
    return text;
}

QUuid newUuid() {
    return QUuid::createUuid();
}

} // namespace nolari
