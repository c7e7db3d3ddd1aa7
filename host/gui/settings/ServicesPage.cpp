/*
 * Builds a page with one group box per entry of Services(): a line edit per field, a check button,
 * a result label and a poll timer. LoadStored copies the saved values into stored_, keyed
 * "engine\nname". SaveServices writes only the trimmed values that differ from that copy, keys
 * through SaveKeys and addresses through SetServiceAddress, and then updates the copy. A check
 * saves its service, has the text library reread its settings, clears the service's CheckDelivery
 * and starts TranslateEx with OnCheckResult. The box's timer then calls PollCheck, which joins the
 * delivered document with the library's run report. The library is fetched lazily through a
 * replaceable provider.
 */
#include "host/gui/settings/ServicesPage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/StrUtil.h"
#include "host/core/EngineOutcome.h"
#include "host/core/Settings.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"
#include "web/ServiceKeys.h"
#include "web/Json.h"

namespace vostra::gui {
namespace {

// Source and target passed to TranslateEx when a check translates kCheckText.
constexpr int32_t kEnglish = 1033, kChinese = 2052;
constexpr char16_t kCheckText[] = u"hello";
constexpr char16_t kTextSection[] = u"TextTS";
// With kPatiencePolls at 30 and a poll every 100 ms, the wait lasts about three seconds.
constexpr int kPollMs = 100;
// Polls a finished answer may wait for its document, and a check for its entry in the report.
constexpr int kPatiencePolls = 30;

// An address field is read and written in services.ini's [TextTS] section, keyed by the engine
// name.
struct Field {
  const char16_t* name;  // the key in keys.ini; empty for the service's address in services.ini
  const char* label;
  bool secret;       // shown as a password
  const char* hint;  // placeholder text
};

struct Service {
  const char16_t* engine;  // display name: the section in keys.ini
  std::vector<Field> fields;
};

// A service's position here is its index everywhere: in boxes_, in the Qt connections and in
// DeliveryOf, whose 16 slots cover the 10 services listed.
const std::vector<Service>& Services() {
  static const std::vector<Service> services = {
      {u"DeepL", {{u"key", "密钥：", true, "以 :fx 结尾的为免费版密钥"}}},
      {u"微软翻译",
       {{u"key", "密钥：", true, ""}, {u"region", "区域：", false, "全局资源留空，如 eastasia"}}},
      {u"谷歌云翻译", {{u"key", "API 密钥：", true, ""}}},
      {u"百度翻译", {{u"appid", "APP ID：", true, ""}, {u"key", "密钥：", true, ""}}},
      {u"有道智云", {{u"appKey", "应用ID：", true, ""}, {u"secret", "应用密钥：", true, ""}}},
      {u"腾讯翻译君",
       {{u"SecretId", "SecretId：", true, ""},
        {u"SecretKey", "SecretKey：", true, ""},
        {u"Region", "地域：", false, "ap-beijing"}}},
      {u"彩云小译", {{u"token", "令牌：", true, ""}}},
      {u"火山翻译",
       {{u"AccessKeyId", "AccessKeyId：", true, ""},
        {u"SecretAccessKey", "SecretAccessKey：", true, ""},
        {u"Region", "地域：", false, "cn-north-1"}}},
      {u"AI翻译",
       {{u"", "服务地址：", false, "http://127.0.0.1:11434/v1"},
        {u"model", "模型：", false, "qwen2.5:7b"},
        {u"key", "API 密钥：", true, "本地模型无需密钥"},
        {u"prompt", "提示词：", false, "默认：只输出译文，不加解释"}}},
      {u"LibreTranslate",
       {{u"", "服务地址：", false, "自己的服务器，如 http://127.0.0.1:5000"},
        {u"key", "API 密钥：", true, "服务器要求时填写"}}},
  };
  return services;
}

// This is a function-local static that SetServicesPageLibrary replaces. A page calls it only until
// it holds a library.
std::function<host::PluginFunctions()>& LibraryProvider() {
  static std::function<host::PluginFunctions()> provider = [] {
    return host::PluginFunctions::Linked("libProseFetch.so");
  };
  return provider;
}

// The document a check's run delivered. One per service for the life of the program: a run's
// result may arrive after the page has gone.
struct CheckDelivery {
  std::mutex mutex;
  std::u16string document;
};

CheckDelivery& DeliveryOf(size_t service) {
  // at throws std::out_of_range for an index of 16 or more.
  static std::array<CheckDelivery, 16> deliveries;
  return deliveries.at(service);
}

// On the run's worker thread: keep the document, nothing else.
void OnCheckResult(void* context, const char16_t* document) {
  // The context is the CheckDelivery that StartCheck passed to TranslateEx; PollCheck reads the
  // document under the same mutex.
  auto* delivery = static_cast<CheckDelivery*>(context);
  std::lock_guard lock(delivery->mutex);
  delivery->document = document;
}

// The translation of a successful result document; nothing for any other.
std::optional<std::u16string> TranslationOf(const std::u16string& document) {
  // Unparsable text or a zero Successed gives nothing. Success with a missing or empty result
  // array gives an empty string, and otherwise the first element is used. For example,
  // {"Successed":1,"result":["你好"]} gives "你好".
  const auto json = web::JsonValue::Parse(document);
  if (!json || json->I("Successed") == 0) return std::nullopt;
  const auto result = json->A("result");
  if (!result || result->length() == 0) return std::u16string();
  return result->at(0).AsString();
}

class TServicesPage : public TSettingsPage {
 public:
  QString Title() const override { return QStringLiteral("服务"); }

  QWidget* Widget() override {
    if (page_) return page_;
    // stored_ must be filled before the boxes, because each edit starts with its stored value.
    LoadStored();
    page_ = new QWidget;
    auto* outer = new QVBoxLayout(page_);
    outer->setContentsMargins(0, 0, 0, 0);
    AddPageHeading(outer, QStringLiteral("翻译服务的密钥"));
    auto* hint = new QLabel(
        QStringLiteral("密钥只保存在本机（keys.ini，仅本用户可读），只随请求发给对应的服务。"
                       "“检测”先保存该服务的设置，再用它翻译 hello。"),
        page_);
    hint->setWordWrap(true);
    outer->addWidget(hint);

    auto* scroll = new QScrollArea(page_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    // Boxes are built in Services() order, so boxes_[index] matches Services()[index].
    for (size_t index = 0; index < Services().size(); ++index)
      column->addWidget(BuildBox(index, list));
    column->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);
    return page_;
  }

  bool Save() override {
    // A page never opened has nothing to save.
    if (!page_) return true;
    std::vector<size_t> all;
    // All boxes are passed; SaveServices writes only what changed.
    for (size_t index = 0; index < boxes_.size(); ++index) all.push_back(index);
    return SaveServices(all);
  }

 private:
  struct Row {
    const Field* field;
    QLineEdit* edit;
  };
  struct Box {
    const Service* service;
    std::vector<Row> rows;
    QPushButton* check = nullptr;
    QLabel* result = nullptr;
    QTimer* poll = nullptr;
    // Polls spent waiting, reset by each check and limited by kPatiencePolls.
    int patience = 0;
  };

  // DeepL's key becomes "DeepL\nkey". An address field has an empty name and gives "AI翻译\n", the
  // same form SaveServices uses after saving an address.
  static std::u16string StoredKey(const Service& service, const Field& field) {
    return std::u16string(service.engine) + u"\n" + field.name;
  }

  // What the files hold now: the keys of keys.ini, the addresses of services.ini.
  void LoadStored() {
    const auto keys = host::Settings::Instance().KeysFile();
    const auto services = host::Settings::Instance().ServicesFile();
    // A non-empty name is a key of keys.ini and an empty one reads the address from services.ini,
    // with an empty default either way.
    for (const Service& service : Services())
      for (const Field& field : service.fields)
        stored_[StoredKey(service, field)] =
            *field.name ? keys->ReadString(service.engine, field.name, u"")
                        : services->ReadString(kTextSection, service.engine, u"");
  }

  QGroupBox* BuildBox(size_t index, QWidget* parent) {
    const Service& service = Services()[index];
    const QString engine = Q(service.engine);
    auto* box = new QGroupBox(engine, parent);
    auto* form = new QFormLayout(box);
    Box entry{&service, {}};
    for (const Field& field : service.fields) {
      auto* edit = new QLineEdit(Q(stored_[StoredKey(service, field)]), box);
      // The object name is "edit:DeepL:key", or "edit:AI翻译:address" for an address field.
      edit->setObjectName(
          QStringLiteral("edit:%1:%2")
              .arg(engine, *field.name ? Q(field.name) : QStringLiteral("address")));
      edit->setPlaceholderText(QString::fromUtf8(field.hint));
      if (field.secret) edit->setEchoMode(QLineEdit::Password);
      form->addRow(QString::fromUtf8(field.label), edit);
      entry.rows.push_back({&field, edit});
    }
    auto* line = new QHBoxLayout;
    entry.check = new QPushButton(QStringLiteral("检测"), box);
    entry.check->setObjectName(QStringLiteral("check:%1").arg(engine));
    // Kept from becoming the dialog's default button, so Enter does not start a check.
    entry.check->setAutoDefault(false);
    entry.result = new QLabel(box);
    entry.result->setObjectName(QStringLiteral("result:%1").arg(engine));
    entry.result->setWordWrap(true);
    entry.result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(entry.check);
    line->addWidget(entry.result, 1);
    form->addRow(line);
    // The timer is a child of the box and runs only between StartCheck and Show.
    entry.poll = new QTimer(box);
    entry.poll->setInterval(kPollMs);
    // The box is the context object, so these connections end when the box is destroyed; the
    // lambdas reach their Box again through index.
    QObject::connect(entry.check, &QPushButton::clicked, box, [this, index] { StartCheck(index); });
    QObject::connect(entry.poll, &QTimer::timeout, box, [this, index] { PollCheck(index); });
    boxes_.push_back(entry);
    return box;
  }

  std::optional<host::PluginFunctions> Library() {
    // A page gets its library once and caches it. A std::exception stores its message in
    // libraryError_ and leaves library_ empty, so the next call tries again.
    if (!library_) {
      try {
        library_ = LibraryProvider()();
      } catch (const std::exception& e) {
        libraryError_ = QString::fromUtf8(e.what());
        return std::nullopt;
      }
    }
    return library_;
  }

  // Writes what changed in the given services through the settings service.
  bool SaveServices(const std::vector<size_t>& indexes) {
    std::vector<ServiceKeyValue> keys;
    std::vector<std::pair<std::u16string, std::u16string>> addresses;
    for (const size_t index : indexes) {
      for (const Row& row : boxes_[index].rows) {
        // Values are trimmed before comparing, so a stored "abc" and a field holding " abc " count
        // as unchanged and are not written.
        const std::u16string value = Trim(U(row.edit->text()));
        if (value == stored_[StoredKey(*boxes_[index].service, *row.field)]) continue;
        if (*row.field->name)
          keys.push_back({boxes_[index].service->engine, row.field->name, value});
        else
          addresses.emplace_back(boxes_[index].service->engine, value);
      }
    }
    // When nothing changed, no file is touched.
    if (keys.empty() && addresses.empty()) return true;
    host::Settings& settings = host::Settings::Instance();
    std::string error;
    // Keys go first, all in one call, even with an empty list when only addresses changed. On
    // failure stored_ stays as it was and no address is tried.
    if (!settings.SaveKeys(keys, &error)) {
      ShowMessage(
          page_,
          WithDetail(QStringLiteral("无法保存服务密钥：%1").arg(QPath(settings.Paths().KeysFile())),
                     QString::fromStdString(error)));
      return false;
    }
    // The copy follows only saved values, so a value that failed to save is written again on the
    // next save.
    for (const ServiceKeyValue& key : keys) stored_[key.engine + u"\n" + key.name] = key.value;
    for (const auto& [engine, address] : addresses) {
      // Addresses are saved one by one and a failure stops the rest; the keys and any earlier
      // address stay saved.
      if (!settings.SetServiceAddress(kTextSection, engine, address, &error)) {
        ShowMessage(page_,
                    QStringLiteral("无法保存服务地址：%1").arg(QString::fromStdString(error)));
        return false;
      }
      stored_[engine + u"\n"] = address;
    }
    return true;
  }

  void Show(Box& box, const QString& text) {
    // Every way a check ends goes through here: the timer stops and the button works again.
    box.poll->stop();
    box.check->setEnabled(true);
    box.result->setText(text);
  }

  // Saves the service's settings and translates "hello" with its engine alone; the run goes on
  // the library's worker thread, and a timer watches the library's report of it.
  void StartCheck(size_t index) {
    Box& box = boxes_[index];
    // A failed save has already shown its message, and no check runs on unsaved settings.
    if (!SaveServices({index})) return;
    const auto library = Library();
    if (!library || !library->TranslateEx) {
      Show(box, QStringLiteral("无法检测：文本翻译库不可用（%1）").arg(libraryError_));
      return;
    }
    // The library reads what is saved now, whoever else follows the settings.
    library->UpdateConfig();
    CheckDelivery& delivery = DeliveryOf(index);
    {
      std::lock_guard lock(delivery.mutex);
      // Cleared before the run starts so the previous check's document is not taken for this
      // one's.
      delivery.document.clear();
    }
    // The button stays disabled until Show ends this check, so a service has only one check at a
    // time.
    box.check->setEnabled(false);
    box.result->setText(QStringLiteral("检测中……"));
    box.patience = 0;
    library->TranslateEx(kCheckText, kEnglish, kChinese, box.service->engine, nullptr, nullptr,
                         &OnCheckResult, &delivery);
    box.poll->start();
  }

  // Each poll copies the delivered document and then looks for this engine in the library's run
  // report. Without an entry the document alone decides. A running entry waits and an answered one
  // waits for its translation. Any other end shows the library's explanation with its detail.
  void PollCheck(size_t index) {
    Box& box = boxes_[index];
    std::u16string document;
    {
      CheckDelivery& delivery = DeliveryOf(index);
      std::lock_guard lock(delivery.mutex);
      document = delivery.document;
    }
    const auto library = Library();
    // The report is requested on every poll; without a library or its getRunOutcomes it is empty.
    const std::vector<host::TEngineOutcome> outcomes =
        library && library->getRunOutcomes ? host::ParseOutcomes(library->getRunOutcomes())
                                           : std::vector<host::TEngineOutcome>{};
    const host::TEngineOutcome* outcome = nullptr;
    // The last entry naming the engine wins.
    for (const auto& entry : outcomes)
      if (entry.EngineName == box.service->engine) outcome = &entry;

    if (!outcome) {
      // A library without the report: the document alone tells.
      if (!document.empty()) {
        // Any document ends the check, showing its translation or 未能翻译 when it was not a success.
        const auto translation = TranslationOf(document);
        Show(box, translation ? QStringLiteral("可用：%1").arg(Q(*translation))
                              : QStringLiteral("未能翻译"));
        return;
      }
      // With a report, an entry that is gone (a new query took its place) ended unseen.
      if (library && library->getRunOutcomes && ++box.patience > kPatiencePolls)
        Show(box, QStringLiteral("检测未完成"));
      return;
    }
    // A running entry is waited for without using patience.
    if (outcome->Running()) return;
    if (outcome->Answered()) {
      // An answered run whose document is absent or not a successful translation waits up to 30
      // more polls, then shows 可用 with an empty text.
      const auto translation = document.empty() ? std::nullopt : TranslationOf(document);
      // The report comes just before the document.
      if (!translation && ++box.patience <= kPatiencePolls) return;
      Show(box, QStringLiteral("可用：%1").arg(translation ? Q(*translation) : QString()));
      return;
    }
    // What happened in the user's words; the service's or the network's own below.
    Show(box, WithDetail(Q(host::OutcomeExplanation(*outcome)),
                         QString::fromStdString(outcome->Detail)));
  }

  QWidget* page_ = nullptr;
  std::vector<Box> boxes_;
  std::map<std::u16string, std::u16string> stored_;  // "engine\nname" -> value as saved
  // Empty until the provider first succeeds.
  std::optional<host::PluginFunctions> library_;
  QString libraryError_;  // why the text library could not be reached
};

}  // namespace

std::unique_ptr<TSettingsPage> MakeServicesPage() { return std::make_unique<TServicesPage>(); }

void SetServicesPageLibrary(std::function<host::PluginFunctions()> library) {
  // Pages that already hold a library keep it; the new provider serves only those that ask later.
  LibraryProvider() = std::move(library);
}

}  // namespace vostra::gui
