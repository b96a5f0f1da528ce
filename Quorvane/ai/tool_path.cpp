#include "Quorvane/ai/tool_path.h"

namespace quorvane {

// Nothing to compute until the local AI tools are supported.
void prewarmToolPATH() {}

}  // namespace quorvane
