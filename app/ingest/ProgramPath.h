// Finding an outside program the way a shell would, without running one: the
// child-process helper executes exactly the path it is given.
#pragma once

#include <string>

namespace fv {

// `name` itself when it holds a "/", else the first executable file called
// `name` in the folders of $PATH; empty when there is none.
std::string findProgram(const std::string& name);

}  // namespace fv
