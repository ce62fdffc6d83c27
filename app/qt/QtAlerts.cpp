/*
 * Installs engine sinks that turn message-box and beep requests into Qt calls on the GUI thread,
 * and removes them again when the object is destroyed.
 */
#include "app/qt/QtAlerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/Alerts.h"

namespace kivo::gui {
namespace {

bool OnGuiThread() { return QThread::currentThread() == qApp->thread(); }

}  // namespace

void ShowModalBox(QWidget* owner, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

QtAlerts::QtAlerts(QWidget* owner) : m_owner(owner) {
  platform::SetMessageBoxSink([this](const std::string& text, const std::string& caption) {
    const QString qText = QString::fromStdString(text);
    const QString qCaption = QString::fromStdString(caption);
    // Copies of the converted texts are captured so the lambda can still run later on the GUI
    // thread.
    auto show = [this, qText, qCaption] { ShowModalBox(m_owner.data(), qText, qCaption); };
    if (OnGuiThread()) {
      show();
    } else if (!QCoreApplication::closingDown()) {
      // Blocks the worker until the box is closed. While the application is closing down, no box
      // is shown and the sink returns at once.
      QMetaObject::invokeMethod(qApp, show, Qt::BlockingQueuedConnection);
    }
  });
  platform::SetBeepSink([] {
    // A beep never waits: AutoConnection runs it directly on the GUI thread and queues it from any
    // other thread.
    QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::AutoConnection);
  });
}

QtAlerts::~QtAlerts() {
  platform::SetMessageBoxSink({});
  platform::SetBeepSink({});
}

void QtAlerts::SetOwner(QWidget* owner) { m_owner = owner; }

}  // namespace kivo::gui
