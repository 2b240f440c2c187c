#pragma once

#include "ground/utils/json.hpp"
#include "widgets/sidebar/panel.hpp"
