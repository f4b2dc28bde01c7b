/*
 * Formats instants with ICU in the Italian locale. Each public function picks a date style, always
 * with a short time style. format builds a new formatter on every call, sets the host's current
 * zone on it and converts ICU's UTF-16 result to a QString.
 */
#include "Design/DateText.h"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace nolari {

namespace {

const icu::Locale& italianLocale() {
    static const icu::Locale locale("it", "IT");
    return locale;
}

QString format(const QDateTime& at, icu::DateFormat::EStyle dateStyle) {
    if (!at.isValid())
        return {};
    // kNone as the date style gives a time-only formatter, and a formatter ICU cannot create gives
    // an empty string.
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(dateStyle, icu::DateFormat::kShort, italianLocale()));
    if (!formatter)
        return {};
    // Asked for on every call: ICU's default zone is fixed at first use and would miss a change.
    formatter->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, so only the instant matters, not the QDateTime's
    // own zone.
    formatter->format(static_cast<UDate>(at.toMSecsSinceEpoch()), text);
    // Both sides are UTF-16, so the buffer is copied as it is.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString nolariShort(const QDateTime& at) {
    return format(at, icu::DateFormat::kMedium);
}

QString nolariLong(const QDateTime& at) {
    return format(at, icu::DateFormat::kFull);
}

QString nolariTime(const QDateTime& at) {
    return format(at, icu::DateFormat::kNone);
}

} // namespace nolari
