#pragma once

#include "core/Calendar/MeetingEvent.h"

#include <optional>

// libical-glib's types, declared as its own headers do, so that this header pulls in no GLib.
typedef struct _ICalComponent ICalComponent;
typedef struct _ICalTime ICalTime;
typedef struct _ICalTimezone ICalTimezone;

namespace nolari::eds {

// One occurrence of a calendar event as a meeting: nothing for an all-day event (a DATE start);
// otherwise its id from the UID and the occurrence's start, the summary as title, the ATTENDEE
// names (CN) in order (an attendee without CN is left out, an empty CN kept), the first join link
// of LOCATION, DESCRIPTION and URL, and the calendar it comes from.
//
// `instanceStart` and `instanceEnd` are the occurrence's times; a time without a zone of its own
// (floating) is read in `floatingZone`, or in UTC when that is null. An occurrence without end
// ends when it starts.
std::optional<MeetingEvent> mapEvent(ICalComponent* component, ICalTime* instanceStart, ICalTime* instanceEnd,
                                     const MeetingCalendar& calendar, ICalTimezone* floatingZone);

} // namespace nolari::eds
