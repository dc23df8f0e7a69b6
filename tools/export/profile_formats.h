// The formats that carry a library's profiles into a simulation program:
// EnergyPlus's AirflowNetwork (IDF text or epJSON), a Modelica package of
// Outside_CpData models, and Modelica's text tables of levels by time.
#pragma once

#include "export_format.h"

namespace exporter {

FormatEntry energyplus_format();
FormatEntry epjson_format();
FormatEntry modelica_format();
FormatEntry modelica_table_format();

// Whether text is a Modelica identifier (no quoted one, no keyword).
bool modelica_identifier(const std::string& text);

}  // namespace exporter
