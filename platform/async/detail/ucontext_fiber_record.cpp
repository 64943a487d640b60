// Only in the sanitizer build, which switches coroutine stacks through Boost.Context's ucontext
// flavour so that AddressSanitizer is told of every switch. That flavour keeps each thread's
// current activation record in a function of the library's ucontext build; the system's Boost
// library is the assembly (fcontext) build, so the function is provided here.

#if defined(BOOST_USE_UCONTEXT)

#include <boost/context/fiber.hpp>

namespace boost::context::detail {

fiber_activation_record*& fiber_activation_record::current() noexcept {
  // The thread's own context, created the first time the thread switches.
  thread_local fiber_activation_record threadContext;
  thread_local fiber_activation_record* currentRecord = &threadContext;
  return currentRecord;
}

}  // namespace boost::context::detail

#endif
