/*
 * Builds the left-hand tab bar and a stacked widget of four pages, both in the same order. Because
 * of that order, a tab index is also a page index and a LeftTab value. Every change of the bar's
 * tab goes through OnTabChanged, which switches the page. Choosing Pit shows the engineers-only
 * warning first.
 */
#include "app/qt/LeftTabs.h"

#include <QStackedWidget>
#include <QTabBar>

#include "app/qt/LogView.h"
#include "app/qt/OptionsTab.h"
#include "app/qt/PitTab.h"
#include "app/qt/ResultsTab.h"
#include "platform/Alerts.h"

namespace kivo::gui {

LeftTabs::LeftTabs(QWidget* parent) : QWidget(parent) {
  setObjectName("tabs");
  resize(430, 268);
  m_bar = new QTabBar(this);
  m_bar->setObjectName("tabBar");
  m_bar->addTab("Log");
  m_bar->addTab("Options");
  m_bar->addTab("Pit");
  m_bar->addTab("Results");
  m_bar->setGeometry(0, 0, 430, 26);
  m_pages = new QStackedWidget(this);
  m_pages->setGeometry(0, 26, 430, 242);
  m_pages->setFrameShape(QFrame::StyledPanel);
  m_log = new LogView(m_pages);
  m_options = new OptionsTab(m_pages);
  m_pit = new PitTab(m_pages);
  m_results = new ResultsTab(m_pages);
  // Pages must be added in the order of the addTab calls and of LeftTab, because OnTabChanged
  // passes the tab index straight to the stack.
  m_pages->addWidget(m_log);
  m_pages->addWidget(m_options);
  m_pages->addWidget(m_pit);
  m_pages->addWidget(m_results);
  m_bar->setCurrentIndex(kLogTab);
  m_pages->setCurrentIndex(kLogTab);
  // Connected last, so building and presetting the tabs never goes through OnTabChanged.
  connect(m_bar, &QTabBar::currentChanged, this, &LeftTabs::OnTabChanged);
}

int LeftTabs::Current() const { return m_bar->currentIndex(); }

// Goes through the bar, so a change of tab triggers OnTabChanged, and the Pit warning appears for
// calls from code too.
void LeftTabs::Select(int tab) { m_bar->setCurrentIndex(tab); }

void LeftTabs::OnTabChanged(int tab) {
  if (tab == kPitTab) {
    platform::ShowMessageBox(
        "Do not use this tab. This tab is for engineers.\n"
        "Your device will be changed with the pit in CSC file.");
  }
  // The bar already shows the new tab when the box appears; the page changes only afterwards.
  m_pages->setCurrentIndex(tab);
}

}  // namespace kivo::gui
