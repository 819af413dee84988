#ifndef ORVI_DOCUMENT_LAZYLOADED_H
#define ORVI_DOCUMENT_LAZYLOADED_H

// A widget on a form's tab page whose content is read only when the page is
// first shown: the information tab's creator, the global custom fields, a
// list inside the form, the project tree. The form base looks for one among
// the direct children of a page that becomes current and loads it unless it
// says it was loaded already.
//
// Implementers derive from QWidget first, then from this interface.
class LazyLoaded
{
public:
    virtual ~LazyLoaded() = default;
    virtual bool isLazyLoaded() const = 0;
    virtual void lazyLoad() = 0;
};

#endif
