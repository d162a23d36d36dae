/*
 * Drives the scrolling agreement notice as a set of child widgets of the main window. The scroll
 * bar holds the only scroll position. The wheel and ScrollTo both set the bar's value, and the
 * bar's valueChanged signal moves the picture and repaints the panel area. Layout must come after
 * construction to place, fill and show the parts, which stay hidden until then.
 */
#include "launcher/window/CAgreementPanel.h"

#include <QCheckBox>
#include <QFont>
#include <QScrollBar>
#include <QWidget>

#include "launcher/controls/CScrollImage.h"
#include "launcher/controls/CTransparentStatic.h"
#include "launcher/dialogs/BuiltinResources.h"
#include "launcher/window/QtLayout.h"

namespace launcher {
namespace {

// The angle delta of one standard wheel notch.
constexpr int kWheelNotch = 120;
// What the window repaints after every scroll move.
constexpr QRect kPanelRect = layout::ToQRect(layout::kAgreementPanel);
constexpr char kConsentText[] = "위의 개인정보 수집 및 이용에 동의합니다.";

}  // namespace

CAgreementPanel::CAgreementPanel(QWidget& window) : window_(window) {
    picture_ = new CScrollImage(&window);
    check_ = new QCheckBox(&window);
    text_ = new CTransparentStatic(QString::fromUtf8(kConsentText), &window);
    bar_ = new QScrollBar(Qt::Vertical, &window);
    for (QWidget* part : {static_cast<QWidget*>(picture_), static_cast<QWidget*>(check_),
                          static_cast<QWidget*>(text_), static_cast<QWidget*>(bar_)})
        part->hide();

    // Scrolling is clamped to this range by the bar itself, so an out-of-range offset from Wheel
    // or ScrollTo ends at 0 or the maximum.
    bar_->setRange(0, layout::kAgreementMaxOffset);
    bar_->setSingleStep(layout::kAgreementLineStep);
    bar_->setPageStep(layout::kAgreementPageStep);
    // The bar's value is the one source of the offset: every change, from a drag, a click, a wheel
    // turn or ScrollTo, passes through here to the picture and repaints only the panel.
    QObject::connect(bar_, &QScrollBar::valueChanged, picture_, [this](int offset) {
        picture_->SetVerticalOffset(offset);
        window_.update(kPanelRect);
    });
}

void CAgreementPanel::Layout(const QFont& textFont) {
    EnsureBuiltinResources();
    picture_->setGeometry(kPanelRect);
    picture_->SetBitmap(QString::fromLatin1(kAgreementPicture));
    picture_->show();
    // The bar sits just right of the panel, with the same top and height.
    bar_->setGeometry(kPanelRect.right() + 1, kPanelRect.top(), layout::kScrollBarWidth,
                      kPanelRect.height());
    bar_->show();

    check_->move(layout::ToQPoint(layout::kAgreementCheck));
    check_->adjustSize();
    // Checked by default, so consent reads as given unless the check box is cleared.
    check_->setChecked(true);
    check_->show();
    text_->setFont(textFont);
    text_->SetColors(Qt::black);
    text_->move(layout::ToQPoint(layout::kAgreementText));
    text_->adjustSize();
    text_->show();
}

// Whole notches are taken out and the rest is kept. For example, deltas of 40, 40 and 40 give no
// scroll until the third, which makes 120, one notch, remainder 0. A delta of −130 gives −1 notch,
// because division truncates toward zero, and keeps −10.
void CAgreementPanel::Wheel(int angleDelta) {
    wheelRemainder_ += angleDelta;
    const int notches = wheelRemainder_ / kWheelNotch;
    wheelRemainder_ -= notches * kWheelNotch;
    if (notches != 0)
        ScrollTo(Offset() -
                 notches * layout::kAgreementWheelStep);  // turned away from the user: up
}

void CAgreementPanel::ScrollTo(int offset) {
    // The bar clamps into its range and tells the picture.
    bar_->setValue(offset);
}

int CAgreementPanel::Offset() const {
    return bar_->value();
}

}  // namespace launcher
