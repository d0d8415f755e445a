// SPDX-License-Identifier: MIT
#include "WidgetTest.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include "Startup.h"

namespace wt {

bool LeanFonts() { return !qEnvironmentVariableIsEmpty("KVADREL_TEST_LEAN_FONTS"); }

namespace {

// A lean system's fonts: fontconfig of this process sees DejaVu Sans and its bold face
// alone, copied into a folder of the test's own, so that none of the faces the windows
// ask for is there.
bool UseLeanFonts(const QTemporaryDir& dir) {
  const QString fonts = dir.path() + "/fonts";
  if (!QDir().mkpath(fonts)) return false;
  for (const char* face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
    if (!QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + face,
                     fonts + "/" + face))
      return false;
  QFile conf(dir.path() + "/fonts.conf");
  if (!conf.open(QIODevice::WriteOnly)) return false;
  conf.write(QStringLiteral("<?xml version=\"1.0\"?>\n"
                            "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                            "<fontconfig><dir>%1</dir><cachedir>%2/cache</cachedir></fontconfig>\n")
                 .arg(fonts, dir.path())
                 .toUtf8());
  conf.close();
  return qputenv("FONTCONFIG_FILE", (dir.path() + "/fonts.conf").toLocal8Bit());
}

// The one application object of the test process, made before the first test runs.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (LeanFonts()) {
      fontDir_ = std::make_unique<QTemporaryDir>();
      ASSERT_TRUE(fontDir_->isValid());
      ASSERT_TRUE(UseLeanFonts(*fontDir_)) << "the lean font set could not be made";
    }
    static int argc = 1;
    static char name[] = "kvadrel_widget_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    // A test closes windows without ending the program.
    QApplication::setQuitOnLastWindowClosed(false);
    translated_ = app::InstallRussianStandardTexts(*app_);
  }
  void TearDown() override {
    app_.reset();
    fontDir_.reset();
  }
  static bool Translated() { return translated_; }

 private:
  std::unique_ptr<QTemporaryDir>
      fontDir_;  // outlives the application, which reads its fonts from it
  std::unique_ptr<QApplication> app_;
  static inline bool translated_ = false;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

ModalAnswerer::ModalAnswerer(std::vector<Handler> handlers) : handlers_(std::move(handlers)) {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start();
}

ModalAnswerer::~ModalAnswerer() {
  timer_.stop();
  if (current_) current_->setProperty("wt_answered", false);
}

void ModalAnswerer::Poll() {
  // A dialog that closed may be shown again (the new-game dialog lives on).
  if (current_ && !current_->isVisible()) current_->setProperty("wt_answered", false);
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal == current_ && modal->isVisible()) {
    // An answer that did not close its window would leave the test waiting for ever.
    if (++pollsSinceAnswer_ == 400) {
      ADD_FAILURE() << "the answer left the modal window open: "
                    << modal->windowTitle().toStdString();
      if (auto* d = qobject_cast<QDialog*>(modal)) d->done(0);
    }
    return;
  }
  if (!modal || !modal->isVisible() || modal->property("wt_answered").toBool()) return;
  modal->setProperty("wt_answered", true);
  current_ = modal;
  pollsSinceAnswer_ = 0;
  if (answered_ < static_cast<int>(handlers_.size())) {
    Handler h = handlers_[answered_++];
    h(modal);
    return;
  }
  ADD_FAILURE() << "an unexpected modal window: " << modal->windowTitle().toStdString() << " / "
                << (qobject_cast<QMessageBox*>(modal)
                        ? qobject_cast<QMessageBox*>(modal)->text().toStdString()
                        : std::string(modal->metaObject()->className()));
  if (auto* d = qobject_cast<QDialog*>(modal)) d->done(0);
}

ModalAnswerer::Handler PressBoxButton(int standardButton, BoxSeen* seen) {
  return [standardButton, seen](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr) << "expected a message box, got " << w->metaObject()->className();
    if (seen) {
      seen->title = box->windowTitle();
      seen->text = box->text();
      seen->icon = box->icon();
      for (QAbstractButton* b : box->buttons()) seen->buttons << b->text();
      if (box->defaultButton()) seen->defaultButton = box->defaultButton()->text();
    }
    QAbstractButton* b = box->button(static_cast<QMessageBox::StandardButton>(standardButton));
    ASSERT_NE(b, nullptr);
    MouseClick(b, Qt::LeftButton);
  };
}

QPoint InWindow(QWidget* w, QPoint local) { return w->mapTo(w->window(), local); }

namespace {
QWindow* WindowOf(QWidget* w) {
  QWindow* h = w->window()->windowHandle();
  EXPECT_NE(h, nullptr);
  return h;
}
QPoint Where(QWidget* w, QPoint local) {
  return InWindow(w, local.isNull() ? w->rect().center() : local);
}
}  // namespace

void MouseMove(QWidget* w, QPoint local) { QTest::mouseMove(WindowOf(w), InWindow(w, local)); }
void MouseClick(QWidget* w, Qt::MouseButton button, QPoint local) {
  QTest::mouseClick(WindowOf(w), button, Qt::NoModifier, Where(w, local));
}
void MousePress(QWidget* w, Qt::MouseButton button, QPoint local) {
  QTest::mousePress(WindowOf(w), button, Qt::NoModifier, Where(w, local));
}
void MouseRelease(QWidget* w, Qt::MouseButton button, QPoint local) {
  QTest::mouseRelease(WindowOf(w), button, Qt::NoModifier, Where(w, local));
}
// Keys go to the active window; without a window manager nothing gives the activation
// back to a window when the modal box over it closes, so the test does.
static QWindow* Activated(QWidget* w) {
  QWidget* top = w->window();
  if (!top->isActiveWindow()) {
    top->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(top));
  }
  return WindowOf(top);
}
void Type(QWidget* window, char key, Qt::KeyboardModifiers mods) {
  QTest::keyClick(Activated(window), key, mods);
}
void Key(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods) {
  QTest::keyClick(Activated(window), key, mods);
}

QImage Painted(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

QColor Background(const QImage& img) { return QColor(img.pixel(3, 3)); }

int PixelsOf(const QImage& img, const QColor& color) {
  const QRgb rgb = color.rgb() & 0xFFFFFF;
  int n = 0;
  for (int y = 2; y < img.height() - 2; ++y)
    for (int x = 2; x < img.width() - 2; ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == rgb) ++n;
  return n;
}

void MainWindow::SetUp() { ASSERT_TRUE(dir.isValid()); }

void MainWindow::TearDown() {
  // Dismisses whatever the last save of a closing window might show.
  ModalAnswerer any({});
  Close();
}

std::unique_ptr<TForm1> MainWindow::MakeForm() {
  return std::make_unique<TForm1>(random, dir.path() + "/");
}

void MainWindow::Open(bool show) {
  form = MakeForm();
  form2 = std::make_unique<TForm2>();
  form->SetForm2(form2.get());
  if (show) {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
}

void MainWindow::Close() {
  form.reset();
  form2.reset();
}

QString MainWindow::IniPath() const {
  if (test::kPerUserBuild)
    return QString::fromStdString(test::PrivateConfigHome()) + "/kvadrel/kvadrel.ini";
  // As the game names it: with the system's separators.
  return QDir::toNativeSeparators(dir.filePath("kvadrel.ini"));
}

QString MainWindow::IniFolder() const {
  QString folder = QFileInfo(IniPath()).path();
  EXPECT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
  return folder;
}

QByteArray MainWindow::IniBytes() const {
  QFile f(IniPath());
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void MainWindow::WriteIni(const QByteArray& bytes) const {
  QFile f(IniFolder() + "/kvadrel.ini");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QAction* MainWindow::Action(const char* name) const {
  auto* a = form->findChild<QAction*>(QLatin1String(name));
  EXPECT_NE(a, nullptr) << name;
  return a;
}

QWidget* MainWindow::Child(const char* name) const {
  auto* w = form->findChild<QWidget*>(QLatin1String(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

void MainWindow::Write(int r, int c, int digit) {
  Type(form.get(), static_cast<char>('0' + digit));
  MouseClick(Cell(r, c), Qt::LeftButton);
}

}  // namespace wt
