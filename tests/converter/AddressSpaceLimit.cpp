// For a 64-bit build of the ACM tests: a few of them ask for buffers that
// a 32-bit process cannot allocate (gigabytes) and check how the converter
// fails. A 64-bit process gets them, so this program's nothrow array new
// refuses what would not fit a 32-bit address space.
#include <new>
#include <stdlib.h>

namespace {
const size_t kcbLargest = 1024u * 1024u * 1024u;
}

void *operator new[](size_t cb, const std::nothrow_t &) noexcept {
  return cb > kcbLargest ? nullptr : malloc(cb ? cb : 1);
}
