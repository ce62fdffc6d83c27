// Routes the engine's message boxes and beeps to Qt while an object of this class
// lives: a message box is a modal QMessageBox (OK button, exclamation icon) on the
// GUI thread, and a worker that shows one waits until it is closed; a beep is
// QApplication::beep on the GUI thread. Construct and destroy on the GUI thread;
// the sinks themselves may be called from any thread.
#pragma once

#include <QPointer>
#include <QWidget>

namespace kivo::gui {

class QtAlerts {
 public:
  // owner (may be null) parents the boxes; it is watched, not owned.
  explicit QtAlerts(QWidget* owner = nullptr);
  ~QtAlerts();  // restores the default sinks

  QtAlerts(const QtAlerts&) = delete;
  QtAlerts& operator=(const QtAlerts&) = delete;

  void SetOwner(QWidget* owner);

 private:
  QPointer<QWidget> m_owner;  // GUI thread only
};

// Shows one modal box on the calling (GUI) thread; the title is the caption.
void ShowModalBox(QWidget* owner, const QString& text, const QString& caption);

}  // namespace kivo::gui
