// Ejecting a card: its file system is unmounted and its device powered off
// through udisksctl, run as child processes (never through a shell).  The
// eject counts as done when the unmount succeeded.  A failure changes nothing
// and shows nothing: it leaves one line in the log file saying why.
#pragma once

#include <string>

class CardEjector {
public:
    // `device` is the kernel's name ("sdb1") or a "/dev/..." path.  True when
    // the card's file system was unmounted.
    static bool eject(const std::string& device);
};
