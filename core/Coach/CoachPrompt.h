#pragma once

#include <QString>
#include <QStringList>

namespace nolari::CoachPrompt {

QString system();

// The recent conversation, the rough notes and the key terms, each with its placeholder when
// empty, and the closing request. The conversation is used as given (it is already short).
QString user(const QString& transcript, const QString& bullets, const QStringList& keyterms);

} // namespace nolari::CoachPrompt
