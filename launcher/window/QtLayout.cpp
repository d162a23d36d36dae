/*
 * Builds a QFont from a FontSpec: the spec's face first with NanumGothic as the fallback family,
 * at the spec's pixel size and weight, sans-serif and variable pitch.
 */
#include "launcher/window/QtLayout.h"

#include <QString>

namespace launcher::layout {

QFont ToQFont(const FontSpec& spec) {
    QFont font;
    font.setFamilies({QString::fromUtf8(spec.face), QStringLiteral("NanumGothic")});
    font.setPixelSize(spec.pixels);
    font.setWeight(static_cast<QFont::Weight>(spec.weight));
    font.setStyleHint(QFont::SansSerif);
    font.setFixedPitch(false);
    return font;
}

}  // namespace launcher::layout
