// The feature translation frame and the acquisition features.
#include "tests/camera/translation_fixture.h"
