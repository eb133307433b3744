// Starts the viewer the user chose in the Master preset ("ViewerApp") after a
// successful ingestion, with the newest primary folder as its one argument
// when "ViewerFolder" is on.  The viewer is started detached: the user keeps
// it open while the application goes on.
#pragma once

#include <string>

struct PROPSET;

class ViewerLauncher {
public:
    // `folder` (null or empty: none) becomes the remembered folder.  Writes
    // what it does to the results view.  True when a viewer was started.
    bool launch(const PROPSET* master, const char* folder);

    const std::string& rememberedFolder() const { return rememberedFolder_; }

    // The one launcher of the application (main thread).
    static ViewerLauncher& shared();

private:
    std::string rememberedFolder_;
};
