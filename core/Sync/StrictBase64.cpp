/*
 * Checks the length and the alphabet itself, then lets Qt decode in abort mode, which rejects
 * input Qt would otherwise tolerate.
 */
#include "core/Sync/StrictBase64.h"

namespace nolari {

namespace {

bool inAlphabet(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/';
}

} // namespace

std::optional<QByteArray> decodeStrictBase64(QStringView text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // Only one or two trailing "=" are exempt from the alphabet check, so "=" anywhere else fails.
    if (text.endsWith(u'='))
        padding = text.endsWith(u"==") ? 2 : 1;
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        if (!inAlphabet(text[i].unicode()))
            return std::nullopt;
    }
    const QByteArray latin = text.toLatin1();
    auto result = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

} // namespace nolari
