#pragma once

#include "ground/utils/json.hpp"
#include "widgets/sidebar/panel.hpp"
#include "cam/relief/planner/budget.hpp"
#include "types/relief_budget.hpp"
