// The settings page 服务: the user's own keys of the translation services that want an account,
// of a language model and of a self-hosted LibreTranslate (files/keys.ini, owner-only; the two
// servers' addresses in services.ini), each service with a 检测 button that translates "hello"
// with that engine alone and shows how the run ended.
#pragma once
#include <functional>
#include <memory>

#include "host/core/Bridge.h"
#include "host/gui/settings/SettingsPage.h"

namespace vostra::gui {

std::unique_ptr<TSettingsPage> MakeServicesPage();

// Where the page's checks and saves reach the text library: by default the libProseFetch.so the
// program is linked with. Tests name another.
void SetServicesPageLibrary(std::function<host::PluginFunctions()> library);

}  // namespace vostra::gui
