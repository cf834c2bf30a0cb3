/*
 * Builds one frameless, always-on-top window that serves both as the start-up splash and as the
 * about window. The splash shows a picture drawn in code with a loading line, a version label and
 * a link picture. The about window also shows a credits panel beside the picture. The global
 * Form12 points at whichever instance is open: the constructor sets it, and closeEvent and the
 * destructor clear it only while it still points at that instance. ShowSplash also installs the
 * window as an application-wide event filter, so it can close when a dialog appears; closeEvent
 * removes that filter.
 */
#include "dialogs/splash_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadialGradient>
#include <QScreen>

#include "platform/qt_colour.h"
#include "platform/ui/window_placement.h"

// Read by CloseSplash, SetSplashLoadingInfo and ShowAbout to reach the open window, whether it is
// the splash or the about window.
TSplashForm* Form12 = nullptr;

namespace {

// The window is kPictureWidth wide as a splash (429) and kPictureWidth plus kCreditsWidth wide as
// the about window (429 + 173 = 602).
constexpr int kPictureWidth = 429;
constexpr int kPictureHeight = 244;
constexpr int kCreditsWidth = 173;

// The small picture of the web link: a globe with its meridians.
QImage LinkPicture() {
  // An 84 by 74 transparent image; the constructor places it inside the picture's lower right
  // corner.
  QImage image(84, 74, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF globe(14, 6, 56, 56);
  p.setPen(QPen(QColor(255, 236, 200), 3));
  p.setBrush(QColor(90, 40, 30, 170));
  p.drawEllipse(globe);
  p.setPen(QPen(QColor(255, 236, 200), 2));
  p.setBrush(Qt::NoBrush);
  // Narrowing the globe by 16 on each side leaves a 24-wide ellipse, which is drawn as the curved
  // meridian.
  p.drawEllipse(globe.adjusted(16, 0, -16, 0));
  p.drawLine(QPointF(globe.center().x(), globe.top()), QPointF(globe.center().x(), globe.bottom()));
  p.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
  p.drawLine(QPointF(globe.left() + 6, globe.top() + 15), QPointF(globe.right() - 6, globe.top() + 15));
  p.drawLine(QPointF(globe.left() + 6, globe.bottom() - 15), QPointF(globe.right() - 6, globe.bottom() - 15));
  return image;
}

}  // namespace

// Drawn again on every call. RGB32 with no alpha is enough, because the sky gradient fills every
// pixel first.
QImage SplashPicture() {
  QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Evening sky and a low sun.
  QLinearGradient sky(0, 0, 0, kPictureHeight);
  sky.setColorAt(0, QColor(28, 32, 78));
  sky.setColorAt(0.55, QColor(196, 92, 70));
  sky.setColorAt(1, QColor(250, 190, 110));
  p.fillRect(image.rect(), sky);
  QRadialGradient sun(QPointF(300, 160), 60);
  sun.setColorAt(0, QColor(255, 240, 190));
  sun.setColorAt(0.45, QColor(255, 200, 120, 200));
  sun.setColorAt(1, QColor(255, 160, 90, 0));
  // With no pen, the sun and the hills are filled without an outline.
  p.setPen(Qt::NoPen);
  p.setBrush(sun);
  p.drawEllipse(QPointF(300, 160), 60, 60);
  // Two rows of hills.
  QPainterPath far;
  far.moveTo(0, 190);
  far.cubicTo(90, 150, 170, 200, 260, 170);
  far.cubicTo(330, 150, 390, 185, kPictureWidth, 165);
  far.lineTo(kPictureWidth, kPictureHeight);
  far.lineTo(0, kPictureHeight);
  p.setBrush(QColor(86, 52, 70));
  p.drawPath(far);
  QPainterPath near;
  near.moveTo(0, 215);
  near.cubicTo(120, 195, 220, 230, kPictureWidth, 205);
  near.lineTo(kPictureWidth, kPictureHeight);
  near.lineTo(0, kPictureHeight);
  p.setBrush(QColor(40, 26, 38));
  p.drawPath(near);
  // The painted wagon: a body under an arched roof, two wheels and a shaft.
  const QColor wagon(34, 20, 30);
  p.setBrush(wagon);
  QPainterPath body;
  body.moveTo(62, 196);
  body.lineTo(58, 160);
  body.quadTo(92, 132, 126, 160);
  body.lineTo(122, 196);
  body.closeSubpath();
  p.drawPath(body);
  p.setPen(QPen(wagon, 3));
  p.drawLine(QPointF(122, 190), QPointF(156, 200));
  p.setPen(QPen(wagon, 4));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(72, 202), 12, 12);
  p.drawEllipse(QPointF(112, 202), 12, 12);
  p.setPen(QPen(QColor(250, 190, 110), 2));
  p.drawRect(QRectF(84, 164, 14, 16));  // a lit window
  // The name.
  p.setPen(QColor(255, 238, 214));
  p.setFont(QFont("DejaVu Serif", 38, QFont::Bold));
  p.drawText(QRectF(150, 28, 270, 60), Qt::AlignLeft | Qt::AlignVCenter, "Vardo");
  p.setFont(QFont("DejaVu Serif", 16, QFont::Normal, true));
  p.drawText(QRectF(156, 86, 270, 30), Qt::AlignLeft | Qt::AlignVCenter, "Redivivaroz");
  return image;
}

std::string SplashCredits() {
  return "Vardo Redivivaroz\n"
         "version 5.2.1\n"
         "\n"
         "A photo editor for the desktop: layers, filters, adjustments, batch work, a picture browser and "
         "web albums.\n"
         "\n"
         "Made with Qt, libjpeg-turbo, libpng, zlib, OpenJPEG, LibRaw, Little CMS, and SQLite, with "
         "thanks to their authors.\n"
         "\n"
         "The picture: an evening on the road.";
}

// Panel1's children use fixed geometry, not layouts, so every position below is in picture pixels.
// Panel2 starts hidden, which gives the plain splash.
TSplashForm::TSplashForm(TColor memoColor, std::function<void()> onLink, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), onLink_(std::move(onLink)) {
  setObjectName("Form12");
  setWindowTitle("Vardo");
  setAttribute(Qt::WA_DeleteOnClose);
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Image1 = new QLabel(Panel1);
  Image1->setObjectName("Image1");
  Image1->setPixmap(QPixmap::fromImage(SplashPicture()));
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setGeometry(0, 0, kPictureWidth, kPictureHeight);
  // A QLabel has no click signal, so eventFilter turns a left-button release on Image1 or Image2
  // into Image1Click or Image2Click.
  Image1->installEventFilter(this);
  Lab_LoadingInfos = new QLabel(Panel1);
  Lab_LoadingInfos->setObjectName("Lab_LoadingInfos");
  Lab_LoadingInfos->setAlignment(Qt::AlignCenter);
  Lab_LoadingInfos->setStyleSheet("color: rgb(255, 238, 214); background: transparent");
  Lab_LoadingInfos->setGeometry(0, kPictureHeight - 26, kPictureWidth, 20);
  // This text is a placeholder until the kSplashVersion text is set further down.
  Label_version = new QLabel("v. 5", Panel1);
  Label_version->setObjectName("Label_version");
  Label_version->setStyleSheet("color: rgb(255, 238, 214); background: transparent");
  Label_version->setGeometry(160, 118, 120, 20);
  Image2 = new QLabel(Panel1);
  Image2->setObjectName("Image2");
  Image2->setPixmap(QPixmap::fromImage(LinkPicture()));
  // Worked position: x = 429 - 84 - 6 = 339 and y = 244 - 74 - 22 = 148. The link therefore ends
  // at 222, above the loading line, which starts at 218 only at the centre.
  Image2->setGeometry(kPictureWidth - 84 - 6, kPictureHeight - 74 - 22, 84, 74);
  Image2->setCursor(Qt::PointingHandCursor);
  Image2->installEventFilter(this);
  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  Memo1 = new QPlainTextEdit(Panel2);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setPlainText(QString::fromStdString(SplashCredits()));
  auto* credits = new QHBoxLayout(Panel2);
  credits->setContentsMargins(0, 0, 0, 0);
  credits->addWidget(Memo1);
  Panel1->setGeometry(0, 0, kPictureWidth, kPictureHeight);
  Panel2->setGeometry(kPictureWidth, 0, kCreditsWidth, kPictureHeight);
  Panel2->hide();
  // This is the full width. ShowSplash shrinks the window back to the picture's width, which
  // leaves the hidden credits panel outside it.
  resize(kPictureWidth + kCreditsWidth, kPictureHeight);

  // FormCreate: the credits take the interface colour, the version its text.
  QPalette memo = Memo1->palette();
  memo.setColor(QPalette::Base, ToQColor(memoColor));
  Memo1->setPalette(memo);
  Label_version->setText(kSplashVersion);
  // A second construction simply replaces the pointer, which is why ShowAbout disposes of any open
  // instance first.
  Form12 = this;
}

// Removing the application filter a second time does nothing if closeEvent has already removed it.
// Form12 is cleared only when it still names this window.
TSplashForm::~TSplashForm() {
  qApp->removeEventFilter(this);
  Image1->removeEventFilter(this);
  Image2->removeEventFilter(this);
  if (Form12 == this) Form12 = nullptr;
}

void TSplashForm::ShowCredits() {
  Panel2->show();
  resize(kPictureWidth + kCreditsWidth, kPictureHeight);
}

void TSplashForm::Image1Click() { close(); }

void TSplashForm::Image2Click() {
  if (onLink_) onLink_();
}

// Returning true for a handled click keeps the label from processing that release any further.
bool TSplashForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Image1) {
      Image1Click();
      return true;
    }
    if (watched == Image2) {
      Image2Click();
      return true;
    }
  }
  // Another window coming up (a message box of the start-up): the splash
  // makes way at once, so that it never covers it. Only the splash listens.
  if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w->isWindow() && w->window() != this && (qobject_cast<QDialog*>(w) || w->isModal())) close();
  }
  return QWidget::eventFilter(watched, event);
}

// The filter is removed and Form12 is cleared here, before the deferred deletion from
// WA_DeleteOnClose. Callers therefore stop seeing the window as soon as it closes.
void TSplashForm::closeEvent(QCloseEvent* event) {
  qApp->removeEventFilter(this);
  if (Form12 == this) Form12 = nullptr;
  event->accept();
}

// The splash has no parent. Only this function installs the application filter, so the about
// window never closes itself when a dialog appears.
TSplashForm* ShowSplash(TColor memoColor, std::function<void()> onLink) {
  auto* splash = new TSplashForm(memoColor, std::move(onLink));
  qApp->installEventFilter(splash);
  // Cuts the window down to the picture, leaving out the hidden credits panel.
  splash->resize(kPictureWidth, kPictureHeight);
  // Centred on the whole screen, panels or not.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // geometry() covers the whole screen, panels included. For example, on a 1920 by 1080 screen
    // at 0,0 the splash goes to ((1920 - 429) / 2, (1080 - 244) / 2) = (745, 418).
    const QRect area = screen->geometry();
    splash->move(area.x() + (area.width() - splash->width()) / 2, area.y() + (area.height() - splash->height()) / 2);
  }
  splash->show();
  // Painting and processing events now let the splash appear before start-up work keeps the event
  // loop busy.
  splash->repaint();
  QApplication::processEvents();
  return splash;
}

// Closes whatever Form12 points at, and that may be an about window.
void CloseSplash() {
  if (Form12) Form12->close();
}

void SetSplashLoadingInfo(const std::string& text) {
  if (!Form12) return;
  Form12->Lab_LoadingInfos->setText(QString::fromStdString(text));
  // An immediate repaint, so the new text shows even while start-up work blocks the event loop.
  Form12->Lab_LoadingInfos->repaint();
}

TSplashForm* ShowAbout(TColor memoColor, std::function<void()> onLink, QWidget* parent) {
  // The open window is closed, which clears Form12 and the filter, and is then deleted at once,
  // before the new instance takes Form12.
  if (Form12) {
    TSplashForm* old = Form12;
    old->close();
    delete old;
  }
  auto* about = new TSplashForm(memoColor, std::move(onLink), parent);
  about->ShowCredits();
  CentreWindowOn(about, parent);
  about->show();
  return about;
}
