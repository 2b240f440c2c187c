#pragma once

// Where a project's machining keeps each numeric job setting (the section and
// key of its row).

#include "models/job_settings.hpp"
#include "projects/project_document.hpp"

namespace carvolane::app {

double& projectSetting(ProjectMachining& machining, JobSetting setting);
double projectSetting(const ProjectMachining& machining, JobSetting setting);

}  // namespace carvolane::app
