#pragma once

// A grid's headers show the captions of its data set's fields; opening and re-reading rebuild the fields, so the
// captions are given again after every reset.

#include "dataset/dataset.h"
#include "grid/grid.h"

namespace vflow {

inline void showColumnCaptions(vds::DataSet *dataSet, vgrid::Grid *grid)
{
    QObject::connect(dataSet, &vds::DataSet::dataReset, grid, [dataSet, grid] {
        for (vgrid::GridColumn *c : grid->columns())
            if (dataSet->hasField(c->fieldName()))
                dataSet->setFieldCaption(c->fieldName(), c->caption());
    });
}

} // namespace vflow
