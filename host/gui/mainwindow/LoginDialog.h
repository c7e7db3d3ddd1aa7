// The login dialog: the platform account's name and password, remember-password and auto-login,
// offline use and registration. The login request runs on a worker thread while the dialog stays
// responsive.
#pragma once
#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace vostra::gui {

class TBrowser;

// True when some network interface other than loopback is up.
bool InternetConnected();
// Replaces InternetConnected for the dialogs created afterwards (empty: the real check).
void SetConnectionProbe(std::function<bool()> probe);

class TfLogin : public QDialog {
  Q_OBJECT
 public:
  explicit TfLogin(QWidget* parent = nullptr);

  // The dialog ended with a login or with the offline choice.
  bool Proceed() const { return proceed_; }
  bool Busy() const { return busy_; }

  void btnLoginClick();
  void btnUnLoginClick();
  void btnRegistryClick();

  // Work to do once the dialog is on screen (its first paint), while it waits for the user or
  // for its automatic login: the program builds its main window then.
  void RunOnceShown(std::function<void()> work) { onceShown_ = std::move(work); }

  QLineEdit* edtUser = nullptr;
  QLineEdit* edtPassword = nullptr;
  QCheckBox* chbMemPwd = nullptr;
  QCheckBox* cAutoLogin = nullptr;
  QPushButton* btnRegistry = nullptr;
  QPushButton* btnLogin = nullptr;
  QPushButton* btnUnLogin = nullptr;
  QPushButton* btnCancel = nullptr;
  QWidget* pLoginHint = nullptr;
  QLabel* imgLogin = nullptr;
  TBrowser* wbLoginAd = nullptr;
  QTimer* tLogin = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void BuildControls();
  void AutoLoginClicked(bool checked);
  // True when the server accepted the account. A request that did not reach the server (no
  // connection, time-out, HTTP error) leaves the reason in *networkError; a refused login leaves
  // it empty.
  bool DoLogin(const std::u16string& name, const std::u16string& password,
               std::u16string* networkError);
  void SetBusy(bool busy);

  bool proceed_ = false;
  bool busy_ = false;
  bool shown_ = false;
  std::function<void()> onceShown_;
};

// Runs the login dialog modally, captioned with the application title; true to go on (logged in
// or offline). `whileShown` runs once the dialog is on screen (TfLogin::RunOnceShown).
bool LoginGate(QWidget* owner = nullptr, std::function<void()> whileShown = {});

}  // namespace vostra::gui
