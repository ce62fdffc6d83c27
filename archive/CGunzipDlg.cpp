#include "archive/CGunzipDlg.h"

#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "archive/GunzipMessages.h"

namespace kivo::gui {

CGunzipDlg::CGunzipDlg(std::string inPath, std::string outPath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_szInPath(std::move(inPath)),
      m_szOutPath(std::move(outPath)),
      m_window([this](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
        return OnGunzip(msg, w, l);
      }) {
  setObjectName("gunzipDialog");
  setModal(true);
  setFixedSize(585, 75);
  m_caption = new QLabel(this);
  m_caption->setObjectName("gunzipCaption");
  m_caption->setGeometry(24, 11, 421, 26);
  m_caption->setText(QString("gunzip %1").arg(QString::fromStdString(m_szInPath)));
  m_cancel = new QPushButton("Cancel", this);
  m_cancel->setObjectName("gunzipCancel");
  m_cancel->setGeometry(496, 11, 78, 29);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName("gunzipProgress");
  m_progress->setGeometry(10, 44, 564, 20);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  connect(m_cancel, &QPushButton::clicked, this, &CGunzipDlg::reject);
}

CGunzipDlg::~CGunzipDlg() {
  // Nothing serves the dialog's messages any more: a worker inside a progress send
  // gets its answer at once, and later ones never wait for this thread.
  m_window.Detach({});
  // A worker still running here was never cancelled (the dialog was destroyed
  // without closing): stop it as Cancel would before the window goes away.
  if (m_pThread.Started() && m_pThread.ExitCode() == CGunzipWorker::kStillActive) {
    m_bCancelling = true;
    m_pThread.CancelAndWait({});
  }
}

CGunzipDlg::Result CGunzipDlg::Run() { return exec() == QDialog::Accepted ? kOk : kCancel; }

QString CGunzipDlg::CaptionText() const { return m_caption->text(); }

int CGunzipDlg::ProgressValue() const { return m_progress->value(); }

void CGunzipDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_bStartPosted) {
    m_bStartPosted = true;
    m_window.Post(UM_GUNZIP, kGunzipStart, 0);
  }
}

platform::LRESULT CGunzipDlg::OnGunzip(unsigned msg, platform::WPARAM wParam,
                                       platform::LPARAM lParam) {
  if (msg != UM_GUNZIP) return 0;
  switch (wParam) {
    case kGunzipStart:
      // Posted once per dialog, so the worker has not been started before.
      if (!m_bCancelling) (void)m_pThread.Start(m_szInPath, m_szOutPath, &m_window);
      break;
    case kGunzipProgress:
      m_progress->setValue(static_cast<int>(lParam));
      break;
    case kGunzipFinished:
      if (!m_bCancelling && isVisible()) accept();
      break;
    default:
      break;
  }
  return 0;
}

void CGunzipDlg::reject() {
  if (m_bCancelling) return;  // a second Cancel while the first one waits
  m_bCancelling = true;
  m_cancel->setEnabled(false);
  // The worker sends its progress synchronously: keep serving the dialog's
  // messages while waiting, or neither thread could go on.
  m_pThread.CancelAndWait([](unsigned ms) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
    loop.exec();
  });
  QDialog::reject();
}

}  // namespace kivo::gui
