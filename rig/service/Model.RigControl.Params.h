#pragma once
// The rows of the live telemetry grid: every facet of one snapshot as
// (category, name, value, raw value, capability) rows in a fixed order.
#include "Model.RigControl.Records.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Model::RigControl {

struct TRigParamEntry
{
    QString Category;
    QString Name;
    QString DisplayValue;
    QString RawValue;      // the raw or explaining value
    QString Capability;    // how the value is obtained, or whether it can be written
    bool Supported = true; // false dims the row
};

// Labels of the parameter groups present in a TRigParamSet mask, joined by
// ", "; "None" for the empty set, empty for a set of other parameters only.
QString ParamSetToText(std::int32_t AMask);

QList<TRigParamEntry> BuildRigParamEntries(const TRigSnapshot& ASnap);

} // namespace Model::RigControl
