// Drawn icons.
#include "icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QSvgRenderer>
#include <cmath>
#include <functional>

#include "resource_texts.h"

// The picture resources live in a static library: referencing their initialiser keeps them.
static void InitPictures() {
    // Q_INIT_RESOURCE can't be used inside a namespace, so it is wrapped in a function at global
    // scope.
    Q_INIT_RESOURCE(varlo);
}

namespace varlo {
namespace {

void EnsurePictures() {
    // A function-local static is initialised only once, so the resources are registered on the
    // first call only.
    static const bool done = (InitPictures(), true);
    (void)done;
}

// Draws into a 16-unit square at 16 and 32 pixels.
QIcon Drawn(const std::function<void(QPainter&)>& draw) {
    // Each size is drawn separately and added to one icon, so Qt can choose 16 or 32 pixels.
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Scales the 16-unit drawing to the pixmap: at 32 pixels each unit becomes 2 pixels.
        p.scale(size / 16.0, size / 16.0);
        draw(p);
        // Painting is ended before the pixmap is added to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// A rounded badge with a short text: mode and bit-rate buttons.
QIcon Badge(const QString& text, QColor fill) {
    return Drawn([text, fill](QPainter& p) {
        // The outline is a darker shade of the fill.
        p.setPen(QPen(fill.darker(160), 0.8));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 2.5, 2.5);
        QFont f = QApplication::font();
        f.setBold(true);
        // Texts longer than two characters, such as "512" or "1k2", get a 6-pixel font so they
        // fit; shorter texts get 8.
        f.setPixelSize(text.size() > 2 ? 6 : 8);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 2.5, 16, 11), Qt::AlignCenter, text);
    });
}

QIcon Standard(QStyle::StandardPixmap which) {
    // Takes the icon from the current application style.
    return QApplication::style()->standardIcon(which);
}

}  // namespace

QIcon ProgramIcon() {
    // The resources must be registered before anything under ":/" is loaded.
    EnsurePictures();
    // Loaded once on the first call; later calls return the same icon.
    static const QIcon icon(QStringLiteral(":/varlo/varlo.svg"));
    return icon;
}

QPixmap LogoPixmap(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    EnsurePictures();
    // The renderer fills the whole pixmap, whatever `size` is.
    QSvgRenderer renderer(QStringLiteral(":/varlo/varlo.svg"));
    QPainter p(&pm);
    renderer.render(&p);
    return pm;
}

// Ids that have no picture fall through to the default and get a null icon.
QIcon CommandIcon(int id) {
    switch (id) {
        case res::kCmdFileNew:
            return Standard(QStyle::SP_FileIcon);
        case res::kCmdFileOpen:
            return Standard(QStyle::SP_DirOpenIcon);
        case res::kCmdFileSave:
            return Standard(QStyle::SP_DialogSaveButton);
        case res::kCmdModeAuto:
            return Badge(QStringLiteral("A?"), QColor(0x60, 0x60, 0x60));
        case res::kCmdModeTelmi:
            return Badge(QStringLiteral("Te"), QColor(0x2e, 0x7d, 0x32));
        case res::kCmdModeQuix:
            return Badge(QStringLiteral("Q"), QColor(0x15, 0x65, 0xc0));
        case res::kCmdModeTmobil:
            return Badge(QStringLiteral("TM"), QColor(0xc6, 0x28, 0x28));
        case res::kCmdRateAuto:
            return Badge(QStringLiteral("Au"), QColor(0x5d, 0x40, 0x37));
        case res::kCmdRate512:
            return Badge(QStringLiteral("512"), QColor(0x6a, 0x1b, 0x9a));
        case res::kCmdRate1200:
            return Badge(QStringLiteral("1k2"), QColor(0x6a, 0x1b, 0x9a));
        case res::kCmdRate2400:
            return Badge(QStringLiteral("2k4"), QColor(0x6a, 0x1b, 0x9a));
        case res::kCmdGeneralProperties:
            // Three track lines at y 4, 8 and 12, each with a square knob at a different x.
            return Drawn([](QPainter& p) {  // three sliders
                p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.2));
                for (int i = 0; i < 3; ++i)
                    p.drawLine(QPointF(2, 4 + 4 * i), QPointF(14, 4 + 4 * i));
                p.setBrush(QColor(0xf2, 0x9a, 0x2e));
                p.setPen(QPen(QColor(0x33, 0x33, 0x33), 0.8));
                p.drawRect(QRectF(4, 2.5, 3, 3));
                p.drawRect(QRectF(10, 6.5, 3, 3));
                p.drawRect(QRectF(6, 10.5, 3, 3));
            });
        case res::kCmdTransmit:
            return Drawn([](QPainter& p) {  // mast with waves
                p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.4));
                p.drawLine(QPointF(8, 6), QPointF(8, 15));
                p.drawLine(QPointF(5, 15), QPointF(11, 15));
                p.setPen(QPen(QColor(0xd3, 0x2f, 0x2f), 1.2));
                p.setBrush(Qt::NoBrush);
                // Arc angles are in sixteenths of a degree: the inner wave starts at 30 degrees
                // and spans 120, and the outer starts at 35 and spans 110, both above the mast's
                // top.
                p.drawArc(QRectF(4.5, 2.5, 7, 7), 30 * 16, 120 * 16);
                p.drawArc(QRectF(1.5, 0.5, 13, 11), 35 * 16, 110 * 16);
                p.setBrush(QColor(0xd3, 0x2f, 0x2f));
                p.drawEllipse(QPointF(8, 6), 1.3, 1.3);
            });
        case res::kCmdDcd:
            return Drawn([](QPainter& p) {  // a green lamp
                // The gradient's centre lies up and to the left of the lamp's centre, which gives
                // the lamp a highlight.
                QRadialGradient g(QPointF(6.5, 6.5), 7);
                g.setColorAt(0, QColor(0xb9, 0xf6, 0xca));
                g.setColorAt(1, QColor(0x00, 0x96, 0x3a));
                p.setBrush(g);
                p.setPen(QPen(QColor(0x1b, 0x5e, 0x20), 0.8));
                p.drawEllipse(QRectF(2, 2, 12, 12));
            });
        case res::kCmdStop:
            return Drawn([](QPainter& p) {  // a red octagon
                QPolygonF octagon;
                for (int i = 0; i < 8; ++i) {
                    // The first corner is at 22.5 degrees, so the octagon has flat edges at top
                    // and bottom; its corners lie on radius 7 around (8, 8).
                    const double a = (22.5 + 45 * i) * 3.14159265 / 180;
                    octagon << QPointF(8 + 7 * std::cos(a), 8 + 7 * std::sin(a));
                }
                p.setBrush(QColor(0xc6, 0x28, 0x28));
                p.setPen(QPen(QColor(0x7f, 0x00, 0x00), 0.8));
                p.drawPolygon(octagon);
                p.setPen(QPen(Qt::white, 1.6));
                p.drawLine(QPointF(5, 8), QPointF(11, 8));
            });
        case res::kCmdCopy:
            return Drawn([](QPainter& p) {
                p.setPen(QPen(QColor(0x33, 0x33, 0x33), 0.9));
                p.setBrush(Qt::white);
                p.drawRect(QRectF(1.5, 1.5, 8, 10));
                p.drawRect(QRectF(6.5, 4.5, 8, 10));
                for (int i = 0; i < 3; ++i)
                    p.drawLine(QPointF(8, 7.5 + 2 * i), QPointF(13, 7.5 + 2 * i));
            });
        case res::kCmdPrint:
            return Drawn([](QPainter& p) {
                p.setPen(QPen(QColor(0x33, 0x33, 0x33), 0.9));
                p.setBrush(Qt::white);
                p.drawRect(QRectF(4.5, 1.5, 7, 5));
                p.setBrush(QColor(0x90, 0xa4, 0xae));
                p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
                p.setBrush(Qt::white);
                p.drawRect(QRectF(4.5, 10.5, 7, 4));
            });
        case res::kCmdAbout:
            return Drawn([](QPainter& p) {
                p.setBrush(QColor(0x15, 0x65, 0xc0));
                p.setPen(Qt::NoPen);
                p.drawEllipse(QRectF(1, 1, 14, 14));
                QFont f = QApplication::font();
                f.setBold(true);
                f.setPixelSize(11);
                p.setFont(f);
                p.setPen(Qt::white);
                p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("i"));
            });
        case res::kCmdLevelLeft:
        // Both sides share one drawing; only the letter differs.
        case res::kCmdLevelRight: {
            const QString side =
                id == res::kCmdLevelLeft ? QStringLiteral("L") : QStringLiteral("R");
            return Drawn([side](QPainter& p) {  // a lamp marked with its channel
                p.setBrush(QColor(0xf2, 0x9a, 0x2e));
                p.setPen(QPen(QColor(0x80, 0x4a, 0x00), 0.8));
                p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
                QFont f = QApplication::font();
                f.setBold(true);
                f.setPixelSize(9);
                p.setFont(f);
                p.setPen(Qt::black);
                p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, side);
            });
        }
        // A null icon, which CommandIcon's callers are told to expect for commands without a
        // picture.
        default:
            return {};
    }
}

// The badges match the mode commands' texts and colours; any value outside 0 to 3, including 4,
// gets the orange TX badge.
QIcon ModeIcon(int mode) {
    switch (mode) {
        case 0:
            return Badge(QStringLiteral("Q"), QColor(0x15, 0x65, 0xc0));
        case 1:
            return Badge(QStringLiteral("TM"), QColor(0xc6, 0x28, 0x28));
        case 2:
            return Badge(QStringLiteral("Te"), QColor(0x2e, 0x7d, 0x32));
        case 3:
            return Badge(QStringLiteral("?"), QColor(0x60, 0x60, 0x60));
        default:
            return Badge(QStringLiteral("TX"), QColor(0xef, 0x6c, 0x00));
    }
}

}  // namespace varlo
