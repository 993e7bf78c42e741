#pragma once

// Dialog units to pixels, from a font's average character size, the way the
// dialog templates' positions and sizes are meant: a horizontal unit is a
// quarter of the average character width, a vertical unit an eighth of the
// character height.

#include <QFont>
#include <QRect>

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

}  // namespace shell
