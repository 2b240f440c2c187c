#include "services/files/chooser.hpp"

#include <QFileDialog>
#include <QString>
#include <QDialogButtonBox>
