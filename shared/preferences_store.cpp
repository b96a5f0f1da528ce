#include "shared/language.h"
#include "shared/localization.h"

namespace quorvane {

// Until the preferences record is read, the language follows the system.
bool prefersChinese() { return systemPrefersChinese(); }

}  // namespace quorvane
