/*
 * Settings page for local dictionary files. It lists the dictionaries that
 * localdict::LocalDictionaries finds with the program file's options, each with a switch, plus the
 * extra folders to search. options_ is the working copy: Refresh first pulls the current switches
 * into it, then searches again, so adding or removing a folder keeps the user's picks. Save takes
 * the choices once more and writes options_ into the program file.
 */
#include "host/gui/settings/LocalDictsPage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/TextCodec.h"
#include "host/core/Settings.h"
#include "localdict/LocalDictSettings.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {
namespace {

// A value outside the three cases gives an empty name.
QString FormatName(localdict::DictFormat format) {
  switch (format) {
    case localdict::DictFormat::StarDict: return QStringLiteral("StarDict");
    case localdict::DictFormat::Dictd: return QStringLiteral("dictd");
    case localdict::DictFormat::Mdict: return QStringLiteral("MDict");
  }
  return {};
}

// Example: a StarDict file named X with 1200 words gives "X  (StarDict，1200 词)  " followed by its
// path, with the reader's problem appended when there is one.
QString Describe(const localdict::DictionaryStatus& d) {
  QString text = Q(d.name) + QStringLiteral("  (") + FormatName(d.format) +
                 QStringLiteral("，%1 词)  ").arg(d.wordCount) +
                 QString::fromStdString(d.path.string());
  // The reader's own words follow as details.
  if (!d.problem.empty())
    text += QStringLiteral("  —— 无法使用（详情：%1）").arg(QString::fromStdString(d.problem));
  return text;
}

class TLocalDictsPage : public TSettingsPage {
 public:
  QString Title() const override { return QStringLiteral("本地词典"); }

  QWidget* Widget() override {
    if (page_) return page_;
    // Read once, when the page is first built; later edits live only in options_ until Save.
    options_ = localdict::ReadLocalDictSettings(*host::Settings::Instance().ProgramFile());

    page_ = new QWidget;
    auto* layout = new QVBoxLayout(page_);
    AddPageHeading(layout, QStringLiteral("本地词典（StarDict、dictd、MDict 词典文件）"));

    dictionaries_ = new QListWidget(page_);
    dictionaries_->setObjectName(QStringLiteral("lstLocalDicts"));
    layout->addWidget(dictionaries_, 1);

    layout->addWidget(new QLabel(QStringLiteral("其他词典文件夹："), page_));
    folders_ = new QListWidget(page_);
    folders_->setObjectName(QStringLiteral("lstDictFolders"));
    for (const auto& folder : options_.extraFolders)
      folders_->addItem(QString::fromStdString(folder.string()));
    layout->addWidget(folders_);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("添加文件夹…"), page_);
    add->setObjectName(QStringLiteral("btnAddDictFolder"));
    add->setAutoDefault(false);
    auto* remove = new QPushButton(QStringLiteral("移除"), page_);
    remove->setObjectName(QStringLiteral("btnRemoveDictFolder"));
    remove->setAutoDefault(false);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // A cancelled folder dialog returns an empty string and changes nothing.
    QObject::connect(add, &QPushButton::clicked, page_, [this] {
      const QString folder =
          QFileDialog::getExistingDirectory(page_, QStringLiteral("添加词典文件夹"));
      if (folder.isEmpty()) return;
      folders_->addItem(folder);
      Refresh();
    });
    QObject::connect(remove, &QPushButton::clicked, page_, [this] {
      // With no current item the pointer is null and deleting it does nothing; Refresh searches
      // again either way.
      delete folders_->currentItem();
      Refresh();
    });

    auto* hint = new QLabel(
        QStringLiteral(
            "也会查找：程序的 dicts 文件夹、%1、/usr/share/stardict/dic、/usr/share/dictd。"
            "取消勾选可停用单个词典。")
            .arg(QString::fromStdString(localdict::LocalDictionaries::UserFolder().string())),
        page_);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    Refresh();
    return page_;
  }

  bool Save() override {
    if (!page_) return true;
    TakeChoices();
    host::Settings& settings = host::Settings::Instance();
    // A file that could not be read: the dialog has said so already.
    if (!settings.ProgramFile()->LoadError().empty()) return false;
    std::string error;
    // The lambda writes the whole of options_ (folders and disabled names) into the program file.
    if (!settings.EditProgramFile(
            [this](ProfileFile& file) { localdict::WriteLocalDictSettings(file, options_); },
            &error)) {
      ShowMessage(page_,
                  QStringLiteral("无法保存本地词典的设置：%1").arg(QString::fromStdString(error)));
      return false;
    }
    return true;
  }

 private:
  // The folders and switches as the page shows them now.
  void TakeChoices() {
    // The folder list is rebuilt entirely from the list widget's rows, in their order.
    options_.extraFolders.clear();
    for (int i = 0; i < folders_->count(); ++i)
      options_.extraFolders.emplace_back(folders_->item(i)->text().toStdString());
    for (int i = 0; i < dictionaries_->count(); ++i) {
      const QListWidgetItem* item = dictionaries_->item(i);
      // One that cannot be read has no switch: it is not turned off by being listed.
      if (!item->data(Qt::CheckStateRole).isValid()) continue;
      const std::u16string name = U(item->data(Qt::UserRole).toString());
      auto& off = options_.disabled;
      // An unchecked dictionary not yet listed is added, and a checked listed one is removed.
      // Names of dictionaries not found in this search are left in the list.
      const bool listed = std::find(off.begin(), off.end(), name) != off.end();
      if (item->checkState() == Qt::Unchecked && !listed) off.push_back(name);
      if (item->checkState() == Qt::Checked && listed)
        off.erase(std::remove(off.begin(), off.end(), name), off.end());
    }
  }

  void Refresh() {
    // On the first build the list is empty and there is nothing to take.
    if (dictionaries_->count() > 0) TakeChoices();
    dictionaries_->clear();
    localdict::LocalDictionaries found(options_);
    for (const auto& d : found.List()) {
      auto* item = new QListWidgetItem(Describe(d), dictionaries_);
      item->setData(Qt::UserRole, Q(d.name));
      if (!d.problem.empty()) {
        // An unreadable dictionary gets no check state, which TakeChoices uses to skip it.
        item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        continue;
      }
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(d.enabled ? Qt::Checked : Qt::Unchecked);
    }
    // This row has neither a check state nor a name, so TakeChoices skips it too.
    if (dictionaries_->count() == 0)
      new QListWidgetItem(QStringLiteral("没有找到词典文件。"), dictionaries_);
  }

  QWidget* page_ = nullptr;
  QListWidget* dictionaries_ = nullptr;
  QListWidget* folders_ = nullptr;
  localdict::LocalDictionariesOptions options_;
};

}  // namespace

std::unique_ptr<TSettingsPage> MakeLocalDictsPage() { return std::make_unique<TLocalDictsPage>(); }

}  // namespace vostra::gui
