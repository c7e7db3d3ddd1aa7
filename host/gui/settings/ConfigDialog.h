// The settings dialog: the default translation direction and the engines of the three kinds.
#pragma once
#include <QDialog>
#include <array>
#include <memory>
#include <vector>

#include "host/core/SysCfg.h"
#include "host/gui/settings/SettingsPage.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace vostra::gui {

class TConfigDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TConfigDialog(QWidget* parent = nullptr);

  // Shows a page (0 direction, 1 dictionary, 2 translation, 3 examples, then the registered
  // pages) with its button bold.
  void ShowPage(int page);
  int CurrentPage() const;

  // The user picked a row in one of the direction lists (the direction rule runs).
  void SourcePicked(int row);
  void TargetPicked(int row);
  void ApplyDirection(int row, host::DirectionSide chosen);

  QPushButton* btnFangxiang = nullptr;
  QPushButton* btnDict = nullptr;
  QPushButton* btnText = nullptr;
  QPushButton* btnExam = nullptr;
  QComboBox* cboxlangSrc = nullptr;
  QComboBox* cboxlangTar = nullptr;
  QListWidget* clstDict = nullptr;
  QListWidget* clstText = nullptr;
  QListWidget* clstExam = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void done(int result) override;

 private:
  QWidget* BuildDirectionPage();
  QWidget* BuildEnginePage(const QString& heading, QListWidget*& list, const QString& name);
  void SaveChoices();

  QStackedWidget* pages_ = nullptr;
  std::vector<QPushButton*> pageButtons_;
  std::vector<std::unique_ptr<TSettingsPage>> extraPages_;
  QPushButton* currentButton_ = nullptr;
};

// Runs the settings dialog modally on the given page.
void ShowConfigDialog(int page, QWidget* owner = nullptr);

}  // namespace vostra::gui
