#pragma once

// Dialog units to pixels, from a font's average character size, the way the
// dialog templates' positions and sizes are meant: a horizontal unit is a
// quarter of the average character width, a vertical unit an eighth of the
// character height.

#include <QFont>
#include <QRect>
#include <QString>

#include "controls/common/dlu.h"

namespace shell {

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

private:
    int baseX_;
    int baseY_;
};

// A control of a dialog template: its id (-1 for a static text without one)
// and its rectangle in dialog units.
struct TemplatePlace {
    int id;
    int x, y, width, height;
};

// Children of a template carry their template id as object name: "id1000".
inline QString IdName(int id) { return controls::TemplateChildName(id); }

// Names the widget by its template id and gives it its rectangle in pixels.
template <class W>
W* Placed(W* widget, const CDialogUnits& units, const TemplatePlace& p) {
    if (p.id >= 0) widget->setObjectName(IdName(p.id));
    widget->setGeometry(units.Rect(p.x, p.y, p.width, p.height));
    return widget;
}

}  // namespace shell
