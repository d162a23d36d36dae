/*
 * The main window carries out the view the download controller drives. CreateParts builds the
 * labels, buttons, progress bar and tooltip, and ApplySkin later restyles and shows them. Part,
 * Label and Button map each Control to its widget. Messages posted from any thread are wrapped as
 * PostedMessageEvent objects, which Qt delivers on this window's thread to event, which passes
 * them to the controller one at a time. Run initialises, spins a local event loop until End quits
 * it, then shuts the controller down. Once ended_ is set, posted messages, Escape and close
 * requests no longer reach the controller.
 */
#include "launcher/window/CTVXDownloaderDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>

#include "launcher/app/WindowActivation.h"
#include "launcher/controls/CSkinButton.h"
#include "launcher/controls/CSkinProgress.h"
#include "launcher/controls/CSkinToolTip.h"
#include "launcher/controls/CTransparentStatic.h"
#include "launcher/dialogs/CNowLoading.h"
#include "launcher/dialogs/CResumeDlg.h"
#include "launcher/window/QtLayout.h"

namespace launcher {
namespace {

// The quit request travels with the other posted messages, so it takes
// effect only after the handler that asked for it has returned.
constexpr uint32_t kQuitMessage = 0x0012;

// Carries one posted message triple through Qt's event queue.
class PostedMessageEvent final : public QEvent {
  public:
    // The event type is registered once, on first use, so every event and the check in event share
    // one value.
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    explicit PostedMessageEvent(const platform::PostedMessage& posted)
        : QEvent(Kind()), message(posted) {}

    const platform::PostedMessage message;
};

// A JPEG cannot keep a colour exact: the transparent magenta of a button
// picture comes back a few steps off, worst along the button's edge. Pixels
// this close to magenta are taken as magenta again, so that they let the
// background show instead of drawing a pink fringe.
QImage WithExactKey(const QImage& picture) {
    // Converting to RGB32 gives rows of QRgb that can be edited in place; the caller's image is
    // left as it was.
    QImage image = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            // With a tolerance t, a pixel counts as magenta when red and blue are both at least
            // 255−t and green is at most t.
            if (qRed(p) >= 255 - layout::kKeyTolerance && qGreen(p) <= layout::kKeyTolerance &&
                qBlue(p) >= 255 - layout::kKeyTolerance)
                row[x] = CSkinButton::kMagenta;
        }
    }
    return image;
}

QString FromNarrow(std::string_view text) {
    // The size is passed explicitly, so the view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MessageAnswer CTVXDownloaderDlg::WindowBoxes::Show(std::string_view caption, std::string_view text,
                                                   MessageButtons buttons) {
    // Chooses the boxes owned by the window once it is shown, and free boxes before.
    return (window_.shown_ ? owned_ : free_).Show(caption, text, buttons);
}

// Members are built in declaration order. ownBoxes_ exists before boxes_ reads it, and ownBrowser_
// exists before browser_. agreement_ creates its parts as children of this window.
CTVXDownloaderDlg::CTVXDownloaderDlg(DownloaderConfig config, IMessageBox* boxes,
                                     IFolderBrowser* browser)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      ownBoxes_(std::make_unique<WindowBoxes>(*this)),
      boxes_(boxes ? boxes : ownBoxes_.get()),
      ownBrowser_(this),
      browser_(browser ? browser : &ownBrowser_),
      labelFont_(layout::ToQFont(layout::kLabelFont)),
      noticeFont_(layout::ToQFont(layout::kNoticeFont)),
      agreement_(*this),
      gameTitle_(config.gameTitle) {
    // paintEvent fills the whole rectangle, so Qt need not clear the window first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    CreateParts();
    // Made after the parts exist; the button connections call it when clicked.
    controller_ = std::make_unique<CDownloaderController>(*this, std::move(config));
}

CTVXDownloaderDlg::~CTVXDownloaderDlg() {
    // The library and the installer thread end before anything they post
    // to goes away.
    controller_->OnDestroy();
}

void CTVXDownloaderDlg::CreateParts() {
    using namespace layout;
    background_ = new QLabel(this);
    background_->hide();

    // One transparent label per placement, keyed by its control so Refresh and Part can find it.
    for (const LabelPlace& place : kLabelPlaces) {
        auto* label = new CTransparentStatic(this);
        label->setGeometry(ToQRect(place.rect));
        label->setWordWrap(false);
        labels_[place.control] = label;
    }
    // The notice is an opaque bar over the progress area: it stays hidden
    // until it has something to say.
    labels_[Control::Notice]->SetColors(QColor::fromRgb(ToQRgb(kNoticeText)),
                                        QColor::fromRgb(ToQRgb(kNoticeBack)));
    labels_[Control::Notice]->hide();

    for (const ButtonPlace& place : kButtonPlaces) {
        auto* button = new CSkinButton(this);
        button->setText(QString::fromUtf8(place.caption));
        button->setGeometry(ToQRect(place.plain));
        // Buttons take focus by Tab only, so a click leaves focus where it was.
        button->setFocusPolicy(Qt::TabFocus);
        buttons_[place.control] = button;
        connect(button, &QPushButton::clicked, this,
                [this, control = place.control] { controller_->OnCommand(control); });
    }
    // The high-speed check box is made apart from the placed buttons and stays hidden until the
    // controller shows it.
    auto* highSpeed = new CSkinButton(this);
    highSpeed->SetCheckBox(true);
    highSpeed->setGeometry(ToQRect(kHighSpeedPlace));
    highSpeed->hide();
    buttons_[Control::HighSpeed] = highSpeed;
    connect(highSpeed, &QPushButton::clicked, this,
            [this] { controller_->OnCommand(Control::HighSpeed); });

    progress_ = new CSkinProgress(this);
    progress_->setGeometry(ToQRect(kProgressPlace));
    toolTip_ = new CSkinToolTip(this);
}

void CTVXDownloaderDlg::Initialise() {
    if (initialised_)
        return;
    initialised_ = true;
    // Invisible until the skin sizes and centres it.
    setMinimumSize(0, 0);
    // A zero-size window at the origin stays invisible until ApplySkin sizes, centres and shows
    // it.
    setGeometry(0, 0, 0, 0);
    controller_->OnInitialise();
}

int CTVXDownloaderDlg::Run() {
    // The window decides when the application ends: a message box closing
    // while the window is still invisible must not end it.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Initialise();
    // A window ended during initialisation skips the loop: an earlier quit would not stop an exec
    // started afterwards.
    if (!ended_)
        loop_.exec();
    // Runs once the loop has returned, then restores the application's quit setting.
    controller_->OnDestroy();
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    return 0;
}

void CTVXDownloaderDlg::Activate() {
    // Before the skin there is no window to bring forward.
    if (shown_ && !ended_)
        RestoreAndRaise(*this);
}

void CTVXDownloaderDlg::Post(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    PostToSelf(message, wParam, lParam);
}

// postEvent takes ownership of the event and may be called from any thread. The unique_ptr
// releases it only at that hand-off.
void CTVXDownloaderDlg::PostToSelf(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    // Qt takes the event over and delivers it on this window's thread.
    auto event =
        std::make_unique<PostedMessageEvent>(platform::PostedMessage{message, wParam, lParam});
    QCoreApplication::postEvent(this, event.release());
}

// Quit goes through the same queue, so it runs after any messages already posted.
void CTVXDownloaderDlg::PostQuit() {
    PostToSelf(kQuitMessage, 0, 0);
}

bool CTVXDownloaderDlg::event(QEvent* event) {
    if (event->type() == PostedMessageEvent::Kind()) {
        // Only events of the registered kind are unwrapped; every other event goes to QWidget.
        const platform::PostedMessage& m = static_cast<PostedMessageEvent*>(event)->message;
        OnPosted(m.message, m.wParam, m.lParam);
        return true;
    }
    return QWidget::event(event);
}

void CTVXDownloaderDlg::OnPosted(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    // Quit is handled even after the window has ended.
    if (message == kQuitMessage) {
        OnQuit();
        return;
    }
    // A closed window handles nothing more; shutdown follows.
    if (ended_)
        return;
    controller_->HandleMessage(message, wParam, lParam);
}

// Closes an open wait dialog so its exec returns. quitRequested_ also stops a later RunWaitDialog
// from opening one.
void CTVXDownloaderDlg::OnQuit() {
    quitRequested_ = true;
    if (waitDialog_)
        waitDialog_->done(QDialog::Accepted);
    End();
}

void CTVXDownloaderDlg::End() {
    // Set first, so the Escape, close and posted-message handlers stop calling the controller from
    // here on.
    ended_ = true;
    hide();
    loop_.quit();
}

void CTVXDownloaderDlg::CloseWindow() {
    // Ends the window directly, without going through closeEvent and the controller's close
    // request.
    End();
}

IMessageBox& CTVXDownloaderDlg::MessageBox() {
    return *boxes_;
}

IFolderBrowser& CTVXDownloaderDlg::FolderBrowser() {
    return *browser_;
}

void CTVXDownloaderDlg::SetTitle(std::string_view title) {
    setWindowTitle(FromNarrow(title));
}

// Looks in the labels, then the buttons, then the progress bar and the agreement check box. Any
// other control gives null, which EnableControl and ShowControl skip.
QWidget* CTVXDownloaderDlg::Part(Control control) const {
    if (const auto it = labels_.find(control); it != labels_.end())
        return it->second;
    if (const auto it = buttons_.find(control); it != buttons_.end())
        return it->second;
    if (control == Control::Progress)
        return progress_;
    if (control == Control::Agreement)
        return &agreement_.CheckBox();
    return nullptr;
}

CTransparentStatic* CTVXDownloaderDlg::Label(Control control) const {
    const auto it = labels_.find(control);
    return it == labels_.end() ? nullptr : it->second;
}

CSkinButton* CTVXDownloaderDlg::Button(Control control) const {
    const auto it = buttons_.find(control);
    return it == buttons_.end() ? nullptr : it->second;
}

void CTVXDownloaderDlg::EnableControl(Control control, bool enabled) {
    if (QWidget* part = Part(control))
        part->setEnabled(enabled);
}

void CTVXDownloaderDlg::ShowControl(Control control, bool shown) {
    if (QWidget* part = Part(control))
        part->setVisible(shown);
}

void CTVXDownloaderDlg::SetChecked(Control control, bool checked) {
    // The agreement is a plain QCheckBox; the others are skin buttons with a 1/0 check state.
    if (control == Control::Agreement)
        agreement_.CheckBox().setChecked(checked);
    else if (CSkinButton* button = Button(control))
        button->SetCheck(checked ? 1 : 0);
}

bool CTVXDownloaderDlg::IsChecked(Control control) const {
    if (control == Control::Agreement)
        return agreement_.CheckBox().isChecked();
    // A control with no button reads as unchecked.
    const CSkinButton* button = Button(control);
    return button && button->GetCheck() != 0;
}

void CTVXDownloaderDlg::SetHint(Control control, std::string_view text) {
    toolTip_->SetMaxTipWidth(layout::kTipMaxWidth);
    toolTip_->AddTool(Part(control), FromNarrow(text));
}

void CTVXDownloaderDlg::SetProgress(int percent) {
    progress_->SetPos(percent);
}

void CTVXDownloaderDlg::PlaceNoticeForInstall() {
    labels_[Control::Notice]->setGeometry(layout::ToQRect(layout::kNoticeInstallPlace));
}

void CTVXDownloaderDlg::Refresh(const DisplayStrings& strings) {
    // Pairs each label with its string; the pointers are used only during this call.
    const std::pair<Control, const std::string*> texts[] = {
        {Control::CurrentFile, &strings.currentFile},
        {Control::Received, &strings.received},
        {Control::Total, &strings.total},
        {Control::RemainingTime, &strings.remainingTime},
        {Control::ElapsedTime, &strings.elapsedTime},
        {Control::Speed, &strings.speed},
        {Control::Folder, &strings.folder},
        {Control::Percent, &strings.percent},
        {Control::Notice, &strings.notice},
    };
    for (const auto& [control, text] : texts)
        labels_[control]->SetText(FromNarrow(*text));
}

void CTVXDownloaderDlg::ApplySkin(const UnpackedSkin& skin) {
    using namespace layout;
    // Order matters: the pictures load first, then the size and layout; shown_ is set last, before
    // show, so boxes from then on open over the visible window.
    images_.Load(skin.folder, skin.entries);

    if (const QImage* picture = images_.Lookup("bk_main.jpg")) {
        background_->setPixmap(QPixmap::fromImage(*picture));
        background_->setGeometry(0, 0, kWindowSize.width(), kWindowSize.height());
        // Placed under the other children so it draws behind them.
        background_->lower();
        background_->show();
    }

    // Replaces the 0×0 geometry set in Initialise.
    setFixedSize(kWindowSize);
    agreement_.Layout(labelFont_);
    buttons_[Control::Run]->setEnabled(false);
    SkinButtons();
    SkinProgress();

    for (const LabelPlace& place : kLabelPlaces)
        labels_[place.control]->setFont(place.control == Control::Notice ? noticeFont_
                                                                         : labelFont_);

    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(0, 0), kWindowSize);
        // On an available area of 1920×1040 at the origin, the centre is (959, 519), so a 640×380
        // frame lands at (640, 330).
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    shown_ = true;
    show();
    update();
}

void CTVXDownloaderDlg::SkinButtons() {
    using namespace layout;
    for (const ButtonPlace& place : kButtonPlaces) {
        const std::string stem = place.stem;
        // A stem s looks up s.jpg, s_mo.jpg, s_se.jpg and s_di.jpg, in the order SetBitmaps takes
        // them.
        const QImage* pictures[] = {
            images_.Lookup(stem + ".jpg"),
            images_.Lookup(stem + "_mo.jpg"),
            images_.Lookup(stem + "_se.jpg"),
            images_.Lookup(stem + "_di.jpg"),
        };
        CSkinButton& button = *buttons_[place.control];
        // The button is moved to its place even when it stays unskinned.
        button.move(ToQRect(place.plain).topLeft());
        if (std::find(std::begin(pictures), std::end(pictures), nullptr) != std::end(pictures))
            continue;  // any picture missing: the plain look, caption and all
        constexpr QRgb key = CSkinButton::kMagenta;
        if (button.SetBitmaps(WithExactKey(*pictures[0]), key, WithExactKey(*pictures[1]), key,
                              WithExactKey(*pictures[2]), key, WithExactKey(*pictures[3]),
                              key) != SkinButtonResult::Ok)
            continue;
        // The picture carries the caption.
        button.setText(QString());
        button.DrawTransparent();
        // A skinned button takes its size from its pictures, not from the plain rectangle.
        button.SizeToContent();
    }
}

void CTVXDownloaderDlg::SkinProgress() {
    const QImage* picture = images_.Lookup("progressbar.jpg");
    // Without a picture the bar keeps its unskinned look.
    if (!picture)
        return;
    progress_->SetBitmap(QPixmap::fromImage(*picture));
    progress_->SetRange(0, 100);
    progress_->SetPos(0);
    progress_->SetTextFormat(QStringLiteral("%d%%"));
    progress_->SetBarFont(noticeFont_);
    // The geometry is set again after the bar has been restyled.
    progress_->setGeometry(layout::ToQRect(layout::kProgressPlace));
}

ResumeAnswer CTVXDownloaderDlg::RunResumeDialog() {
    CResumeDlg dialog(FromNarrow(gameTitle_), this);
    // Runs modally; the answers are read once it has ended.
    dialog.exec();
    return {dialog.Resume(), dialog.ApplyToAll()};
}

void CTVXDownloaderDlg::RunWaitDialog() {
    // After a quit request no wait dialog opens, since nothing would close it.
    if (quitRequested_)
        return;
    CNowLoading dialog(this);
    // Remembered so that OnQuit can end it; the QPointer turns null if the dialog is destroyed.
    waitDialog_ = &dialog;
    dialog.exec();
    waitDialog_ = nullptr;
}

void CTVXDownloaderDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgb(layout::ToQRgb(layout::kSurfaceColor)));
    // The frame of the agreement panel; below the visible area like the
    // panel itself.
    const QRect outer = layout::ToQRect(layout::kAgreementFrame);
    const int w = layout::kAgreementFrameWidth;
    // Four black strips of width w form the frame. With the left edge at 10, a width of 100 and w
    // of 2, the left strip covers x 10–11 and the right strip covers x 108–109.
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), w), Qt::black);
    painter.fillRect(QRect(outer.left(), outer.bottom() - w + 1, outer.width(), w), Qt::black);
    painter.fillRect(QRect(outer.left(), outer.top(), w, outer.height()), Qt::black);
    painter.fillRect(QRect(outer.right() - w + 1, outer.top(), w, outer.height()), Qt::black);
}

void CTVXDownloaderDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Accepted here so Escape goes no further; once ended, it is swallowed.
        event->accept();
        if (!ended_)
            controller_->OnCommand(Control::Close);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CTVXDownloaderDlg::closeEvent(QCloseEvent* event) {
    if (ended_) {
        event->accept();
        return;
    }
    // The controller decides; it closes the window itself when it agrees.
    event->ignore();
    controller_->OnCloseRequest();
}

void CTVXDownloaderDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A left press on the window's own surface starts a drag; child widgets receive their own
    // presses.
    dragging_ = true;
    dragPointer_ = event->globalPosition().toPoint();
    dragWindow_ = pos();
    // Grabbed so that moves still arrive when the pointer leaves the window.
    grabMouse();
    event->accept();
}

void CTVXDownloaderDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Pressed at (500, 300) with the window at (100, 80), a pointer at (520, 310) moves the window
    // to (120, 90).
    move(dragWindow_ + (event->globalPosition().toPoint() - dragPointer_));
    event->accept();
}

void CTVXDownloaderDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    // Ends the drag and lets other widgets receive the mouse again.
    releaseMouse();
    event->accept();
}

void CTVXDownloaderDlg::wheelEvent(QWheelEvent* event) {
    // A wheel turn anywhere over the window scrolls the agreement panel by its vertical delta.
    agreement_.Wheel(event->angleDelta().y());
    event->accept();
}

void CTVXDownloaderDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
        // Restored instead: the window has one size only.
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() & ~Qt::WindowMaximized); },
            Qt::QueuedConnection);
    }
    QWidget::changeEvent(event);
}

}  // namespace launcher
