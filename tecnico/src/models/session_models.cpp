#include "models/session_models.h"
