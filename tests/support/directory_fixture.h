// A fresh directory for each test, open for the calls that take one.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

class DirectoryTest : public ::testing::Test
{
      public:
	std::string root = MakeTempDir();
	int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY);
	void TearDown() override
	{
		(void)close(directory);
		RemoveTree(root);
	}
	std::string At(const std::string &name) const
	{
		return root + "/" + name;
	}
};
