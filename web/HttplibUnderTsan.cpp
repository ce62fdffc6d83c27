// Built into every program that links the web view, and only under TSan: tells TSan
// not to check the memory calls the HTTP library's own compiled code makes.
//
// Debian ships cpp-httplib as a compiled library that TSan does not instrument, so
// TSan cannot see its synchronization. One case stops the station: the set of
// methods that Server::parse_request_line builds once in a function-local static.
// The first pool thread to read a request fills it under the C++ guard; a second
// thread reading its own request line at the same moment takes the guard's fast path
// (a load TSan does not see in uninstrumented code) and compares against the set's
// strings, and TSan reports that as a race, with halt_on_error the end of the run.
// The library's memory calls are ignored; its locks, and every line of ours it calls,
// are still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
