#pragma once

// The program's version text, as set by the build ("0.1.0").
const char *fv_version();
