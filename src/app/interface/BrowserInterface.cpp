/*
 * Holds the single weak reference to the document browser.
 */
#include "app/interface/BrowserInterface.hpp"

std::weak_ptr<BrowserInterface> browserViewController;
