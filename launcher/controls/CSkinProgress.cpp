/*
 * Keeps its own low, high and position and mirrors them into the QProgressBar base, so the
 * standard bar stays correct when no picture is set. paintEvent either hands over to the base or
 * tiles the picture over the filled part, whose width comes from ProgressPercent and
 * ProgressFillWidth.
 */
#include "launcher/controls/CSkinProgress.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "launcher/core/ProgressFill.h"

namespace launcher {

CSkinProgress::CSkinProgress(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    QProgressBar::setRange(low_, high_);
    QProgressBar::setValue(position_);
}

void CSkinProgress::SetBitmap(const QPixmap& bar, bool repaint) {
    bar_ = bar;
    if (repaint)
        update();
}

void CSkinProgress::SetRange(int low, int high) {
    low_ = low;
    high_ = high;
    // A reversed range is allowed. With low 100 and high 0, the position is clamped into 0..100
    // and the base gets the bounds in order.
    position_ = std::clamp(position_, std::min(low_, high_), std::max(low_, high_));
    QProgressBar::setRange(std::min(low_, high_), std::max(low_, high_));
    QProgressBar::setValue(position_);
    update();
}

void CSkinProgress::SetPos(int position) {
    position_ = std::clamp(position, std::min(low_, high_), std::max(low_, high_));
    // The standard bar repaints on its own; the picture bar asks for it here.
    QProgressBar::setValue(position_);
    update();
}

int CSkinProgress::Percent() const {
    return ProgressPercent(low_, high_, position_);
}

int CSkinProgress::FillWidth(int innerWidth, int percent) {
    return ProgressFillWidth(innerWidth, percent);
}

void CSkinProgress::paintEvent(QPaintEvent* event) {
    if (bar_.isNull()) {
        QProgressBar::paintEvent(event);
        return;
    }
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int width = FillWidth(inner.width(), Percent());
    // At zero percent, or on a bar two pixels high or less, nothing at all is painted, so whatever
    // lies beneath shows.
    if (width <= 0 || inner.height() <= 0)
        return;
    QPainter painter(this);
    // Tiles start at the fill's corner; the last ones are cut in both
    // directions.
    painter.drawTiledPixmap(QRect(inner.topLeft(), QSize(width, inner.height())), bar_);
}

}  // namespace launcher
