// A later copy of the program with a running one: its request (or "show") goes to the running
// copy, and the process ends with the status of how that went.
#pragma once
#include <QString>

#include "host/gui/instance/SingleInstance.h"

namespace vostra::gui {

// The process's exit status for a delivery, with what went wrong on stderr: 0 when the running
// copy took it, 1 when it refused it or did not answer.
int ReportDelivery(TSingleInstance::Delivery delivery, const QString& reason);

// What the program prints for a usage error: the message and how to see the usage.
void ReportUsageError(const QString& message);

// The usage of the program's own options, --help and --version.
QString ProgramUsage();

}  // namespace vostra::gui
