// The libisofs and libburn headers for the disc recorder's own files, and
// the message queue both libraries share. Not for other modules.
#pragma once

#include <cstdint>  // libisofs.h needs the fixed-width integers first

#include <libisofs/libisofs.h>
#include <libburn/libburn.h>

#include <string>

// libburn declares its API in namespace `burn` for C++; libisofs forward
// declares the same C struct `burn_source` at global scope. They are one type.
inline burn::burn_source* asLibburnSource(::burn_source* source) {
    return reinterpret_cast<burn::burn_source*>(source);
}

// Forgets every queued message, so that what is read next belongs to the
// operation that follows.
void discrecorder_dropMessages();
// The queued messages of severity SORRY or worse, one per line, oldest first.
std::string discrecorder_takeMessages();
// True when libburn refused the last request because an earlier drive job
// still ends; the messages stay for discrecorder_takeMessages.
bool discrecorder_refusedAsBusy();
