#pragma once
// The settings dialog.

#include <QDialog>

#include "settings/JobSettings.h"

namespace kadrello {

class TfrmConfig;

// Builds a fresh dialog owned by `owner`, copies `settings` in, shows it
// modally and, when closed with OK, copies the values back into `settings`.
// Returns true when the values were copied back (the caller then saves).
bool ExecuteConfigDialog(QWidget *owner, JobSettings &settings);

}  // namespace kadrello
