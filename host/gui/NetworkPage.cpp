/*
 * Offers a settings page for one proxy address, stored as [network] Proxy in the services file,
 * and turns that text into the application-wide Qt proxy. The page's widgets are built on the
 * first Widget() call. Save checks the text with ProxyFromSetting and writes it to the writable
 * services file. ApplyProxySetting then rereads the stored value and installs it. An empty setting
 * falls back to the system proxy configuration.
 */
#include "host/gui/NetworkPage.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QUrl>
#include <QVBoxLayout>

#include "common/AppPaths.h"
#include "common/ProfileFile.h"
#include "host/gui/Messages.h"
#include "common/TextCodec.h"
#include "host/gui/QtText.h"

namespace vostra::gui {
namespace {

std::filesystem::path ServicesFile() { return AppPaths::Current().ServicesFile(); }

QString StoredProxy() {
  return Q(ReadProfileString(ServicesFile(), u"network", u"Proxy", u"")).trimmed();
}

class TNetworkPage : public TSettingsPage {
 public:
  QString Title() const override { return QStringLiteral("网络"); }

  QWidget* Widget() override {
    // Built on the first request, then the same widget is returned every time.
    if (page_) return page_;
    page_ = new QWidget;
    auto* layout = new QVBoxLayout(page_);
    AddPageHeading(layout, QStringLiteral("网络代理"));
    auto* form = new QFormLayout;
    proxy_ = new QLineEdit(StoredProxy(), page_);
    proxy_->setObjectName(QStringLiteral("editProxy"));
    proxy_->setPlaceholderText(QStringLiteral("http://主机:端口 或 socks5h://主机:端口"));
    form->addRow(QStringLiteral("代理服务器："), proxy_);
    layout->addLayout(form);
    auto* hint = new QLabel(QStringLiteral("所有查询、登录和升级检查都经过此代理；留空则使用系统的代理环境变量"
                                           "（http_proxy、https_proxy、no_proxy）。内嵌浏览器在下次启动时使用新的设置。"),
                            page_);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch(1);
    return page_;
  }

  bool Save() override {
    // If the page was never built, the user changed nothing, so saving succeeds.
    if (!proxy_) return true;
    const QString text = proxy_->text().trimmed();
    // Unchanged text is not written again, so saving the same value never fails on an unwritable
    // file.
    if (text == StoredProxy()) return true;
    if (!ProxyFromSetting(text)) {
      ShowMessage(page_, QStringLiteral("代理地址无效：%1\n请使用 http://主机:端口 或 socks5h://主机:端口 的形式。")
                             .arg(text));
      return false;
    }
    // An installed copy's user gets a services.ini of their own for it.
    const std::filesystem::path file = AppPaths::Current().WritableServicesFile();
    // An empty path means there is nowhere to write, and it is reported the same way as a failed
    // write.
    if (file.empty() || !WriteProfileString(file, u"network", u"Proxy", U(text))) {
      ShowMessage(page_, QStringLiteral("无法保存网络设置：%1").arg(Q(FromUtf8(ServicesFile().string()))));
      return false;
    }
    // Reads the value back from the file rather than using the edit's text, so the live proxy is
    // always what was stored.
    ApplyProxySetting();
    return true;
  }

 private:
  QWidget* page_ = nullptr;
  QLineEdit* proxy_ = nullptr;
};

}  // namespace

std::optional<QNetworkProxy> ProxyFromSetting(const QString& text) {
  // Empty text is valid and gives DefaultProxy, meaning no proxy of the program's own.
  if (text.trimmed().isEmpty()) return QNetworkProxy(QNetworkProxy::DefaultProxy);
  // StrictMode refuses malformed text. A bare "host:8080" parses with "host" as the scheme and no
  // host, so it is refused just below.
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  QNetworkProxy proxy;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    proxy.setType(QNetworkProxy::HttpProxy);
    // A missing port defaults by scheme: http gives 80 and https gives 443. Both schemes make the
    // same HttpProxy type.
    proxy.setPort(static_cast<quint16>(url.port(scheme == QLatin1String("https") ? 443 : 80)));
  } else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")) {
    proxy.setType(QNetworkProxy::Socks5Proxy);
    // socks5 and socks5h both map to Socks5Proxy, with 1080 as the default port.
    proxy.setPort(static_cast<quint16>(url.port(1080)));
  } else {
    return std::nullopt;
  }
  proxy.setHostName(url.host());
  // User name and password are copied only when present in the URL.
  if (!url.userName().isEmpty()) proxy.setUser(url.userName());
  if (!url.password().isEmpty()) proxy.setPassword(url.password());
  return proxy;
}

void ApplyProxySetting() {
  const auto proxy = ProxyFromSetting(StoredProxy());
  if (proxy && proxy->type() != QNetworkProxy::DefaultProxy) {
    // Here system lookup is switched off before the program's own proxy is installed. The other
    // branch does the reverse, setting DefaultProxy first and then switching system lookup on.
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
