#ifndef ORVI_WIDGETS_GLOBALS_H
#define ORVI_WIDGETS_GLOBALS_H

// What the floors with windows share process-wide (those of the core are in
// database/globals.h). The start-up sets them once; they are null until then.

class QWidget;

namespace orvi {

// The splash window, parent of most process-wide objects; the message
// window and the credentials prompt hide it when they come up.
extern QWidget *splashWindow;

// Registers the resource bundle of the library (pictures, the database's
// initial documents and views); the program and the tests call it once
// before anything reads a resource.
void initResources();

} // namespace orvi

#endif
