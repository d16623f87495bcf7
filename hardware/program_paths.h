// Where the program's own files are: the driver library and the shared data folder (tips,
// character tables), found from the running program's location, so that the build tree and
// any install prefix work alike. Plain C++; callable from any thread.
#pragma once

#include <string>

namespace varlo {

// The folder of the running executable ("" when /proc/self/exe cannot be read).
std::string ProgramDirectory();

// The private library folder the driver is installed to, relative to the executable
// (<prefix>/lib/varlo from <prefix>/bin; in the build tree the driver sits next to the
// programs instead).
std::string PrivateLibraryDirectory();

// The shared data folder: <prefix>/share/varlo after install, build/share/varlo in the build
// tree (the build copies the data there).
std::string DataDirectory();

// `name` inside DataDirectory() when that file exists, otherwise "".
std::string FindDataFile(const std::string& name);

}  // namespace varlo
