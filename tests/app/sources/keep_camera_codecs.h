// libgphoto2 loads its camera drivers, and with them libgd and libheif, for
// every camera listing and unloads them afterwards.  libheif allocates its
// plugin table in a constructor; once it is unloaded the leak checker finds
// those blocks unreferenced.  Keeping the library resident ends that noise.
#pragma once

#include <dlfcn.h>

inline void keepCameraCodecsLoaded() {
    static void *const kept = dlopen("libheif.so.1", RTLD_NOW | RTLD_NODELETE);
    (void)kept;
}
