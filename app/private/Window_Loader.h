#pragma once

namespace app {

// Opens the window by loading the module that holds it (Window_Module.cpp):
// beside the program in a build folder, in <prefix>/lib/verlinta once
// installed; found from the program's own path, never from the environment.
[[nodiscard]] int openWindow(int argc, char **argv);

} // namespace app
