#pragma once

#include "core/Calendar/MeetingEvent.h"
#include "core/Models/Call.h"
#include "core/Models/Folder.h"
#include "core/Models/ValueListModel.h"
#include "core/Notes/NoteTemplate.h"

namespace nolari {

// The list models of the library's published lists, keyed by identifier so that a reload
// changes only the rows that differ. Each is a child of `parent`.

// Roles: id (upper-case UUID text), title, startedAt, endedAt (invalid while recording),
// hasEnded.
ValueListModel<Call>* makeCallListModel(QObject* parent);
// Roles: id, name.
ValueListModel<Folder>* makeFolderListModel(QObject* parent);
// Roles: id, name, addendum, isBuiltIn.
ValueListModel<NoteTemplate>* makeTemplateListModel(QObject* parent);
// Roles: id, title, start, end, attendees, joinURL (invalid when none), hasJoinURL, calendarID,
// calendarName.
ValueListModel<MeetingEvent>* makeMeetingListModel(QObject* parent);

} // namespace nolari
