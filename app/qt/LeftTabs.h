// The left-hand area: the tabs "Log", "Options", "Pit" and "Results" over the page
// each shows.
// Selecting "Pit" first shows the engineers-only warning box, every time, and then
// switches the page. GUI thread only.
#pragma once

#include <QWidget>

class QStackedWidget;
class QTabBar;

namespace kivo::gui {

class LogView;
class OptionsTab;
class PitTab;
class ResultsTab;

enum LeftTab : int { kLogTab = 0, kOptionsTab = 1, kPitTab = 2, kResultsTab = 3 };

class LeftTabs : public QWidget {
  Q_OBJECT

 public:
  explicit LeftTabs(QWidget* parent);

  LogView* Log() const { return m_log; }
  OptionsTab* Options() const { return m_options; }
  PitTab* Pit() const { return m_pit; }
  ResultsTab* Results() const { return m_results; }
  QTabBar* Bar() const { return m_bar; }
  int Current() const;
  void Select(int tab);

 private:
  void OnTabChanged(int tab);

  QTabBar* m_bar;
  QStackedWidget* m_pages;
  LogView* m_log;
  OptionsTab* m_options;
  PitTab* m_pit;
  ResultsTab* m_results;
};

}  // namespace kivo::gui
