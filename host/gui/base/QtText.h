// Conversions between the program's UTF-16 strings and Qt's.
#pragma once
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace vostra::gui {

inline QString Q(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
inline std::u16string U(const QString& text) { return text.toStdU16String(); }
inline QString QPath(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

}  // namespace vostra::gui
