// Which media a burn needs and whether an inserted medium will do. No Qt:
// the burn's dialogs only show what these decide.
#pragma once

#include <cstdint>
#include <string>

#include "share/platform/discrecorder.h"

struct Disc;

// The most one planned disc may hold and still go on a CD.
constexpr std::int64_t kBurnCdBytes = 600000000;

// 1 when the burn is one disc that a CD or DVD can take, 2 when it needs DVDs.
int burnMediaFor(int numDiscs, const Disc* discs);

// The notice shown before anything is built: "Burning LABEL will require
// 1 CD or DVD." or "Burning LABEL will require N DVD(s).".
std::string burnNotice(const char* label, int media, int numDiscs);

// Null when `medium` suits `media`, else the prompt that asks for another
// one. Only a blank medium is written (libburn reports overwritable media
// such as DVD+RW and image files as blank); an image file suits both media.
const char* mediumPrompt(int media, const MediumInfo& medium);
