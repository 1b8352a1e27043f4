#pragma once
// The pictures of the job window that we draw ourselves: the three row-state
// images of the job grid and the drop hint picture (object names `il1` and
// `img1`).

#include <QObject>
#include <QPixmap>

#include <array>

#include "jobs/JobLogic.h"

namespace kadrello {

// The row-state images (object name `il1`): index 0 green square with a
// pause sign (Waiting), 1 red square with an exclamation mark (Failed), 2 blue
// square with a check mark (Done); each 16 by 16.
class StateImageList : public QObject {
    Q_OBJECT

public:
    static constexpr int kSize = 16;
    static constexpr int kCount = 3;

    explicit StateImageList(QObject *parent = nullptr);

    // The image of `index` (0..2); a null pixmap for any other index.
    QPixmap image(int index) const;
    QPixmap image(JobRowState state) const { return image(static_cast<int>(state)); }
    int count() const { return kCount; }
    // The image of the row whose sheet is being made: an amber square with a
    // play sign. Not a stored state; the row keeps its own meanwhile.
    QPixmap makingImage() const { return m_making; }

    // The square's colour of each image.
    static QColor fillColor(JobRowState state);
    static QColor makingColor();

private:
    std::array<QPixmap, kCount> m_images;
    QPixmap m_making;
};

// The drop hint: a folder and a film strip being dragged, 168 by 81.
QPixmap drawDropHint();

}  // namespace kadrello
