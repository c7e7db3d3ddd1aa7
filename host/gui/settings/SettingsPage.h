// A page of the settings dialog beyond its own four (direction and the three engine lists): each
// desktop feature brings its page in a module of its own and registers it once at start.
#pragma once
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QBoxLayout;
class QLabel;

namespace vostra::gui {

// The bold heading a page opens with, added to its layout.
QLabel* AddPageHeading(QBoxLayout* layout, const QString& text);

class TSettingsPage {
 public:
  virtual ~TSettingsPage() = default;
  // The caption of the page's button in the dialog's left column.
  virtual QString Title() const = 0;
  // The page itself, made once per dialog; the dialog owns it.
  virtual QWidget* Widget() = 0;
  // OK: the page keeps what the user chose. False when it could not (the page has told the user).
  virtual bool Save() = 0;
};

using SettingsPageFactory = std::unique_ptr<TSettingsPage> (*)();

// Pages appear after the dialog's own, in the order registered.
void RegisterSettingsPage(SettingsPageFactory factory);
const std::vector<SettingsPageFactory>& RegisteredSettingsPages();

}  // namespace vostra::gui
