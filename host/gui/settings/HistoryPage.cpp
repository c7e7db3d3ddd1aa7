/*
 * Settings page for keeping query history and for the AnkiConnect address. The page's widgets are
 * built on the first Widget call from the history and Anki settings stored in the settings file.
 * Save validates the address, then writes both groups back to that file. Before Widget has run,
 * Save does nothing and reports success.
 */
#include "host/gui/settings/HistoryPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/TextCodec.h"
#include "host/records/AnkiConnect.h"
#include "host/records/QueryHistory.h"
#include "host/core/SysCfg.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {
namespace {

class THistoryPage : public TSettingsPage {
 public:
  QString Title() const override { return QStringLiteral("历史"); }

  QWidget* Widget() override {
    if (page_) return page_;
    // Both groups are read fresh from the settings file when the page is first built, not from the
    // running configuration.
    const host::HistorySettings history = host::LoadHistorySettings(host::SysCfg.SettingsPath);
    const host::AnkiSettings anki = host::LoadAnkiSettings(host::SysCfg.SettingsPath);
    page_ = new QWidget;
    auto* layout = new QVBoxLayout(page_);
    AddPageHeading(layout, QStringLiteral("查询历史"));
    keep_ = new QCheckBox(QStringLiteral("保存查询历史"), page_);
    keep_->setObjectName(QStringLiteral("chkKeepHistory"));
    keep_->setChecked(history.Keep);
    layout->addWidget(keep_);
    auto* form = new QFormLayout;
    limit_ = new QSpinBox(page_);
    limit_->setObjectName(QStringLiteral("spinHistoryLimit"));
    // The spin box holds a stored limit outside 1..kMaxHistoryLimit at the nearest bound.
    limit_->setRange(1, static_cast<int>(host::kMaxHistoryLimit));
    limit_->setSingleStep(1000);
    limit_->setValue(static_cast<int>(history.Limit));
    limit_->setSuffix(QStringLiteral(" 条"));
    form->addRow(QStringLiteral("最多保存："), limit_);
    layout->addLayout(form);
    auto* hint =
        new QLabel(QStringLiteral("关闭后不再记录任何查询，已有的记录保留，可在“历史”窗口中清空。"
                                  "超过上限时最早的记录先删除。"),
                   page_);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    // toggled fires only on a change, so the next line sets the starting state by hand.
    QObject::connect(keep_, &QCheckBox::toggled, limit_, &QWidget::setEnabled);
    limit_->setEnabled(history.Keep);

    AddPageHeading(layout, QStringLiteral("Anki"));
    auto* ankiForm = new QFormLayout;
    address_ = new QLineEdit(QString::fromStdString(anki.Address), page_);
    address_->setObjectName(QStringLiteral("editAnkiAddress"));
    // An empty field shows the default address and is saved as that default.
    address_->setPlaceholderText(QString::fromLatin1(host::kDefaultAnkiAddress));
    ankiForm->addRow(QStringLiteral("AnkiConnect 地址："), address_);
    layout->addLayout(ankiForm);
    auto* ankiHint = new QLabel(
        QStringLiteral("生词本窗口通过 Anki 的 AnkiConnect 插件把单词直接加入牌组。"), page_);
    ankiHint->setWordWrap(true);
    layout->addWidget(ankiHint);
    layout->addStretch(1);
    return page_;
  }

  bool Save() override {
    if (!page_) return true;
    const QString address = address_->text().trimmed();
    if (!address.isEmpty() && !address.startsWith(QLatin1String("http://")) &&
        !address.startsWith(QLatin1String("https://"))) {
      ShowMessage(page_,
                  QStringLiteral("AnkiConnect 地址无效：%1\n请使用 http://主机:端口 的形式。")
                      .arg(address));
      return false;
    }
    // Reloaded so that Anki fields this page does not show keep their stored values.
    host::AnkiSettings anki = host::LoadAnkiSettings(host::SysCfg.SettingsPath);
    anki.Address = address.isEmpty() ? host::kDefaultAnkiAddress : address.toStdString();
    // The history settings are written first; if that fails, the Anki write is not tried. Either
    // failure shows the same error naming the file.
    if (!host::SaveHistorySettings(host::SysCfg.SettingsPath,
                                   {keep_->isChecked(), static_cast<size_t>(limit_->value())}) ||
        !host::SaveAnkiSettings(host::SysCfg.SettingsPath, anki)) {
      ShowError(page_, QStringLiteral("无法写入设置文件 %1").arg(QPath(host::SysCfg.SettingsPath)));
      return false;
    }
    return true;
  }

 private:
  QWidget* page_ = nullptr;
  QCheckBox* keep_ = nullptr;
  QSpinBox* limit_ = nullptr;
  QLineEdit* address_ = nullptr;
};

}  // namespace

std::unique_ptr<TSettingsPage> MakeHistoryPage() { return std::make_unique<THistoryPage>(); }

}  // namespace vostra::gui
