// The room the preview keeps clear around the artwork, in pixels on each
// side, so no line touches the edge of the picture or is cut off there. The
// window's rulers place their numbers by it too.
#pragma once

namespace pipeline {
inline constexpr int kPreviewMargin = 10;
}  // namespace pipeline
