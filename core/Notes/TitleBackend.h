#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace nolari {

// Gives a very short title for a call from its notes and transcript; the title may be empty.
class TitleBackend {
public:
    virtual ~TitleBackend() = default;

    // Raises the feature's error (TitleError), ProxyError or a request error.
    virtual QCoro::Task<QString> title(QString notes, QString transcript) = 0;
};

} // namespace nolari
