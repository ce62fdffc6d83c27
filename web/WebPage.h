// The web view's one page, built into the program so the view needs no files of
// its own at run time and nothing from outside the station.
#pragma once

#include <string>

namespace kivo::web {

const std::string& WebPageHtml();

}  // namespace kivo::web
