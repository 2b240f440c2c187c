#pragma once

// The folder a file dialog opens in: the one the user last chose a file in
// for the same purpose, kept in the preferences store so it survives a restart; the home
// folder before the first choice or when that folder is gone.

#include <QString>

namespace carvolane::app {

// `purpose` names the dialog family ("import", "project", "export").
QString lastUsedFolder(const QString& purpose);
// Remembers the folder holding `chosenPath`; an empty path is ignored.
void rememberUsedFolder(const QString& purpose, const QString& chosenPath);

}  // namespace carvolane::app
