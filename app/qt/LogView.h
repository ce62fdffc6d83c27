// The log view: a read-only text that only grows (Reset empties it). Lines are
// appended at the end and the view follows them. GUI thread only.
#pragma once

#include <QPlainTextEdit>

namespace kivo::gui {

class LogView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit LogView(QWidget* parent);

  // Appends one formatted line; a trailing "\r\n" or "\n" ends it.
  void AppendLine(const QString& line);
  // The whole text, one "\n" after every line.
  QString Text() const;
};

}  // namespace kivo::gui
