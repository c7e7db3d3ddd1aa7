// VostraDesk, the executable: a request for the copy that runs already is handed over at once,
// before anything of the window toolkit or the browser is loaded (a desktop shortcut may start one
// at every press); otherwise the program itself, libVostraDesk.so beside the plug-ins, is loaded
// and run. --help and --version need no display.
#include <dlfcn.h>

#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <variant>

#include "common/AppPaths.h"
#include "host/gui/instance/HandOver.h"
#include "host/gui/instance/QuietLog.h"
#include "host/gui/instance/SingleInstance.h"

using namespace vostra;
using namespace vostra::gui;

namespace {

constexpr char kProgramLibrary[] = "libVostraDesk.so";

// The program's main, in its library.
int RunProgram(int argc, char** argv) {
  const auto path = AppPaths::PluginFolder() / kProgramLibrary;
  void* program = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  using Main = int(int, char**);
  auto* run = program ? reinterpret_cast<Main*>(dlsym(program, "VostraDeskMain")) : nullptr;
  if (!run) {
    const char* error = dlerror();
    std::fprintf(stderr, "VostraDesk: %s cannot be loaded: %s\n", path.c_str(),
                 error ? error : "VostraDeskMain is missing");
    return 1;
  }
  return run(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const auto commandLine = ParseCommandLine(arguments);
  if (const QString* error = std::get_if<QString>(&commandLine)) {
    ReportUsageError(*error);
    return 2;
  }
  // Among the arguments that are not the values of the program's own options.
  const QStringList& rest = std::get<TCommandLine>(commandLine).rest;
  if (rest.contains(QLatin1String("--help")) || rest.contains(QLatin1String("-h"))) {
    std::fputs(qPrintable(ProgramUsage()), stdout);
    return 0;
  }
  if (rest.contains(QLatin1String("--version"))) {
    std::printf("VostraDesk %s\n", VOSTRA_VERSION);
    return 0;
  }

  // A copy that runs listens on the instance's socket once its window is there: the request (or
  // "show") goes to it. Without an answer the program starts and decides as it always did.
  InstallMessageHandler(logging::Current());
  const TSingleInstance instance(QStringLiteral("TOOLS_VOSTRA_TRANSLATE"));
  if (QFileInfo::exists(instance.SocketPath())) {
    const auto& request = std::get<TCommandLine>(commandLine).request;
    QString reason;
    const TSingleInstance::Delivery delivery =
        instance.Send(request.value_or(TInstanceRequest{}), &reason);
    if (delivery != TSingleInstance::Delivery::NoAnswer) {
      std::fflush(nullptr);
      return ReportDelivery(delivery, reason);
    }
  }
  return RunProgram(argc, argv);
}
