// quorell-app-icon: draws the program's icon for the desktop's icon theme.
//
//   quorell-app-icon OUTPUT_FOLDER SIZE...
//
// Writes OUTPUT_FOLDER/<n>x<n>/apps/corvalaquorell.png for each size and
// OUTPUT_FOLDER/scalable/apps/corvalaquorell.svg, all from one drawing: the lamp
// above the bus line on the blue tile of the window icon (icons/app.png).

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The file name of the PNGs and the SVG alike. An icon theme finds an icon by its file name
// without the extension, so a desktop entry has to use this same name.
constexpr const char* kIconName = "corvalaquorell";
// Draw divides by this to get its scale. The SVG text has its 64s written out, so a change here
// must be made there too.
constexpr double kUnits = 64.0;  // the drawing's own size
constexpr int kMaxSize = 1024;

// The drawing, in units of a 64 x 64 tile.
struct Shape {
    QRectF tile{2, 2, 60, 60};
    double tileRadius = 10;
    QColor tileTop{30, 94, 166};
    QColor tileBottom{19, 59, 112};
    QPointF lampCentre{32, 25};
    double lampRadius = 13;
    QColor lamp{255, 213, 79};
    // The parts are centred on x = 32 and fit together: the lamp ends at y = 25 + 13 = 38, where
    // the socket begins.
    QRectF socket{26, 38, 12, 6};
    QColor socketColour{224, 224, 224};
    QRectF bus{8, 50.5, 48, 3};
    QColor busColour{255, 255, 255};
};

QImage Draw(int size) {
    const Shape s;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are drawing units, for the gradient's end points as well. At size
    // 16 the scale is 0.25 and the 60 unit tile becomes 15 pixels wide.
    painter.scale(size / kUnits, size / kUnits);
    painter.setPen(Qt::NoPen);
    QLinearGradient ground(s.tile.topLeft(), s.tile.bottomLeft());
    ground.setColorAt(0, s.tileTop);
    ground.setColorAt(1, s.tileBottom);
    painter.setBrush(ground);
    painter.drawRoundedRect(s.tile, s.tileRadius, s.tileRadius);
    painter.setBrush(s.lamp);
    painter.drawEllipse(s.lampCentre, s.lampRadius, s.lampRadius);
    painter.setBrush(s.socketColour);
    painter.drawRect(s.socket);
    painter.setBrush(s.busColour);
    painter.drawRect(s.bus);
    // Ends the painting while the image is still here; otherwise the painter would be active on it
    // when it is returned.
    painter.end();
    return image;
}

// Gives the #rrggbb form that SVG takes: 30, 94, 166 becomes #1e5ea6.
std::string Hex(const QColor& c) { return c.name(QColor::HexRgb).toStdString(); }

std::string Svg() {
    const Shape s;
    char text[2048];
    // The arguments must follow the order of the placeholders. %g writes 50.5 with a point because
    // main leaves the C locale in force. Text beyond the buffer would be cut off without an error,
    // so added shapes must still fit.
    std::snprintf(
        text, sizeof text,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
        "  <defs>\n"
        "    <linearGradient id=\"ground\" x1=\"0\" y1=\"%g\" x2=\"0\" y2=\"%g\" "
        "gradientUnits=\"userSpaceOnUse\">\n"
        "      <stop offset=\"0\" stop-color=\"%s\"/>\n"
        "      <stop offset=\"1\" stop-color=\"%s\"/>\n"
        "    </linearGradient>\n"
        "  </defs>\n"
        "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\" fill=\"url(#ground)\"/>\n"
        "  <circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"%s\"/>\n"
        "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"%s\"/>\n"
        "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"%s\"/>\n"
        "</svg>\n",
        s.tile.top(), s.tile.bottom(), Hex(s.tileTop).c_str(), Hex(s.tileBottom).c_str(), s.tile.x(),
        s.tile.y(), s.tile.width(), s.tile.height(), s.tileRadius, s.lampCentre.x(), s.lampCentre.y(),
        s.lampRadius, Hex(s.lamp).c_str(), s.socket.x(), s.socket.y(), s.socket.width(), s.socket.height(),
        Hex(s.socketColour).c_str(), s.bus.x(), s.bus.y(), s.bus.width(), s.bus.height(),
        Hex(s.busColour).c_str());
    return text;
}

}  // namespace

// Returns 2 for bad arguments and 1 for a failed write. Sizes are checked one by one in the loop,
// so those ahead of a bad one have already been written.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        // No digits leaves end at the start, and trailing text as in 48px leaves it before the
        // terminator. A number too large for long is clamped by strtol and then fails the upper
        // limit.
        if (end == argv[i] || *end != '\0' || size < 1 || size > kMaxSize) {
            std::fprintf(stderr, "%s: not an icon size: %s\n", argv[0], argv[i]);
            return 2;
        }
        const std::string folderName = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = out / folderName / "apps";
        std::filesystem::create_directories(folder, ec);
        const std::filesystem::path file = folder / (std::string(kIconName) + ".png");
        // ec is tested first, so nothing is drawn for a folder that could not be made.
        if (ec || !Draw(static_cast<int>(size)).save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "%s: could not write %s\n", argv[0], file.c_str());
            return 1;
        }
    }
    const std::filesystem::path folder = out / "scalable" / "apps";
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = folder / (std::string(kIconName) + ".svg");
    std::ofstream svg(file, std::ios::binary | std::ios::trunc);
    svg << Svg();
    // A stream that did not open is already in a failed state, and flush brings out errors that
    // buffering would hide, so this one test covers opening and writing.
    if (ec || !svg.flush()) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], file.c_str());
        return 1;
    }
    return 0;
}
