#ifndef ORVI_DATABASE_BUSY_H
#define ORVI_DATABASE_BUSY_H

#include <functional>

// The busy indicator of the main windows. Work the user waits for without a
// wait cursor (a look-up on first showing a page, a tree or history fill)
// calls Busy::set(true) before and Busy::set(false) after; calls do not nest,
// the last one decides. The main window installs the handler that animates
// its indicator; without one the calls do nothing. GUI thread only.
namespace Busy {

void set(bool busy);
void setHandler(const std::function<void(bool)> &handler);

} // namespace Busy

#endif
