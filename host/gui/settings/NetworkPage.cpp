/*
 * Settings page for the network proxy, its login and the request time limit, plus the two
 * functions that turn the proxy setting into Qt's application proxy. ProxyFromSetting parses the
 * proxy text; Save uses it to refuse bad input, and ApplyProxySetting uses it to install the
 * stored settings. An empty proxy means Qt's default proxy, with the system configuration turned
 * on.
 */
#include "host/gui/settings/NetworkPage.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "host/core/Settings.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {
namespace {

class TNetworkPage : public TSettingsPage {
 public:
  QString Title() const override { return QStringLiteral("网络"); }

  QWidget* Widget() override {
    if (page_) return page_;
    // stored_ only fills the fields; Save builds new settings from the fields alone.
    stored_ = host::Settings::Instance().Network();
    page_ = new QWidget;
    auto* layout = new QVBoxLayout(page_);
    AddPageHeading(layout, QStringLiteral("网络代理"));
    auto* form = new QFormLayout;
    proxy_ = new QLineEdit(Q(stored_.proxy), page_);
    proxy_->setObjectName(QStringLiteral("editProxy"));
    proxy_->setPlaceholderText(QStringLiteral("http://主机:端口 或 socks5h://主机:端口"));
    form->addRow(QStringLiteral("代理服务器："), proxy_);
    user_ = new QLineEdit(Q(stored_.proxyUser), page_);
    user_->setObjectName(QStringLiteral("editProxyUser"));
    user_->setPlaceholderText(QStringLiteral("代理无需登录时留空"));
    form->addRow(QStringLiteral("用户名："), user_);
    password_ = new QLineEdit(Q(stored_.proxyPassword), page_);
    password_->setObjectName(QStringLiteral("editProxyPassword"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("密码："), password_);
    timeout_ = new QSpinBox(page_);
    timeout_->setObjectName(QStringLiteral("spinTimeout"));
    timeout_->setRange(1, 600);
    timeout_->setSuffix(QStringLiteral(" 秒"));
    // Clamped first, so a stored 0 shows as 1 and 1000 as 600.
    timeout_->setValue(static_cast<int>(std::clamp<long>(stored_.timeoutSec, 1, 600)));
    form->addRow(QStringLiteral("请求时限："), timeout_);
    layout->addLayout(form);
    auto* hint = new QLabel(
        QStringLiteral(
            "所有查询、发音、登录和升级检查都经过此代理，并在时限内结束；代理留空则使用系统的"
            "代理环境变量（http_proxy、https_proxy、no_proxy）。用户名和密码与服务密钥"
            "一起保存（keys.ini，仅本用户可读）。内嵌浏览器在下次启动时使用新的代理。"),
        page_);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch(1);
    return page_;
  }

  bool Save() override {
    if (!page_) return true;
    host::NetworkSettings network;
    // The proxy and user name are trimmed; the password is kept as typed, spaces included.
    network.proxy = U(proxy_->text().trimmed());
    network.proxyUser = U(user_->text().trimmed());
    network.proxyPassword = U(password_->text());
    network.timeoutSec = timeout_->value();
    // An empty proxy passes, since it parses as the default proxy.
    if (!ProxyFromSetting(Q(network.proxy))) {
      ShowMessage(page_,
                  QStringLiteral(
                      "代理地址无效：%1\n请使用 http://主机:端口 或 socks5h://主机:端口 的形式。")
                      .arg(Q(network.proxy)));
      return false;
    }
    std::string error;
    if (!host::Settings::Instance().SaveNetwork(network, &error)) {
      ShowMessage(page_, QStringLiteral("无法保存网络设置：%1").arg(QString::fromStdString(error)));
      return false;
    }
    return true;
  }

 private:
  QWidget* page_ = nullptr;
  QLineEdit* proxy_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QSpinBox* timeout_ = nullptr;
  host::NetworkSettings stored_;
};

}  // namespace

std::optional<QNetworkProxy> ProxyFromSetting(const QString& text) {
  if (text.trimmed().isEmpty()) return QNetworkProxy(QNetworkProxy::DefaultProxy);
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  QNetworkProxy proxy;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    proxy.setType(QNetworkProxy::HttpProxy);
    proxy.setPort(static_cast<quint16>(url.port(scheme == QLatin1String("https") ? 443 : 80)));
  } else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")) {
    proxy.setType(QNetworkProxy::Socks5Proxy);
    proxy.setPort(static_cast<quint16>(url.port(1080)));
  } else {
    return std::nullopt;
  }
  proxy.setHostName(url.host());
  if (!url.userName().isEmpty()) proxy.setUser(url.userName());
  if (!url.password().isEmpty()) proxy.setPassword(url.password());
  return proxy;
}

void ApplyProxySetting() {
  const host::NetworkSettings network = host::Settings::Instance().Network();
  auto proxy = ProxyFromSetting(Q(network.proxy));
  // The user name field replaces any login given in the proxy URL only when it is not empty. The
  // password is set along with it, even when empty.
  if (proxy && proxy->type() != QNetworkProxy::DefaultProxy) {
    if (!network.proxyUser.empty()) {
      proxy->setUser(Q(network.proxyUser));
      proxy->setPassword(Q(network.proxyPassword));
    }
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(*proxy);
  } else {
    // No proxy of our own: the system's configuration, which on Linux is the environment's.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkProxyFactory::setUseSystemConfiguration(true);
  }
}

std::unique_ptr<TSettingsPage> MakeNetworkPage() { return std::make_unique<TNetworkPage>(); }

}  // namespace vostra::gui
