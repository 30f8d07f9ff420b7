// The frame models of a session bundle: image, canvas and textures, each in a file of its own.
#pragma once

#include "models/canvas_model.h"
#include "models/image_model.h"
#include "models/rgba_frame.h"
#include "models/texture_model.h"
