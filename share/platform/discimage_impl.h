// DiscImage's state, shared by the image and the recorder that lays it out.
#pragma once

#include "share/platform/discrecorder.h"
#include "share/platform/discrecorder_libs.h"

struct DiscImage::Impl {
    ~Impl();
    IsoImage* image = nullptr;
    std::string volumeId;
    int files = 0;
    // The folder the last file went into: the next file of the same folder
    // needs no walk from the root.
    std::string shortcutPath;
    IsoDir* shortcutDir = nullptr;
};
