// SPDX-License-Identifier: MIT
// The ini file through the window: the saved game's questions, the error box of a file
// that cannot be written, and the moments at which the settings are read and written.
#include "WidgetTest.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <QDeadlineTimer>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <filesystem>

namespace wt {
namespace {

#if defined(_WIN32)

// Counts the times a file in a folder is written: replaced by a rename (the way the game
// writes on Windows) or made. The system tells of changes a moment after they happen, so
// a count is taken once the news of a marker renamed after them has come: the news
// comes in order.
class WriteWatch {
 public:
  WriteWatch(const QString& folder, const QString& name)
      : folder_(folder), name_(name.toStdWString()) {
    dir_ = ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(folder).utf16()),
                         FILE_LIST_DIRECTORY,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_NE(dir_, INVALID_HANDLE_VALUE);
    event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Arm();
  }
  ~WriteWatch() {
    ::CancelIoEx(dir_, &overlapped_);
    DWORD ignored = 0;
    ::GetOverlappedResult(dir_, &overlapped_, &ignored, TRUE);
    ::CloseHandle(dir_);
    ::CloseHandle(event_);
  }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;

  int Writes() {
    const QString marker = QStringLiteral("marker-%1").arg(++markers_);
    QFile(folder_ + QStringLiteral("/marker")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(QFile::rename(folder_ + QStringLiteral("/marker"), folder_ + '/' + marker));
    const std::wstring until = marker.toStdWString();
    bool seen = false;
    const QDeadlineTimer deadline(10000);
    while (!seen && !deadline.hasExpired()) {
      if (::WaitForSingleObject(event_, 100) != WAIT_OBJECT_0) continue;
      DWORD n = 0;
      if (!::GetOverlappedResult(dir_, &overlapped_, &n, FALSE)) break;
      for (DWORD at = 0; n > 0;) {
        const auto* e = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
        const std::wstring file(e->FileName, e->FileNameLength / sizeof(wchar_t));
        if (file == name_ &&
            (e->Action == FILE_ACTION_RENAMED_NEW_NAME || e->Action == FILE_ACTION_ADDED))
          ++writes_;
        if (file == until && e->Action == FILE_ACTION_RENAMED_NEW_NAME) seen = true;
        if (e->NextEntryOffset == 0) break;
        at += e->NextEntryOffset;
      }
      Arm();
    }
    EXPECT_TRUE(seen) << "no news of the marker";
    QFile::remove(folder_ + '/' + marker);
    return writes_;
  }

 private:
  void Arm() {
    ::ResetEvent(event_);
    overlapped_ = {};
    overlapped_.hEvent = event_;
    EXPECT_TRUE(::ReadDirectoryChangesW(dir_, buffer_, sizeof buffer_, FALSE,
                                        FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &overlapped_,
                                        nullptr));
  }

  QString folder_;
  std::wstring name_;
  HANDLE dir_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;
  OVERLAPPED overlapped_{};
  alignas(DWORD) char buffer_[16384];
  int writes_ = 0;
  int markers_ = 0;
};

// The running program's path, as the system names it.
std::string RunningProgram() {
  wchar_t exe[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  EXPECT_GT(n, 0u);
  return QString::fromWCharArray(exe, static_cast<int>(n)).toStdString();
}

#else

// Counts the times a file in a folder is written: replaced by a rename, or closed after
// being written in place.
class WriteWatch {
 public:
  WriteWatch(const QString& folder, const QString& name) : name_(name.toStdString()) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(
        inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE),
        0);
  }
  ~WriteWatch() { close(fd_); }
  int Writes() {
    alignas(inotify_event) char buf[8192];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->len > 0 && name_ == e->name) ++writes_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return writes_;
  }

 private:
  std::string name_;
  int fd_ = -1;
  int writes_ = 0;
};

// The running program's path, as the system names it.
std::string RunningProgram() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  EXPECT_GT(n, 0);
  return n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
}

#endif

// Reads a file when the window receives its close event, before the window handles it.
class ReadAtClose : public QObject {
 public:
  ReadAtClose(QWidget* w, QString path) : path_(std::move(path)) { w->installEventFilter(this); }
  QByteArray bytes;
  bool seen = false;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) {
      QFile f(path_);
      if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
      seen = true;
    }
    return false;
  }

 private:
  QString path_;
};

const QByteArray kSavedGame =
    "[SAVED GAME]\r\n1_1=7\r\n1_2=\r\n5_5=2\r\n[SETTINGS]\r\nNHints_Checked=True\r\n";

using Persistence = MainWindow;

// Given no folder, the window takes the folder of the running program, as the system
// names it, and not the current folder.
TEST(IniFileName, IsBesideTheRunningProgramWhateverTheCurrentFolder) {
  const std::string exe = RunningProgram();
  ASSERT_FALSE(exe.empty());
  const std::string exeDir = std::filesystem::path(exe).parent_path().string();
  QTemporaryDir elsewhere;
  const QString current = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
  test::CountedRandom random;
  {
    TForm1 form(random);
    // Nothing is written into the program's folder when the window goes.
    form.Game().FormStorage1.Active = false;
    EXPECT_EQ(form.Game().IniFileName, test::kPerUserBuild
                                           ? test::PrivateConfigHome() + "/kvadrel/kvadrel.ini"
                                           : exeDir + (kWindows ? "\\" : "/") + "kvadrel.ini");
  }
  QDir::setCurrent(current);
  EXPECT_FALSE(QFile::exists(elsewhere.filePath("kvadrel.ini")));
}

TEST_F(Persistence, AnsweringNoLeavesFileAndBoardAsTheyWere) {
  WriteIni(kSavedGame);
  Open();
  Write(3, 3, 9);
  const core::Board board = game().Cells;
  struct Case {
    char key;
    const char* title;
    const char* text;
  };
  for (const Case& c :
       {Case{'s', "Сохранение игры", "Ранее сохраненная игра будет потеряна.\nСохранить игру?"},
        Case{'o', "Открытие игры", "Текущая игра будет потеряна.\nОткрыть сохраненную игру?"}}) {
    SCOPED_TRACE(c.title);
    BoxSeen seen;
    ModalAnswerer answer({PressBoxButton(QMessageBox::No, &seen)});
    Type(form.get(), c.key, Qt::ControlModifier);
    ASSERT_EQ(answer.Answered(), 1);
    EXPECT_EQ(seen.title, QString::fromUtf8(c.title));
    EXPECT_EQ(seen.text, QString::fromUtf8(c.text));
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(IniBytes(), kSavedGame);
    EXPECT_EQ(game().Cells, board);
    EXPECT_EQ(Cell(3, 3)->ShownCaption(), "9");
  }
  // Yes opens the saved game: its digits black on the board, the eraser selected.
  ModalAnswerer answer({PressBoxButton(QMessageBox::Yes)});
  Type(form.get(), 'o', Qt::ControlModifier);
  ASSERT_EQ(answer.Answered(), 1);
  EXPECT_EQ(Cell(1, 1)->ShownCaption(), "7");
  EXPECT_EQ(Cell(5, 5)->ShownCaption(), "2");
  EXPECT_EQ(Cell(3, 3)->ShownCaption(), "");
  EXPECT_GE(PixelsOf(Painted(Cell(1, 1)), Rgb(test::clBlack)), 8);
  EXPECT_TRUE(Button(0)->isChecked());
}

TEST_F(Persistence, SaveWritesTheBoardAfterYes) {
  Open();
  Write(2, 7, 8);
  ModalAnswerer answer({PressBoxButton(QMessageBox::Yes)});
  Type(form.get(), 's', Qt::ControlModifier);
  ASSERT_EQ(answer.Answered(), 1);
  // The section alone, 81 keys row by row, the one digit at 2_7.
  std::string want = "[SAVED GAME]\r\n";
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c)
      want += std::to_string(r) + "_" + std::to_string(c) + "=" + (r == 2 && c == 7 ? "8" : "") +
              "\r\n";
  EXPECT_EQ(IniBytes().toStdString(), want);
}

// With a folder standing where the ini file must go, every write fails: the save shows
// the error with the file's path; a close shows it and closes all the same, and the
// destruction tries once more. (Put there before the start, it would send the file to
// the player's own folder instead.)
TEST_F(Persistence, AFileThatCannotBeWrittenGivesTheErrorBox) {
  Open();
  ASSERT_TRUE(QDir(IniFolder()).mkdir("kvadrel.ini"));
  Write(4, 4, 1);
  const core::Board board = game().Cells;
  const QString message = "Unable to write to " + IniPath();

  BoxSeen error;
  {
    ModalAnswerer answer(
        {PressBoxButton(QMessageBox::Yes), PressBoxButton(QMessageBox::Ok, &error)});
    Type(form.get(), 's', Qt::ControlModifier);
    ASSERT_EQ(answer.Answered(), 2);
  }
  EXPECT_EQ(error.title, "Kvadrel");
  EXPECT_EQ(error.text, message);
  EXPECT_EQ(error.icon, QMessageBox::Critical);
  ASSERT_EQ(error.buttons.size(), 1);
  EXPECT_EQ(game().Cells, board);
  EXPECT_TRUE(form->isVisible());

  {
    BoxSeen atClose;
    ModalAnswerer answer({PressBoxButton(QMessageBox::Ok, &atClose)});
    form->windowHandle()->close();  // the close box
    ASSERT_EQ(answer.Answered(), 1);
    EXPECT_EQ(atClose.text, message);
    EXPECT_FALSE(form->isVisible()) << "the window closes all the same";
  }
  {
    BoxSeen atDestroy;
    ModalAnswerer answer({PressBoxButton(QMessageBox::Ok, &atDestroy)});
    Close();
    ASSERT_EQ(answer.Answered(), 1);
    EXPECT_EQ(atDestroy.text, message);
  }
}

TEST_F(Persistence, ExitFailingToSaveKeepsTheWindowOpen) {
  Open();
  ASSERT_TRUE(QDir(IniFolder()).mkdir("kvadrel.ini"));
  {
    ModalAnswerer answer({PressBoxButton(QMessageBox::Ok)});
    Action("N2")->trigger();
    ASSERT_EQ(answer.Answered(), 1);
  }
  EXPECT_TRUE(form->isVisible());
  ModalAnswerer atClose({PressBoxButton(QMessageBox::Ok), PressBoxButton(QMessageBox::Ok)});
  form->close();
  EXPECT_FALSE(form->isVisible());
  Close();
  EXPECT_EQ(atClose.Answered(), 2);
}

TEST_F(Persistence, ExitWritesTheSettingsTwiceWithTheSameValues) {
  Open();
  Action("NHints")->trigger();  // something to store
  WriteWatch watch(IniFolder(), "kvadrel.ini");
  ReadAtClose atClose(form.get(), IniPath());
  // "Выход" is a command on the menu bar itself.
  QMenuBar* bar = form->menuBar();
  MouseClick(bar, Qt::LeftButton, bar->actionGeometry(Action("N2")).center());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(watch.Writes(), 2);
  ASSERT_TRUE(atClose.seen);
  EXPECT_TRUE(atClose.bytes.contains("NHints_Checked=False")) << "written before the close";
  EXPECT_EQ(atClose.bytes, IniBytes()) << "the second write, the same values";
  Close();
  EXPECT_EQ(watch.Writes(), 2) << "nothing more at destruction";
}

TEST_F(Persistence, TheCloseBoxWritesOnce) {
  Open();
  WriteWatch watch(IniFolder(), "kvadrel.ini");
  form->windowHandle()->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(watch.Writes(), 1);
  Close();
  EXPECT_EQ(watch.Writes(), 1);
  const QByteArray ini = IniBytes();
  EXPECT_TRUE(ini.startsWith("[SETTINGS]\r\nFormVersion=0\r\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("Visible=0\r\n"));
  // The design position, as the placement unit of X11 and Wayland keeps it.
  if (!kWindows) {
    EXPECT_TRUE(ini.contains("NormPos=191,107,"));
  }
}

TEST_F(Persistence, DestroyingAWindowThatNeverClosedWritesVisible) {
  Open();
  WriteWatch watch(IniFolder(), "kvadrel.ini");
  Close();
  EXPECT_EQ(watch.Writes(), 1);
  EXPECT_TRUE(IniBytes().contains("Visible=1\r\n"));
}

// The settings are read when the window is made and again when it is shown.
TEST_F(Persistence, SettingsAreReadAtCreationAndAgainAtTheShow) {
  WriteIni("[SETTINGS]\r\nNHints_Checked=False\r\n");
  Open(false);
  EXPECT_FALSE(Action("NHints")->isChecked());
  EXPECT_TRUE(Action("NSolve")->isEnabled()) << "the stored tick does not run the toggle";
  WriteIni("[SETTINGS]\r\nNHints_Checked=True\r\n");
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_TRUE(Action("NHints")->isChecked());
}

TEST_F(Persistence, TheStoredPlacementMovesTheFrame) {
  if (kWindows) GTEST_SKIP() << kNoPlacementRecordOffscreen;
  struct Case {
    const char* what;
    QByteArray normPos;
    QPoint expected;
  };
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  for (const Case& c : {Case{"on the screen", "300,200,856,649", {300, 200}},
                        Case{"off every screen", "5000,4000,5556,4449", {-1, -1}}}) {
    SCOPED_TRACE(c.what);
    WriteIni("[SETTINGS]\r\nPixelsPerInch=" +
             QByteArray::number(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch())) +
             "\r\nNormPos=" + c.normPos + "\r\n");
    Open();
    const QRect frame = form->frameGeometry();
    if (c.expected.x() >= 0) {
      EXPECT_EQ(frame.topLeft(), c.expected);
    } else {
      EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y();
    }
    EXPECT_EQ(form->Client()->size(), QSize(540, 405)) << "the size never changes";
    Close();
  }
}

TEST_F(Persistence, AStoredMinimisedStateMinimisesAfterTheStart) {
  if (kWindows) GTEST_SKIP() << kNoPlacementRecordOffscreen;
  WriteIni("[SETTINGS]\r\nShowCmd=2\r\n");
  Open(false);
  form->show();
  QCoreApplication::processEvents();  // the posted minimise
  EXPECT_TRUE(form->isMinimized());
  // Closed while minimised, it stores the minimised state.
  form->windowHandle()->close();
  Close();
  EXPECT_TRUE(IniBytes().contains("ShowCmd=2\r\n"));
}

}  // namespace
}  // namespace wt
