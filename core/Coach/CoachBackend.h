#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace nolari {

// Suggests what the user could say next in a live call.
class CoachBackend {
public:
    virtual ~CoachBackend() = default;

    // `transcript` is the recent conversation as labelled lines. The tips in order, possibly none.
    // Raises the feature's error (CoachError), ProxyError or a request error.
    virtual QCoro::Task<QStringList> suggest(QString transcript, QString bullets, QStringList keyterms) = 0;
};

} // namespace nolari
