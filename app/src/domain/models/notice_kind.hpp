#pragma once

// How a short notice on a screen reads: neutral, good news or a failure.

namespace carvolane::app {

enum class NoticeKind { info, success, error };

}  // namespace carvolane::app
