// The language bar of the 翻译 tab and of the popup: the source (自动 first), ⇄ and the target,
// and what the last text was found to be ("检测到：英文"). Its choice is remembered in the
// settings pair it is given ([View] TextFrom/TextTo, PopupFrom/PopupTo).
//
// With the source 自动 the target is the language Chinese text goes to; any other text goes to
// Chinese (host::AutoDirection). The target 0 stands for the settings' language that is not
// Chinese.
#pragma once
#include <QWidget>
#include <string>

#include "host/core/LanguageDetect.h"
#include "host/core/ViewSettings.h"

class QComboBox;
class QLabel;
class QToolButton;

namespace vostra::gui {

class TLanguageBar : public QWidget {
  Q_OBJECT
 public:
  TLanguageBar(host::TLanguagePair& stored, QWidget* parent = nullptr);

  // The direction the text is to be asked in; shows what was detected.
  host::TDirection DirectionFor(std::u16string_view text);
  // The target as chosen, the settings' language in place of 0.
  int32_t Target() const;
  int32_t Source() const;

  QComboBox* SourceBox() const { return source_; }
  QComboBox* TargetBox() const { return target_; }
  QToolButton* SwapButton() const { return swap_; }
  QLabel* DetectedLabel() const { return detected_; }

 signals:
  // The user changed the languages.
  void Changed();

 private:
  void Select(QComboBox* box, int32_t id);
  void Store();
  void Swap();

  host::TLanguagePair& stored_;
  host::TDirection last_;
  bool asked_ = false;
  QComboBox* source_ = nullptr;
  QComboBox* target_ = nullptr;
  QToolButton* swap_ = nullptr;
  QLabel* detected_ = nullptr;
};

}  // namespace vostra::gui
