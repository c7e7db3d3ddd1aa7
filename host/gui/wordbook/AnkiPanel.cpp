/*
 * Builds the Anki row of the word book window and runs its two requests to AnkiConnect, reading
 * the deck and note type lists and sending words, each on a thread of its own through OffThread.
 * Each request calls Busy(true) first; its result comes back on the window thread, where
 * Busy(false), a message through Show and the Done signal follow in that order. The boxes start
 * from the saved settings, and Remember saves them again before each send. The AnkiConnect address
 * is read from the settings for each request and never kept by the panel.
 */
#include "host/gui/wordbook/AnkiPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

#include "host/records/AnkiConnect.h"
#include "host/core/SysCfg.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {

namespace {

// Runs `work` on a thread of its own and hands its result to `done` on the window thread, unless
// the panel has gone by then.
template <class Result>
void OffThread(TAnkiPanel* panel, std::function<Result()> work,
               std::function<void(TAnkiPanel*, const Result&)> done) {
  // The guard turns null once the panel is destroyed, and it is tested only on the window thread,
  // since the worker never touches the panel.
  QPointer<TAnkiPanel> guard(panel);
  // Detached: nothing waits for the thread, so an Anki that never answers ties up only this thread
  // and not the window.
  std::thread([guard, work = std::move(work), done = std::move(done)] {
    Result result = work();
    // Posted to qApp rather than to the panel, so the call still runs after the panel is gone and
    // the guard decides; `result` is captured by value.
    QMetaObject::invokeMethod(
        qApp,
        [guard, done, result] {
          if (guard) done(guard.data(), result);
        },
        Qt::QueuedConnection);
  }).detach();
}

// Keeps `keep` as the choice: selected if Anki listed it, otherwise left as edit text when not
// empty. Example: keep "Words" with names {"Default"} gives the item "Default" and the edit text
// "Words", so a typed deck is not lost.
void Fill(QComboBox* box, const std::vector<std::u16string>& names, const QString& keep) {
  box->clear();
  for (const auto& name : names) box->addItem(Q(name));
  const int found = box->findText(keep);
  if (found >= 0)
    box->setCurrentIndex(found);
  else if (!keep.isEmpty())
    box->setEditText(keep);
}

}  // namespace

TAnkiPanel::TAnkiPanel(QWidget* parent, Entries entries)
    : QWidget(parent), entries_(std::move(entries)) {
  setObjectName(QStringLiteral("AnkiPanel"));
  // The saved deck and note type show as edit text before Anki has been asked for any list.
  const host::AnkiSettings settings = host::LoadAnkiSettings(host::SysCfg.SettingsPath);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  deck_ = new QComboBox(this);
  deck_->setObjectName(QStringLiteral("cboxAnkiDeck"));
  deck_->setEditable(true);
  deck_->setMinimumContentsLength(10);
  deck_->setEditText(Q(settings.Deck));
  deck_->lineEdit()->setPlaceholderText(QStringLiteral("牌组"));
  noteType_ = new QComboBox(this);
  noteType_->setObjectName(QStringLiteral("cboxAnkiNoteType"));
  noteType_->setEditable(true);
  noteType_->setMinimumContentsLength(8);
  noteType_->setEditText(Q(settings.NoteType));
  noteType_->lineEdit()->setPlaceholderText(QStringLiteral("Basic"));
  refresh_ = new QPushButton(QStringLiteral("刷新"), this);
  refresh_->setObjectName(QStringLiteral("btnAnkiRefresh"));
  refresh_->setToolTip(QStringLiteral("从 Anki 读取牌组和笔记类型"));
  send_ = new QPushButton(QStringLiteral("发送到Anki"), this);
  send_->setObjectName(QStringLiteral("btnAnkiSend"));
  send_->setToolTip(
      QStringLiteral("把选中的单词（未选中时为全部单词）加入 Anki 牌组；牌组中已有的单词跳过"));
  row->addWidget(new QLabel(QStringLiteral("Anki 牌组："), this));
  row->addWidget(deck_, 1);
  row->addWidget(new QLabel(QStringLiteral("笔记类型："), this));
  row->addWidget(noteType_, 1);
  row->addWidget(refresh_);
  row->addWidget(send_);
  column->addLayout(row);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("lblAnkiMessage"));
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(message_);

  connect(refresh_, &QPushButton::clicked, this, &TAnkiPanel::RefreshChoices);
  connect(send_, &QPushButton::clicked, this, &TAnkiPanel::Send);
}

QString TAnkiPanel::MessageText() const { return message_->text(); }

// The whole settings are loaded and only two fields change, so the address and everything else are
// written back as they were.
void TAnkiPanel::Remember() {
  host::AnkiSettings settings = host::LoadAnkiSettings(host::SysCfg.SettingsPath);
  settings.Deck = U(deck_->currentText().trimmed());
  settings.NoteType = U(noteType_->currentText().trimmed());
  host::SaveAnkiSettings(host::SysCfg.SettingsPath, settings);
}

// Both buttons go off together, so the buttons start only one request at a time; the finished
// request's Show replaces the connecting message.
void TAnkiPanel::Busy(bool busy) {
  refresh_->setEnabled(!busy);
  send_->setEnabled(!busy);
  if (busy) Show(QStringLiteral("正在连接 Anki..."), false);
}

void TAnkiPanel::Show(const QString& message, bool error) {
  message_->setStyleSheet(error ? QStringLiteral("color: #b00020") : QString());
  message_->setText(message);
}

void TAnkiPanel::RefreshChoices() {
  struct Choices {
    std::vector<std::u16string> decks, noteTypes;
    std::string error;
  };
  // Read on the window thread and copied into the worker, which reads neither the panel nor the
  // settings.
  const std::string address = host::LoadAnkiSettings(host::SysCfg.SettingsPath).Address;
  Busy(true);
  OffThread<Choices>(
      this,
      [address] {
        Choices choices;
        // If ModelNames fails after DeckNames succeeded, the decks are filled but ignored, because
        // the window thread checks the error first.
        try {
          host::AnkiConnect anki(address);
          choices.decks = anki.DeckNames();
          choices.noteTypes = anki.ModelNames();
        } catch (const host::AnkiError& e) {
          choices.error = e.what();
        }
        return choices;
      },
      [](TAnkiPanel* panel, const Choices& choices) {
        panel->Busy(false);
        if (!choices.error.empty()) {
          panel->Show(QString::fromStdString(choices.error), true);
        } else {
          // Each box keeps what it shows now; an empty note type falls back to the one
          // DefaultNoteType picks from Anki's list.
          Fill(panel->deck_, choices.decks, panel->deck_->currentText());
          const QString type = panel->noteType_->currentText();
          Fill(panel->noteType_, choices.noteTypes,
               type.isEmpty() ? Q(host::DefaultNoteType(choices.noteTypes)) : type);
          panel->Show(QStringLiteral("Anki 有 %1 个牌组、%2 种笔记类型")
                          .arg(choices.decks.size())
                          .arg(choices.noteTypes.size()),
                      false);
        }
        emit panel->Done();
      });
}

void TAnkiPanel::Send() {
  struct Outcome {
    host::AnkiPushResult result;
    std::string error;
  };
  const std::vector<host::WordBookEntry> entries =
      entries_ ? entries_() : std::vector<host::WordBookEntry>{};
  // Returns before Busy and before any thread, so the buttons stay enabled; Done is still emitted,
  // as after every request.
  if (entries.empty()) {
    Show(QStringLiteral("生词本中没有单词"), true);
    emit Done();
    return;
  }
  // Saved before Anki is asked, so the chosen deck and note type stay even when the send fails.
  Remember();
  const std::string address = host::LoadAnkiSettings(host::SysCfg.SettingsPath).Address;
  const std::u16string deck = U(deck_->currentText().trimmed());
  const std::u16string noteType = U(noteType_->currentText().trimmed());
  Busy(true);
  OffThread<Outcome>(
      this,
      [address, entries, deck, noteType] {
        Outcome outcome;
        try {
          host::AnkiConnect anki(address);
          outcome.result = host::PushToAnki(anki, entries, deck, noteType);
        } catch (const host::AnkiError& e) {
          outcome.error = e.what();
        }
        return outcome;
      },
      [deck](TAnkiPanel* panel, const Outcome& outcome) {
        panel->Busy(false);
        if (!outcome.error.empty()) {
          panel->Show(QString::fromStdString(outcome.error) + QStringLiteral("（生词本未改动）"),
                      true);
        } else {
          // Example: added 5, skipped 2, failed 0 shows the plain message; failed 1 appends the
          // rejected count and shows it in the error colour.
          QString text = QStringLiteral("已加入牌组“%1”：%2 个；牌组中已有、跳过：%3 个")
                             .arg(Q(deck))
                             .arg(outcome.result.added)
                             .arg(outcome.result.skipped);
          if (outcome.result.failed)
            text += QStringLiteral("；Anki 拒绝：%1 个").arg(outcome.result.failed);
          panel->Show(text, outcome.result.failed > 0);
        }
        emit panel->Done();
      });
}

}  // namespace vostra::gui
