#include "Design/Mnemonics.h"

#include <QtGui/qtguiglobal.h>

// Documented with QKeySequence; exported by QtGui but declared only for its documentation.
Q_GUI_EXPORT void qt_set_sequence_auto_mnemonic(bool b);

namespace nolari {

void disableMnemonics() {
    qt_set_sequence_auto_mnemonic(false);
}

QString plainMenuText(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace nolari
