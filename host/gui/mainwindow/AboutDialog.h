// The About dialog: a local page and a button to the maker's web site.
#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

namespace vostra::gui {

class TBrowser;

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  QString GoUrl;
  TBrowser* wbAbout = nullptr;
  QPushButton* btnView = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QLabel* lblEngines = nullptr;  // how many engines there are, counted
};

// Runs the About dialog modally, centred on its owner.
void OpenAbout(QWidget* owner = nullptr);

}  // namespace vostra::gui
