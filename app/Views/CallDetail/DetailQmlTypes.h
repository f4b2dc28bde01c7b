#pragma once

// QML access to types the detail screens read but do not define: list models published as
// QAbstractListModel (a view model's segments, a chat's turns) and the chat itself.

#include "core/Chat/CallChat.h"

#include <QAbstractListModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace nolari::qml {

struct AbstractListModelForeign {
    Q_GADGET
    QML_FOREIGN(QAbstractListModel)
    QML_ANONYMOUS
};

struct CallChatForeign {
    Q_GADGET
    QML_FOREIGN(nolari::CallChat)
    QML_NAMED_ELEMENT(CallChat)
    QML_UNCREATABLE("made by the call detail")
};

} // namespace nolari::qml
