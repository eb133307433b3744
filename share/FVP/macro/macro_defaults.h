// The macro engine's production outside world: the shell services, the
// property store and the catalog for values, the image reader for Exif fields.
#pragma once

#include <memory>

#include "share/FVP/macro/macro_env.h"

std::shared_ptr<MacroEnvironment> makeShellMacroEnvironment();
std::shared_ptr<ImageFieldReader> makeImageFileFieldReader();
