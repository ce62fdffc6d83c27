#include "app/qt/LogView.h"

#include <QScrollBar>
#include <QTextCursor>

namespace kivo::gui {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("logView");
  setReadOnly(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QPlainTextEdit::NoWrap);
}

void LogView::AppendLine(const QString& line) {
  QString text = line;
  if (text.endsWith("\r\n")) {
    text.chop(2);
  } else if (text.endsWith('\n')) {
    text.chop(1);
  }
  text.remove('\r');
  // Inserting at the end keeps each line's cost independent of the log's length.
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text + '\n');
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString LogView::Text() const { return toPlainText(); }

}  // namespace kivo::gui
