#pragma once

#include "core/Text/Error.h"

#include <QObject>
#include <QtGlobal>

class QNetworkReply;

namespace nolari {

// Answers from services this system does not control are read into memory: each kind has a
// ceiling above any answer it can legitimately give.
inline constexpr qint64 kMaxMessagesAnswerBytes = 4 * 1024 * 1024;
inline constexpr qint64 kMaxHostedAnswerBytes = 16 * 1024 * 1024;

// An answer larger than its ceiling: the download was stopped and nothing of it is used.
class AnswerTooLargeError : public Error {
public:
    explicit AnswerTooLargeError(qint64 limitBytes) : m_limitBytes(limitBytes) {}

    qint64 limitBytes() const { return m_limitBytes; }

    std::optional<QString> description() const override;

    bool operator==(const AnswerTooLargeError&) const = default;

private:
    qint64 m_limitBytes;
};

// Watches one reply from the start and aborts it as soon as its announced length or the bytes
// received pass `limitBytes`. After the reply finished, check() raises AnswerTooLargeError when it
// was stopped for that. Lives on the reply's thread, no longer than the reply.
class AnswerSizeLimit : public QObject {
    Q_OBJECT
public:
    AnswerSizeLimit(QNetworkReply* reply, qint64 limitBytes);

    bool exceeded() const { return m_exceeded; }
    // Raises AnswerTooLargeError when the answer went over the ceiling.
    void check() const;

private:
    void inspect(qint64 bytes);

    QNetworkReply* m_reply;
    qint64 m_limitBytes;
    bool m_exceeded = false;
};

} // namespace nolari
