// Program entry: the application, the main window Form1, then the hidden new-game dialog
// Form2, and the message loop until the main window closes.
#include <QApplication>

#include "Startup.h"
#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char* argv[]) {
  app::PreferX11Platform();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kvadrel"));
  QApplication::setWindowIcon(app::ApplicationIcon());
  app::InstallRussianStandardTexts(application);

  core::MersenneRandom random;
  TForm1 Form1(random);
  TForm2 Form2;
  Form1.SetForm2(&Form2);

  Form1.show();
  return application.exec();
}
