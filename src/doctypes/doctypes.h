#ifndef ORVI_DOCTYPES_DOCTYPES_H
#define ORVI_DOCTYPES_DOCTYPES_H

// Every document type of the program, in one place: each plugin makes the
// editor and the list of its type, so this floor stands above the windows.
// The start-up and the tests call registerAll() before they open a list or
// an editor by its type; a second call replaces the plugins of the first.
class DOCTYPES
{
public:
    static void registerAll();
};

#endif
