/*
 * Builds a read-only settings page about text recognition: which languages the current source
 * language asks for, whether their data is in the tessdata folder, and the package that adds each
 * missing one. Widget builds the page on its first call and returns the same widget after that, so
 * everything shown is read at that moment and not refreshed. The wanted codes come from
 * host::OcrLanguagesFor on the source language, split on '+', and each is looked up in the list
 * that host::OcrLanguages reads from the folder. Save stores nothing and always succeeds.
 */
#include "host/gui/settings/ScreenTextPage.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "host/media/Ocr.h"
#include "host/core/SysCfg.h"
#include "host/gui/base/QtText.h"
#include "host/gui/screentext/ScreenText.h"
#include "host/gui/settings/SelectionSettings.h"

namespace vostra::gui {
namespace {

// "chi_sim+eng" -> {"chi_sim", "eng"}
std::vector<std::string> SplitLanguages(const std::string& languages) {
  // Qt::SkipEmptyParts drops empty pieces, so "" gives no codes and "chi_sim++eng" still gives
  // two.
  std::vector<std::string> codes;
  for (const QString& code :
       QString::fromStdString(languages).split(QLatin1Char('+'), Qt::SkipEmptyParts))
    codes.push_back(code.toStdString());
  return codes;
}

// One line of the list: the readable name and the code, then either the installed mark or the
// package whose installation adds the language.
QString Entry(const host::OcrLanguageInfo& language) {
  const QString name = QStringLiteral("%1 (%2)").arg(OcrLanguageName(language.code),
                                                     QString::fromStdString(language.code));
  if (language.installed) return name + QStringLiteral("　已安装");
  return name +
         QStringLiteral("　未安装：安装 %1 即可添加").arg(QString::fromStdString(language.package));
}

class TScreenTextPage : public TSettingsPage {
 public:
  explicit TScreenTextPage(std::filesystem::path tessdata) : tessdata_(std::move(tessdata)) {}

  QString Title() const override { return QStringLiteral("截图识字"); }

  QWidget* Widget() override {
    // Built once; later calls return the same widget.
    if (page_) return page_;
    page_ = new QWidget;
    auto* layout = new QVBoxLayout(page_);
    AddPageHeading(layout, QStringLiteral("截图翻译与截图识字的文字识别（Tesseract）"));

    // The shortcut is read when the page is built, so a change made on the shortcuts page
    // afterwards shows only in a page built later.
    const QKeySequence keys = LoadSelectionSettings().screenTranslate;
    const QString shortcut =
        keys.isEmpty() ? QStringLiteral("未设快捷键")
                       : QStringLiteral("快捷键 ") + keys.toString(QKeySequence::NativeText);
    auto* usage = new QLabel(QStringLiteral("截图翻译：%1（可在“快捷键”页更改）或托盘菜单；"
                                            "截图识字：托盘菜单，识别的文字复制到剪贴板。")
                                 .arg(shortcut),
                             page_);
    usage->setObjectName(QStringLiteral("lblScreenTextUsage"));
    usage->setWordWrap(true);
    layout->addWidget(usage);

    const std::vector<host::OcrLanguageInfo> languages = host::OcrLanguages(tessdata_);
    const std::string wanted = host::OcrLanguagesFor(host::SysCfg.LangSrc);
    QStringList wantedNames, missingPackages;
    for (const auto& code : SplitLanguages(wanted)) {
      wantedNames << OcrLanguageName(code);
      // A wanted code counts as installed only if the folder's list has it and marks it so. A code
      // absent from the list adds its package too. With "chi_sim+eng" and only eng installed,
      // missingPackages holds only chi_sim's package.
      bool installed = false;
      for (const auto& language : languages)
        if (language.code == code) installed = language.installed;
      if (!installed) missingPackages << QString::fromStdString(host::OcrLanguagePackage(code));
    }
    auto* current = new QLabel(QStringLiteral("识别语言随源语言而定，现在识别：%1")
                                   .arg(wantedNames.join(QStringLiteral("、"))),
                               page_);
    current->setObjectName(QStringLiteral("lblOcrCurrent"));
    current->setWordWrap(true);
    layout->addWidget(current);
    // The red warning appears only when some wanted language lacks its data.
    if (!missingPackages.isEmpty()) {
      auto* missing = new QLabel(QStringLiteral("缺少语言数据，截图识别无法进行：请安装 %1")
                                     .arg(missingPackages.join(QLatin1Char(' '))),
                                 page_);
      missing->setObjectName(QStringLiteral("lblOcrMissing"));
      missing->setWordWrap(true);
      missing->setStyleSheet(QStringLiteral("color: #b00000"));
      layout->addWidget(missing);
    }

    layout->addWidget(new QLabel(QStringLiteral("语言数据："), page_));
    auto* list = new QListWidget(page_);
    list->setObjectName(QStringLiteral("lstOcrLanguages"));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    for (const auto& language : languages) {
      auto* item = new QListWidgetItem(Entry(language), list);
      // Languages without data are drawn in the palette's disabled text colour.
      if (!language.installed)
        item->setForeground(list->palette().brush(QPalette::Disabled, QPalette::Text));
    }
    layout->addWidget(list, 1);
    auto* folder = new QLabel(
        QStringLiteral("文件夹：%1").arg(QString::fromStdString(tessdata_.string())), page_);
    folder->setObjectName(QStringLiteral("lblTessdata"));
    folder->setWordWrap(true);
    // Selectable so the folder path can be copied.
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(folder);
    return page_;
  }

  // Nothing to keep: the page only shows what is installed.
  bool Save() override { return true; }

 private:
  std::filesystem::path tessdata_;
  QWidget* page_ = nullptr;
};

}  // namespace

std::unique_ptr<TSettingsPage> MakeScreenTextPage() {
  // The default folder comes from host::DefaultTessdataDir.
  return MakeScreenTextPage(host::DefaultTessdataDir());
}

std::unique_ptr<TSettingsPage> MakeScreenTextPage(std::filesystem::path tessdata) {
  return std::make_unique<TScreenTextPage>(std::move(tessdata));
}

}  // namespace vostra::gui
