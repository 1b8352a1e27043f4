/*
 * Paints the job grid's row-state icons and the drop hint picture with QPainter on transparent
 * pixmaps. Each state icon is squareOf's filled square with a darker border and a white sign
 * painted over it. The constructor draws one per index 0 to kCount-1 by casting the index to
 * JobRowState, so the images follow the enum's order, and draws the making image once; image() and
 * makingImage() hand out those stored pixmaps.
 */
#include "app/StateImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace kadrello {

namespace {

QPixmap squareOf(const QColor &fill) {
    const int s = StateImageList::kSize;
    QPixmap pixmap(s, s);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own block so it has ended before the pixmap is returned and the
        // caller opens a new painter on it.
        QPainter p(&pixmap);
        p.setPen(fill.darker(140));
        p.setBrush(fill);
        // With a one-pixel pen a rectangle of width s-1 covers s pixels, so the border, 0 to 15
        // for 16 px, stays inside the pixmap.
        p.drawRect(0, 0, s - 1, s - 1);
    }
    return pixmap;
}

QPixmap drawMakingImage() {
    QPixmap pixmap = squareOf(StateImageList::makingColor());
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF{{5.0, 3.5}, {12.5, 8.0}, {5.0, 12.5}});
    return pixmap;
}

QPixmap drawStateImage(JobRowState state) {
    QPixmap pixmap = squareOf(StateImageList::fillColor(state));
    QPainter p(&pixmap);
    // Without antialiasing the bars land on whole pixels; only the check mark turns it back on.
    p.setRenderHint(QPainter::Antialiasing, false);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    switch (state) {
    case JobRowState::Waiting:  // pause sign: two bars
        // Bars over x 4-6 and 9-11 leave a 4 px margin on each side of the 16 px square.
        p.drawRect(4, 4, 3, 8);
        p.drawRect(9, 4, 3, 8);
        break;
    case JobRowState::Failed:  // exclamation mark: a bar and a dot
        p.drawRect(7, 3, 2, 7);
        p.drawRect(7, 11, 2, 2);
        break;
    case JobRowState::Done: {  // check mark
        p.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{{3.5, 8.0}, {6.5, 11.0}, {12.5, 4.5}});
        break;
    }
    }
    return pixmap;
}

}  // namespace

StateImageList::StateImageList(QObject *parent) : QObject(parent) {
    setObjectName(QStringLiteral("il1"));
    for (int i = 0; i < kCount; ++i) m_images[i] = drawStateImage(static_cast<JobRowState>(i));
    m_making = drawMakingImage();
}

QPixmap StateImageList::image(int index) const {
    if (index < 0 || index >= kCount) return {};
    return m_images[index];
}

QColor StateImageList::fillColor(JobRowState state) {
    switch (state) {
    case JobRowState::Waiting: return QColor(0x2E, 0x9E, 0x3E);
    case JobRowState::Failed: return QColor(0xD2, 0x36, 0x2B);
    case JobRowState::Done: return QColor(0x2F, 0x6C, 0xD0);
    }
    return Qt::gray;
}

QColor StateImageList::makingColor() { return QColor(0xE8, 0x8E, 0x10); }

QPixmap drawDropHint() {
    QPixmap pixmap(168, 81);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);

    // A folder on the left.
    QPainterPath folder;
    folder.moveTo(8, 22);
    folder.lineTo(30, 22);
    folder.lineTo(36, 28);
    folder.lineTo(68, 28);
    folder.lineTo(68, 70);
    folder.lineTo(8, 70);
    folder.closeSubpath();
    p.setPen(QPen(QColor(0xB0, 0x82, 0x1C), 1.5));
    p.setBrush(QColor(0xF2, 0xC1, 0x4E));
    p.drawPath(folder);
    p.setBrush(QColor(0xF8, 0xD7, 0x7A));
    p.drawRect(QRectF(8, 34, 60, 36));

    // A film strip on the right, tilted as if being dragged.
    p.save();
    p.translate(118, 38);
    p.rotate(-12);
    const QRectF strip(-34, -22, 68, 44);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.5));
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.drawRoundedRect(strip, 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = 0; i < 6; ++i) {
        // Six holes 10.5 apart from 5 inside the strip's left edge at -34: the first starts at
        // -29, the last at 23.5 and ends at 28.5, short of the right edge at 34.
        const qreal x = strip.left() + 5 + i * 10.5;
        p.drawRect(QRectF(x, strip.top() + 3, 5, 4));
        p.drawRect(QRectF(x, strip.bottom() - 7, 5, 4));
    }
    p.setBrush(QColor(0x7F, 0xB6, 0xE8));
    p.drawRect(QRectF(-28, -12, 26, 24));
    p.drawRect(QRectF(2, -12, 26, 24));
    p.restore();

    // An arrow from the strip down into the folder.
    p.setPen(QPen(QColor(0x3B, 0x78, 0xC2), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath arrow;
    arrow.moveTo(96, 66);
    arrow.quadTo(84, 74, 74, 58);
    p.drawPath(arrow);
    p.setBrush(QColor(0x3B, 0x78, 0xC2));
    // The arrowhead sits at the curve's end near (74, 58), pointing into the folder.
    p.drawPolygon(QPolygonF{{70, 52}, {80, 56}, {72, 62}});
    return pixmap;
}

}  // namespace kadrello
