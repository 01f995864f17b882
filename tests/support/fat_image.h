// A FAT file system for the tests, as the first target's shared storage
// behaves: no modes, owners or links, no unnamed files, names that fold
// case. An image made with mkfs.vfat and mounted with fusefat.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

// Why FAT file systems cannot be mounted here, or empty when they can.
std::string FatUnavailable();
// Makes `root`/fat.img of `kib` KiB and mounts it at `root`/fat; false when
// it cannot. It is unmounted at the process's exit if not before.
bool MountFatImage(const std::string &root, int kib);
void UnmountFatImage(const std::string &root);

// A fresh directory with a FAT file system mounted at `fat`, unmounted and
// removed at the test's end. Skips the test, naming why, where FUSE,
// mkfs.vfat or fusefat is missing.
class FatTest : public ::testing::Test
{
      public:
	std::string root;
	std::string fat;
	void SetUp() override
	{
		std::string missing = FatUnavailable();
		if (!missing.empty())
			GTEST_SKIP() << missing;
		root = MakeTempDir();
		fat = root + "/fat";
		ASSERT_TRUE(MountFatImage(root, ImageKib())) << "mkfs.vfat or fusefat failed";
	}
	void TearDown() override
	{
		if (root.empty())
			return;
		UnmountFatImage(root);
		RemoveTree(root);
	}
	// The image's size.
	virtual int ImageKib() const
	{
		return 8192;
	}
};
