// The back-end tests' common headers: the back end's own set plus GoogleTest.
#pragma once
#include "core_pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
