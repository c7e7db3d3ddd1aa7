/*
 * Shows a row with the source box (自动 first, then each language), the swap button, the target box
 * and a label for the detected language. It reads and writes a `TLanguagePair` owned by the
 * caller; each user change saves the view settings and emits `Changed`. `DirectionFor` runs for
 * each query: it resolves the target, asks `AutoDirection`, keeps the result for `Swap` and
 * updates the label.
 */
#include "host/gui/views/LanguageBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

#include "host/core/SysCfg.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {

TLanguageBar::TLanguageBar(host::TLanguagePair& stored, QWidget* parent)
    : QWidget(parent), stored_(stored) {
  setObjectName(QStringLiteral("languageBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(4);
  source_ = new QComboBox(this);
  source_->setObjectName(QStringLiteral("cboxSourceLang"));
  source_->setToolTip(QStringLiteral("原文的语言"));
  // Only the source box has this entry at index 0, so `Select` falls back to 自动 for an unknown
  // source id, while the target box falls back to its first listed language.
  source_->addItem(QStringLiteral("自动"), host::kLangAuto);
  target_ = new QComboBox(this);
  target_->setObjectName(QStringLiteral("cboxTargetLang"));
  target_->setToolTip(
      QStringLiteral("译文的语言；源语言为自动时，中文译为此语言，其他语言译为中文"));
  for (const auto& language : host::Languages()) {
    source_->addItem(Q(language.Name), language.Id);
    target_->addItem(Q(language.Name), language.Id);
  }
  swap_ = new QToolButton(this);
  swap_->setObjectName(QStringLiteral("btnSwapLang"));
  swap_->setText(QStringLiteral("⇄"));
  swap_->setToolTip(QStringLiteral("交换源语言和目标语言"));
  swap_->setAutoRaise(true);
  detected_ = new QLabel(this);
  detected_->setObjectName(QStringLiteral("lblDetected"));
  detected_->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(source_);
  row->addWidget(swap_);
  row->addWidget(target_);
  row->addWidget(detected_, 1);

  // `Select` blocks the box's signals, so showing the stored choice here neither calls `Store` nor
  // emits `Changed`.
  Select(source_, stored_.Source);
  // `Target()` rather than `stored_.Target`, so a stored 0 shows the settings' language instead of
  // falling back to index 0.
  Select(target_, Target());
  // `activated` fires only on a user's choice, not on `setCurrentIndex`; the label is cleared
  // because it described text read under the previous source.
  connect(source_, &QComboBox::activated, this, [this] {
    detected_->clear();
    Store();
  });
  connect(target_, &QComboBox::activated, this, [this] { Store(); });
  connect(swap_, &QToolButton::clicked, this, &TLanguageBar::Swap);
}

void TLanguageBar::Select(QComboBox* box, int32_t id) {
  const QSignalBlocker quiet(box);
  const int index = box->findData(id);
  box->setCurrentIndex(index >= 0 ? index : 0);
}

int32_t TLanguageBar::Source() const { return source_->currentData().toInt(); }

int32_t TLanguageBar::Target() const {
  // A nonzero stored target wins; 0 means the side `ForeignSide` picks from the settings' source
  // and target pair.
  if (stored_.Target != 0) return stored_.Target;
  return host::ForeignSide(host::SysCfg.LangSrc, host::SysCfg.LangTar);
}

void TLanguageBar::Store() {
  stored_.Source = source_->currentData().toInt();
  // The box always shows a concrete language, so after any user change the stored target is no
  // longer 0 and stops following the settings.
  stored_.Target = target_->currentData().toInt();
  host::SaveViewSettings();
  emit Changed();
}

host::TDirection TLanguageBar::DirectionFor(std::u16string_view text) {
  // The settings may have changed the language that stands for 0.
  Select(target_, Target());
  last_ = host::AutoDirection(text, Source(), Target());
  asked_ = true;
  // The label is filled only when the source is 自动, since otherwise nothing was detected.
  if (Source() == host::kLangAuto)
    detected_->setText(
        last_.Detected == host::kLangAuto
            ? QStringLiteral("未能识别语言，按%1处理").arg(Q(host::LanguageName(last_.Source)))
            : QStringLiteral("检测到：") + Q(host::LanguageName(last_.Detected)) +
                  // The target box names the language Chinese goes to; say where this text goes
                  // when it is another.
                  (last_.Target != Target()
                       ? QStringLiteral("，译为") + Q(host::LanguageName(last_.Target))
                       : QString()));
  else
    detected_->clear();
  return last_;
}

void TLanguageBar::Swap() {
  // The direction last asked, turned round; before any query, the target and Chinese.
  const int32_t from = asked_ ? last_.Target : Target();
  const int32_t to = asked_ ? last_.Source : kLangChinese;
  Select(source_, from);
  Select(target_, from == to ? kLangChinese : to);
  detected_->clear();
  Store();
}

}  // namespace vostra::gui
