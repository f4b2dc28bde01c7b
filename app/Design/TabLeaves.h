#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace nolari {

// Tab in a multi-line text field moves the keyboard on, as in every other control, instead of
// typing a tab character: Tab (also with Ctrl) to the next control of the window, Shift+Tab to
// the one before. Set on the field: `TabLeaves.enabled: true`.
class TabLeaves : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("set on a text field: TabLeaves.enabled")
    QML_ATTACHED(nolari::TabLeaves)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit TabLeaves(QObject* parent = nullptr);

    static TabLeaves* qmlAttachedProperties(QObject* object);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Moves the keyboard from `item` to the next (`forward`) or the previous control of its
    // window's Tab chain; false when there is none.
    static bool moveOn(QQuickItem* item, bool forward);

signals:
    void enabledChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_enabled = false;
};

} // namespace nolari
