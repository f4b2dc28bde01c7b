#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace nolari::detail {

// Names reachable from QML (DetailUi.Notes, DetailUi.Regenerate, ...) for the tab, the header's
// actions, the tints and the button kinds of the detail.
namespace DetailUi {
Q_NAMESPACE
QML_ELEMENT

enum class Tab { Notes, Transcript, Chat };
Q_ENUM_NS(Tab)

enum class Action { CopyNotes, Export, Share, Email, Edit, Regenerate, CancelEdit, Save, CopyTranscript };
Q_ENUM_NS(Action)

// Colour of an icon: the palette's ink, success green or accent.
enum class Tint { Ink, Success, Accent };
Q_ENUM_NS(Tint)

// A round icon button, or a text button in the secondary or primary style.
enum class Kind { Icon, Secondary, Primary };
Q_ENUM_NS(Kind)
} // namespace DetailUi

using Tab = DetailUi::Tab;
using Action = DetailUi::Action;
using Tint = DetailUi::Tint;
using Kind = DetailUi::Kind;

// What the header's buttons depend on.
struct HeaderState {
    Tab tab = Tab::Notes;
    bool editing = false;
    bool callLoaded = false;
    bool noteTextEmpty = true;
    bool segmentsEmpty = true;
    bool copied = false;
    bool regenerating = false;
    bool generatingEmail = false;
};

// One button of the header as it must be drawn.
struct HeaderAction {
    Action action = Action::CopyNotes;
    Kind kind = Kind::Icon;
    bool visible = false;
    bool enabled = false;
    bool spinner = false; // a small spinner stands in the button's place
    QString symbol;       // icon buttons
    Tint tint = Tint::Ink;
    QString text; // help text of an icon button (tooltip and accessible name), caption of a text button

    bool operator==(const HeaderAction&) const = default;
};

// Every button the header can show, always in this order: CopyNotes, Export, Share, Email,
// Edit, Regenerate, CancelEdit, Save, CopyTranscript. Only the visible ones are drawn.
//
// Editing, regeneration and e-mail are not offered while no call is loaded, so an empty editor
// can never replace notes that could not be read.
QList<HeaderAction> headerActions(const HeaderState& state);

} // namespace nolari::detail
