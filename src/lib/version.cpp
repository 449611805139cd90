/*
 * Lets scripts read the library's version: the constant in the header becomes an engine string,
 * and the registration makes the class and its one method reachable by name.
 */
#include "lib/version.h"

namespace qj {

gdx::String JobVersion::version() const {
  return gdx::String(LIBRARY_VERSION);
}

// version is an instance method, so scripts need an object first, and instantiable is what lets
// them call JobVersion.new(). The number in the method's doc text only shows the format; the value
// returned comes from LIBRARY_VERSION, here 0.1.0-rc.3.
GDX_CLASS_NAMED(JobVersion, "JobVersion", "RefCounted", gdx::Level::Core)
    .instantiable()
    .doc("Reports the version of the jobs library that the project loaded.",
         "Scripts read the library's version here, so that a project can check which build of the add-on it "
         "loaded:\n[codeblock]\nprint(JobVersion.new().version())\n[/codeblock]")
    .method<&JobVersion::version>("version")
    .doc(
        "The version the library was built from, as major.minor.patch-tag, for example "
        "[code]1.4.0-rc.1[/code].");

}  // namespace qj
