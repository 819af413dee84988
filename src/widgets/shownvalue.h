#ifndef ORVI_WIDGETS_SHOWNVALUE_H
#define ORVI_WIDGETS_SHOWNVALUE_H

#include <QModelIndex>
#include <QVariant>

// What an item delegate shows of a cell where that is not the model's value
// (a duration in hours shown in minutes), for whoever writes a list out as
// the user sees it. Delegates inherit their Qt base first and this second.
class ShownValue
{
public:
    virtual ~ShownValue() = default;
    // The cell's value as shown: a number stays a number, an empty cell is
    // an empty text; invalid when the cell shows the model's value.
    virtual QVariant shownValue(const QModelIndex &index) const = 0;
};

#endif
