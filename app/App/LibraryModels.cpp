/*
 * Builds the application's list models by giving the generic ValueListModel a table of role names.
 * Each name maps to a function that turns one item into a QVariant, plus a function giving each
 * item's identity key. Calls and folders are keyed by their UUID in text form; templates and
 * meetings by their own id text. Each optional field is published as two roles: the value or an
 * empty default, and a flag saying whether it is present.
 */
#include "app/App/LibraryModels.h"

#include "core/Text/Uuid.h"

namespace nolari {

ValueListModel<Call>* makeCallListModel(QObject* parent) {
    // When endedAt is absent, the role holds a default-constructed QDateTime, and hasEnded is the
    // role that tells the two cases apart.
    return new ValueListModel<Call>(
        {{"id", [](const Call& c) { return QVariant(uuidText(c.id)); }},
         {"title", [](const Call& c) { return QVariant(c.title); }},
         {"startedAt", [](const Call& c) { return QVariant(c.startedAt); }},
         {"endedAt", [](const Call& c) { return QVariant(c.endedAt.value_or(QDateTime())); }},
         {"hasEnded", [](const Call& c) { return QVariant(c.endedAt.has_value()); }}},
        [](const Call& c) { return uuidText(c.id); }, parent);
}

ValueListModel<Folder>* makeFolderListModel(QObject* parent) {
    return new ValueListModel<Folder>(
        {{"id", [](const Folder& f) { return QVariant(uuidText(f.id)); }},
         {"name", [](const Folder& f) { return QVariant(f.name); }}},
        [](const Folder& f) { return uuidText(f.id); }, parent);
}

ValueListModel<NoteTemplate>* makeTemplateListModel(QObject* parent) {
    // Templates use their id as given, with no UUID conversion, both for the role and for the key.
    return new ValueListModel<NoteTemplate>(
        {{"id", [](const NoteTemplate& t) { return QVariant(t.id); }},
         {"name", [](const NoteTemplate& t) { return QVariant(t.name); }},
         {"addendum", [](const NoteTemplate& t) { return QVariant(t.addendum); }},
         {"isBuiltIn", [](const NoteTemplate& t) { return QVariant(t.isBuiltIn); }}},
        [](const NoteTemplate& t) { return t.id; }, parent);
}

ValueListModel<MeetingEvent>* makeMeetingListModel(QObject* parent) {
    // joinURL follows the same pattern: an empty QUrl when absent, with hasJoinURL as the presence
    // flag.
    return new ValueListModel<MeetingEvent>(
        {{"id", [](const MeetingEvent& m) { return QVariant(m.id); }},
         {"title", [](const MeetingEvent& m) { return QVariant(m.title); }},
         {"start", [](const MeetingEvent& m) { return QVariant(m.start); }},
         {"end", [](const MeetingEvent& m) { return QVariant(m.end); }},
         {"attendees", [](const MeetingEvent& m) { return QVariant(m.attendees); }},
         {"joinURL", [](const MeetingEvent& m) { return QVariant(m.joinURL.value_or(QUrl())); }},
         {"hasJoinURL", [](const MeetingEvent& m) { return QVariant(m.joinURL.has_value()); }},
         {"calendarID", [](const MeetingEvent& m) { return QVariant(m.calendarID); }},
         {"calendarName", [](const MeetingEvent& m) { return QVariant(m.calendarName); }}},
        [](const MeetingEvent& m) { return m.id; }, parent);
}

} // namespace nolari
