#pragma once

#include "domain/models/record.hpp"
#include "studio/studio_draft.hpp"
