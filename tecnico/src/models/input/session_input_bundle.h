// The session bundle as its input model reads it.
#pragma once


#include <memory>

#include "models/input/input_model.h"

class FFI;

std::shared_ptr<InputBundle> inputBundleOf(FFI* ffi);
