#include "tiled_support.hpp"

#include <gtest/gtest.h>
