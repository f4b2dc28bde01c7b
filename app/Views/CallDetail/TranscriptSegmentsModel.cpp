/*
 * Exposes a call's transcript segments to QML as a list model. setSegments compares the new list
 * with the held one by the common prefix of identifiers. It emits remove, change and insert
 * notifications, so views keep the delegates of the unchanged leading rows.
 */
#include "Views/CallDetail/TranscriptSegmentsModel.h"

#include "core/Models/Speaker.h"
#include "core/Text/Uuid.h"

namespace nolari {

TranscriptSegmentsModel::TranscriptSegmentsModel(QObject* parent) : QAbstractListModel(parent) {}

void TranscriptSegmentsModel::setSegments(const QList<TranscriptSegment>& segments) {
    // The leading run of rows with the same identifiers stays; each of them changes only when
    // its content differs. The rest is replaced.
    qsizetype same = 0;
    // Example: old identifiers A B C and new A B D E give same = 2. C is removed, rows 0 and 1 are
    // compared, and D and E are inserted at row 2.
    while (same < segments.size() && same < m_segments.size() && segments[same].id == m_segments[same].id)
        ++same;
    if (same < m_segments.size()) {
        // Everything past the prefix is removed before the insert. A segment whose identifier
        // moved position therefore comes back as a new row.
        beginRemoveRows({}, int(same), int(m_segments.size() - 1));
        m_segments.resize(same);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < same; ++i) {
        // Rows whose content is equal emit nothing.
        if (m_segments[i] == segments[i])
            continue;
        m_segments[i] = segments[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
    if (same < segments.size()) {
        beginInsertRows({}, int(same), int(segments.size() - 1));
        m_segments.append(segments.mid(same));
        endInsertRows();
    }
}

int TranscriptSegmentsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invalid root has rows.
    return parent.isValid() ? 0 : int(m_segments.size());
}

QVariant TranscriptSegmentsModel::data(const QModelIndex& index, int role) const {
    // Out-of-range indexes and child indexes give an empty variant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TranscriptSegment& segment = m_segments[index.row()];
    switch (role) {
    case SegmentIdRole:
        return uuidText(segment.id);
    case SpeakerLabelRole:
        return displayName(segment.speaker);
    case IsMeRole:
        return segment.speaker == Speaker::me;
    case TextRole:
    // DisplayRole answers with the same text as TextRole.
    case Qt::DisplayRole:
        return segment.text;
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptSegmentsModel::roleNames() const {
    return {{SegmentIdRole, "segmentId"},
            {SpeakerLabelRole, "speakerLabel"},
            {IsMeRole, "isMe"},
            {TextRole, "text"}};
}

} // namespace nolari
