#include <cstdlib>
#include <exception>

// The C++ runtime's default terminate handler names the uncaught exception's
// type on stderr before it aborts, and for that it carries the whole symbol
// demangler. A GUI program has no stderr, so this one, which takes its place
// at link time, aborts at once: the program ends the same way.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
}  // namespace __gnu_cxx
