#include "native/keep_awake.h"

namespace keep_awake {

// The POSIX builds run the tests and the try-out; they leave the display's power alone.
void setSystemKeepAwake(bool)
{
}

} // namespace keep_awake
