/*
 * Builds the page for the two global shortcuts. Each gets a key editor, a line under it with the
 * state TGlobalShortcuts reports, and the commands to enter in the desktop's own settings when the
 * program cannot bind keys. Save writes both sequences through SaveSelectionSettings, whose
 * observers bind them, then reads the states back. It keeps the dialog open when a key is taken or
 * invalid. ShowStates runs when the page is built, whenever the shortcuts service reports a
 * change, and after each save.
 */
#include "host/gui/settings/ShortcutsPage.h"

#include <QFormLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <array>

#include "host/gui/desktop/GlobalShortcut.h"
#include "host/gui/base/Messages.h"
#include "host/gui/settings/SelectionSettings.h"

namespace vostra::gui {
namespace {

using Action = TGlobalShortcuts::Action;
using State = TGlobalShortcuts::State;

// The command lines shown for the desktop's custom shortcuts.
const QString kSelectionCommand = QStringLiteral("VostraDesk --translate-selection");
const QString kScreenCommand = QStringLiteral("VostraDesk --ocr");

// The keys as the user sees them, in NativeText form, for the state messages.
QString Portable(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }

QString StateText(State state, const QKeySequence& keys) {
  switch (state) {
    case State::Off: return QStringLiteral("未设置");
    case State::Active: return QStringLiteral("可用");
    case State::Pending: return QStringLiteral("等待桌面确认…");
    case State::Taken: return QStringLiteral("%1 已被其他程序占用，请换一个").arg(Portable(keys));
    case State::Invalid:
      return QStringLiteral("%1 不可用：请用一个键加 Ctrl、Alt 或 Meta（功能键可单独使用）")
          .arg(Portable(keys));
    case State::Unsupported: return QStringLiteral("此桌面不允许程序注册，请按下方说明设置");
  }
  // A value outside the enum gives an empty text.
  return {};
}

class TShortcutsPage : public TSettingsPage {
 public:
  QString Title() const override { return QStringLiteral("快捷键"); }

  QWidget* Widget() override {
    if (page_) return page_;
    // The saved shortcuts fill the editors.
    const TSelectionSettings settings = LoadSelectionSettings();
    page_ = new QWidget;
    auto* layout = new QVBoxLayout(page_);
    AddPageHeading(layout, QStringLiteral("全局快捷键"));

    auto* form = new QFormLayout;
    const std::array<QString, 2> captions = {QStringLiteral("划词翻译："),
                                             QStringLiteral("截图翻译：")};
    const std::array<QString, 2> names = {QStringLiteral("editTranslateSelection"),
                                          QStringLiteral("editScreenTranslate")};
    const std::array<QKeySequence, 2> keys = {settings.translateSelection,
                                              settings.screenTranslate};
    // Index 0 is selection translation and 1 is screen translation. ShowStates turns i into
    // Action(i), so this order must match the Action enum.
    for (size_t i = 0; i < edits_.size(); ++i) {
      edits_[i] = new QKeySequenceEdit(keys[i], page_);
      edits_[i]->setObjectName(names[i]);
      edits_[i]->setClearButtonEnabled(true);
      // One key with its modifiers: a second one typed within the editor's pause replaces it.
      QKeySequenceEdit* edit = edits_[i];
      QObject::connect(edit, &QKeySequenceEdit::editingFinished, edit, [edit] {
        const QKeySequence typed = edit->keySequence();
        // Typing Ctrl+A and then Ctrl+B quickly gives a two-key sequence, and this keeps only
        // Ctrl+B.
        if (typed.count() > 1) edit->setKeySequence(QKeySequence(typed[typed.count() - 1]));
      });
      states_[i] = new QLabel(page_);
      states_[i]->setObjectName(names[i] + QStringLiteral("State"));
      states_[i]->setWordWrap(true);
      auto* cell = new QVBoxLayout;
      cell->addWidget(edits_[i]);
      cell->addWidget(states_[i]);
      form->addRow(captions[i], cell);
    }
    layout->addLayout(form);

    // Where the program cannot bind keys itself: the commands for the desktop's settings.
    commands_ = new QWidget(page_);
    commands_->setObjectName(QStringLiteral("desktopCommands"));
    auto* commandLayout = new QVBoxLayout(commands_);
    commandLayout->setContentsMargins(0, 0, 0, 0);
    auto* hint =
        new QLabel(QStringLiteral("此桌面（如 Wayland）不允许程序自行注册全局快捷键。请在桌面的"
                                  "“键盘 → 自定义快捷键”设置中添加快捷键，命令分别为："),
                   commands_);
    hint->setWordWrap(true);
    commandLayout->addWidget(hint);
    for (const QString& command : {kSelectionCommand, kScreenCommand}) {
      auto* line = new QLineEdit(command, commands_);
      line->setReadOnly(true);
      commandLayout->addWidget(line);
    }
    layout->addWidget(commands_);
    layout->addStretch(1);
    ShowStates();
    // Without a shortcuts service nothing is connected and both states read as unsupported. With
    // page_ as the context, the connection ends with the page.
    if (TGlobalShortcuts* shortcuts = TGlobalShortcuts::Instance())
      QObject::connect(shortcuts, &TGlobalShortcuts::StateChanged, page_, [this] { ShowStates(); });
    return page_;
  }

  bool Save() override {
    // A page never opened changes nothing.
    if (!page_) return true;
    // Loaded first so the clipboard watch keeps its saved value.
    TSelectionSettings settings = LoadSelectionSettings();
    settings.translateSelection = edits_[0]->keySequence();
    settings.screenTranslate = edits_[1]->keySequence();
    // The selection translation follows the settings and binds the keys.
    if (!SaveSelectionSettings(settings)) {
      ShowMessage(page_, QStringLiteral("无法保存快捷键设置。"));
      return false;
    }
    TGlobalShortcuts* shortcuts = TGlobalShortcuts::Instance();
    // Without a shortcuts service the saved keys stand and the dialog may close.
    if (!shortcuts) return true;
    // States are read right after saving; Pending and Unsupported do not block the dialog.
    ShowStates();
    // A key another program holds (or one that is no key) is said here, and the dialog stays.
    for (Action action : {Action::TranslateSelection, Action::ScreenTranslate}) {
      const State state = shortcuts->StateOf(action);
      if (state == State::Taken || state == State::Invalid) {
        ShowMessage(page_, StateText(state, shortcuts->SequenceOf(action)));
        return false;
      }
    }
    return true;
  }

 private:
  // The commands show when there is no shortcuts service, when its backend is None, or when either
  // action is unsupported.
  void ShowStates() {
    TGlobalShortcuts* shortcuts = TGlobalShortcuts::Instance();
    bool bindsKeys = shortcuts && shortcuts->GetBackend() != TGlobalShortcuts::Backend::None;
    for (size_t i = 0; i < edits_.size(); ++i) {
      const Action action = Action(i);
      const State state = shortcuts ? shortcuts->StateOf(action) : State::Unsupported;
      if (state == State::Unsupported) bindsKeys = false;
      states_[i]->setText(
          StateText(state, shortcuts ? shortcuts->SequenceOf(action) : QKeySequence()));
    }
    commands_->setVisible(!bindsKeys);
  }

  // A QPointer turns null when the dialog deletes the page, so Widget builds a new one and Save
  // skips until then.
  QPointer<QWidget> page_;
  // Filled by Widget and used only while page_ is set.
  std::array<QKeySequenceEdit*, 2> edits_{};
  std::array<QLabel*, 2> states_{};
  QWidget* commands_ = nullptr;
};

}  // namespace

std::unique_ptr<TSettingsPage> MakeShortcutsPage() { return std::make_unique<TShortcutsPage>(); }

}  // namespace vostra::gui
