// The settings page 网络: the proxy that every engine, the pronunciation, the login, the update
// check and the embedded browsers go through ([network] Proxy of services.ini, its credentials
// in keys.ini), and the time limit of a request ([network] Timeout).
#pragma once
#include <QNetworkProxy>
#include <QString>
#include <optional>

#include "host/gui/settings/SettingsPage.h"

namespace vostra::gui {

// "http://host:port", "https://…", "socks5://…" or "socks5h://…" as Qt's proxy; an empty text is
// no proxy of the program's own (the environment's proxy variables apply). Nothing for a text
// that names no usable proxy.
std::optional<QNetworkProxy> ProxyFromSetting(const QString& text);
// The proxy of the settings for Qt's own connections (the embedded browsers); called at start
// and whenever the settings service says services.ini or keys.ini changed. An empty setting leaves
// Qt to the environment's variables.
void ApplyProxySetting();

std::unique_ptr<TSettingsPage> MakeNetworkPage();

}  // namespace vostra::gui
