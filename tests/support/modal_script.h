#pragma once

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

namespace quenlit::testing {

// What a modal dialog showed.
struct ModalSeen {
  bool input = false;  // a QInputDialog; otherwise a QMessageBox or another dialog
  bool modal = false;
  QString title;
  QString label;  // the input dialog's question, or the message box's text
  QString value;  // the text an input dialog offered before it was answered
};

// Runs `trigger` (a click that opens modal dialogs in their own event loops)
// and answers each dialog from within its loop: an input dialog takes the
// next of `answers` (nothing: Cancel), any other dialog is closed. Gives what
// each dialog showed, in order. A dialog still open after 10 s is closed, so
// a test never hangs on one.
inline std::vector<ModalSeen> answer_modals(const std::function<void()>& trigger,
                                            std::vector<std::optional<QString>> answers = {}) {
  std::vector<ModalSeen> seen;
  QPointer<QWidget> last;
  std::size_t next_answer = 0;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == last) return;
    last = w;
    ModalSeen s;
    s.modal = w->isModal();
    s.title = w->windowTitle();
    if (auto* input = qobject_cast<QInputDialog*>(w)) {
      s.input = true;
      s.label = input->labelText();
      s.value = input->textValue();
      const std::optional<QString> answer =
          next_answer < answers.size() ? answers[next_answer] : std::nullopt;
      ++next_answer;
      seen.push_back(s);
      if (answer) {
        input->setTextValue(*answer);
        input->accept();
      } else {
        input->reject();
      }
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(w)) s.label = box->text();
    seen.push_back(s);
    w->close();
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  poll.start();
  guard.start(10000);
  trigger();
  poll.stop();
  guard.stop();
  return seen;
}

}  // namespace quenlit::testing
