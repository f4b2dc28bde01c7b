#pragma once

#include "core/Models/Note.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace nolari {

// The stored transcript segments of a call, one row each, in the store's order. A reload keeps
// the rows of segments that are still there in the same place and changes only what differs.
class TranscriptSegmentsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the call detail")

public:
    enum Role {
        SegmentIdRole = Qt::UserRole + 1, // upper-case identifier text
        SpeakerLabelRole,                 // "Io" or "Interlocutore"
        IsMeRole,
        TextRole, // exactly as stored
    };

    explicit TranscriptSegmentsModel(QObject* parent = nullptr);

    void setSegments(const QList<TranscriptSegment>& segments);
    const QList<TranscriptSegment>& segments() const { return m_segments; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<TranscriptSegment> m_segments;
};

} // namespace nolari
