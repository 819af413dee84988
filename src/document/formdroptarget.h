#ifndef ORVI_DOCUMENT_FORMDROPTARGET_H
#define ORVI_DOCUMENT_FORMDROPTARGET_H

class QMimeData;

// A widget inside a form that takes documents dropped on the form: a list
// of one of the document's relations, which takes from a drop only the ids
// of its own doctype. The form base hands every drop to each of them among
// its descendants that says it takes drops.
//
// Implementers derive from QWidget first, then from this interface.
class FormDropTarget
{
public:
    virtual ~FormDropTarget() = default;
    virtual bool takesDrops() const = 0;
    // Takes from data what is for this widget; false when nothing was.
    virtual bool dropMimeData(const QMimeData *data) = 0;
};

#endif
