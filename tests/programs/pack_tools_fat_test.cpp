// The PACK tools on a FAT file system, as on the first target's shared
// storage: no modes, owners or links, no unnamed files, names that fold
// case. Skipped, naming why, where FAT images cannot be mounted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "error_stream.h"
#include "fat_image.h"
#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"
#include "test_run_agreement.h"

namespace
{

// What one run printed, with standard error kept apart from standard output, so that a test can
// compare the whole of either text and prove that nothing else was said.
struct Streams {
	std::string output;
	std::string errors;
	int status;
};

Streams RunTool(const std::string &program, const std::vector<std::string> &arguments)
{
	std::string errors;
	Outcome outcome = RunSplit(program, arguments, &errors);
	return {outcome.output, errors, outcome.status};
}

// The line the extraction prints for a member: the name padded to 56 columns, then the length
// right-aligned in 10. "maps/e1m1.bsp" has 13 characters, so 43 blanks follow it, then "
// 70000". A longer name is not cut at its column but pushes the length to the right.
std::string Written(const std::string &name, std::size_t length)
{
	char line[256];
	(void)std::snprintf(line, sizeof(line), "%-56s%10zu\n", name.c_str(), length);
	return line;
}

// Every path below `base`, as the file system lists it.
std::set<std::string> Below(const std::string &base)
{
	// Directories are listed with a slash at the end, so "maps/" in an expected set is a directory
	// and "maps" would be a file.
	return PathsBelow(base);
}

class PackOnFat : public FatTest
{
      protected:
	// Kept in `root`, beside the mounted image and not in it: it takes no room on the FAT file
	// system and does not show up in what `Below(fat)` lists.
	std::string archive()
	{
		return root + "/mod.pak";
	}
};

// The lengths are 70000, 6 and 16 bytes, together the 70022 that the extraction's summary must
// give. A change here has to be carried over to that number and to the expected tree.
const std::vector<PackMember> MOD = {{"maps/e1m1.bsp", std::string(70000, 'm')},
                                     {"progs/player.mdl", "player"},
                                     {"autoexec.cfg", "exec server.cfg\n"}};

} // namespace

TEST_F(PackOnFat, ExtractionWritesEveryMemberWithoutAWord)
{
	WriteFile(archive(), BuildPack(MOD));
	std::string listing;
	for (const PackMember &member : MOD)
		listing += Written(member.name, member.data.size());
	const std::set<std::string> tree = {"autoexec.cfg", "maps/", "maps/e1m1.bsp", "progs/",
	                                    "progs/player.mdl"};
	struct Case {
		const char *what;
		std::vector<std::string> options;
		bool piped;
	};
	// The order matters: the target is not cleared between the cases, so the second and third find
	// the files the first one wrote and need -f to succeed.
	const Case cases[] = {
	    {"a new target", {}, false},
	    {"over the files of the first run", {"-f"}, false},
	    {"from standard input, over them again", {"-f"}, true},
	};
	// Neither directory of this path exists before the first run, which therefore has to make
	// both.
	std::string out = fat + "/game/id1";
	for (const Case &c : cases) {
		std::vector<std::string> arguments = c.options;
		// The operands come after the case's own options. "-" in place of the archive's path makes
		// the program read the archive from standard input, here a pipe it cannot seek in.
		arguments.insert(arguments.end(), {"-C", out, c.piped ? "-" : archive()});
		std::string errors;
		Outcome run = c.piped ? RunFromShell(PIPED_FILE, archive(), BAGEXTRACT_PATH,
		                                     arguments, &errors)
		                      : RunSplit(BAGEXTRACT_PATH, arguments, &errors);
		EXPECT_EQ(errors, "") << c.what;
		// The listing follows the order of the members in the archive, not the sorted order of
		// `tree`, so it is compared with one built by walking MOD.
		EXPECT_EQ(run.output,
		          listing + "Extracted 3 files, 70022 bytes, into " + out + "\n")
		    << c.what;
		EXPECT_EQ(run.status, 0) << c.what;
		EXPECT_EQ(Below(out), tree) << c.what << ": nothing else is left";
		for (const PackMember &member : MOD)
			EXPECT_EQ(ReadFile(out + "/" + member.name), member.data) << c.what;
	}
	// Without -f nothing is replaced. (This file system keeps what was
	// there past what is written over it: the old file goes first.)
	std::filesystem::remove(out + "/autoexec.cfg");
	WriteFile(out + "/autoexec.cfg", "the user's own");
	Streams again = RunTool(BAGEXTRACT_PATH, {"-q", "-C", out, archive()});
	EXPECT_EQ(again.errors, "Skipped maps/e1m1.bsp: already exists (-f replaces it)\n"
	                        "Skipped progs/player.mdl: already exists (-f replaces it)\n"
	                        "Skipped autoexec.cfg: already exists (-f replaces it)\n"
	                        "Not everything asked for was extracted: 3 problems.\n");
	EXPECT_EQ(again.status, 1);
	EXPECT_EQ(ReadFile(out + "/autoexec.cfg"), "the user's own");
}

TEST_F(PackOnFat, MembersThatDifferOnlyInCaseNeverBecomeOneFile)
{
	// The first three names fold to one, so at most one of them can be written here. The fourth
	// meets nothing and has to be extracted whatever becomes of the others.
	const std::vector<PackMember> twins = {{"maps/e1m1.bsp", "first"},
	                                       {"MAPS/E1M1.BSP", "second"},
	                                       {"Maps/e1m1.BSP", "third"},
	                                       {"readme.txt", "r"}};
	WriteFile(archive(), BuildPack(twins));
	// The member that comes first in the archive keeps the name, and the later ones are reported
	// against its spelling.
	const std::string SAME = "the same file as maps/e1m1.bsp here\n";
	struct Case {
		const char *what;
		std::vector<std::string> options;
		std::string before; // a file there before the run, by this name
		std::string problems;
		std::string kept; // what maps/e1m1.bsp then holds
	};
	const Case cases[] = {
	    {"into a new directory",
	     {},
	     "",
	     "Skipped MAPS/E1M1.BSP: " + SAME + "Skipped Maps/e1m1.BSP: " + SAME,
	     "first"},
	    {"with -f",
	     {"-f"},
	     "",
	     "Skipped MAPS/E1M1.BSP: " + SAME + "Skipped Maps/e1m1.BSP: " + SAME,
	     "first"},
	    // A file of the user's under another case is one that exists.
	    {"over a file of the user's",
	     {},
	     "MAPS/e1m1.bsp",
	     "Skipped maps/e1m1.bsp: already exists (-f replaces it)\n"
	     "Skipped MAPS/E1M1.BSP: already exists (-f replaces it)\n"
	     "Skipped Maps/e1m1.BSP: already exists (-f replaces it)\n",
	     "the user's own"},
	    {"over a file of the user's of the first name, with -f",
	     {"-f"},
	     "maps/e1m1.bsp",
	     "Skipped MAPS/E1M1.BSP: " + SAME + "Skipped Maps/e1m1.BSP: " + SAME,
	     "first"},
	    {"over a file of the user's, with -f",
	     {"-f"},
	     "MAPS/e1m1.bsp",
	     "Skipped MAPS/E1M1.BSP: " + SAME + "Skipped Maps/e1m1.BSP: " + SAME,
	     "first"},
	};
	std::string out = fat + "/out";
	for (const Case &c : cases) {
		Streams runs[2];
		// The first pass is a test run with -t, the second the real one. The target is rebuilt
		// before both, so that they start from the same state and what the first foretells can be
		// held against what the second does.
		for (int real = 0; real < 2; real++) {
			RemoveTree(out);
			ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
			if (!c.before.empty()) {
				// The directory is made in the case that `before` spells. With "MAPS/e1m1.bsp" the
				// directory as well as the file is then found under another spelling than the
				// first member's.
				std::filesystem::create_directories(
				    std::filesystem::path(out + "/" + c.before).parent_path());
				WriteFile(out + "/" + c.before, "the user's own");
			}
			std::vector<std::string> arguments = c.options;
			arguments.insert(arguments.end(), {"-q", "-C", out, archive()});
			if (real == 0)
				arguments.insert(arguments.begin(), "-t");
			runs[real] = RunTool(BAGEXTRACT_PATH, arguments);
		}
		// Each problem is one line, so the newlines count them: two where only the twins are
		// skipped, three where the user's file stops the first member too.
		int problems =
		    c.problems.empty()
		        ? 0
		        : static_cast<int>(std::count(c.problems.begin(), c.problems.end(), '\n'));
		EXPECT_EQ(runs[1].errors, c.problems + "Not everything asked for was extracted: " +
		                              std::to_string(problems) + " problems.\n")
		    << c.what;
		EXPECT_EQ(runs[1].status, 1) << c.what;
		// Read by the first member's spelling, which finds the file whatever case it was created
		// in, since the file system folds it.
		EXPECT_EQ(ReadFile(out + "/maps/e1m1.bsp"), c.kept) << c.what;
		// A test run foresees it all.
		std::string foreseen = runs[0].errors;
		// Puts the test run's words into those of the real run. The loop ends because the
		// replacement does not contain the text searched for. No closing "Not everything asked
		// for" line is taken off: the test run must print the problems alone on standard error.
		for (std::size_t at; (at = foreseen.find("Would skip ")) != std::string::npos;)
			foreseen.replace(at, sizeof("Would skip ") - 1, "Skipped ");
		EXPECT_EQ(foreseen, c.problems) << c.what;
		EXPECT_EQ(runs[0].status, 1) << c.what;
		// Of four members, two problems leave 2 to extract (the first twin and readme.txt), and
		// three leave 1 (readme.txt alone).
		int extracted = 4 - problems;
		EXPECT_NE(
		    runs[0].output.find(": " + std::to_string(extracted) + " can be extracted"),
		    std::string::npos)
		    << c.what << ": " << runs[0].output;
	}
	// In the empty root of the file system no name tells: its kind does.
	RemoveTree(out);
	Streams foreseen = RunTool(BAGEXTRACT_PATH, {"-tq", "-C", fat, archive()});
	EXPECT_EQ(foreseen.errors,
	          "Would skip MAPS/E1M1.BSP: " + SAME + "Would skip Maps/e1m1.BSP: " + SAME);
	EXPECT_EQ(foreseen.status, 1);

	// Just after a test run, which looked the other names up: what the
	// file system keeps of that look must not hide the twin.
	RemoveTree(out);
	std::filesystem::create_directories(out + "/maps");
	WriteFile(out + "/maps/e1m1.bsp", "the user's own");
	EXPECT_EQ(RunTool(BAGEXTRACT_PATH, {"-tqf", "-C", out, archive()}).status, 1);
	Streams forced = RunTool(BAGEXTRACT_PATH, {"-qf", "-C", out, archive()});
	EXPECT_EQ(forced.errors, "Skipped MAPS/E1M1.BSP: " + SAME +
	                             "Skipped Maps/e1m1.BSP: " + SAME +
	                             "Not everything asked for was extracted: 2 problems.\n");
	EXPECT_EQ(ReadFile(out + "/maps/e1m1.bsp"), "first");

	// Where case counts, all three are files of their own.
	std::string elsewhere = root + "/case-sensitive";
	// This target lies in `root`, outside the FAT image, so the same archive must come out whole,
	// without a word.
	Streams apart = RunTool(BAGEXTRACT_PATH, {"-q", "-C", elsewhere, archive()});
	EXPECT_EQ(apart.errors, "");
	EXPECT_EQ(apart.status, 0);
	for (const PackMember &member : twins)
		EXPECT_EQ(ReadFile(elsewhere + "/" + member.name), member.data);
}

TEST_F(PackOnFat, PackingWritesTheSameBytesThere)
{
	std::string tree = root + "/tree";
	for (const PackMember &member : MOD) {
		std::filesystem::create_directories(
		    std::filesystem::path(tree + "/" + member.name).parent_path());
		WriteFile(tree + "/" + member.name, member.data);
	}
	// The reference: the same tree packed outside the image. The archives made on FAT have to
	// equal it byte for byte.
	std::string local = root + "/local.pak";
	ASSERT_EQ(RunTool(BAGPACK_PATH, {local, tree}).status, 0);
	std::string made = fat + "/mod.pak";
	struct Case {
		const char *what;
		std::vector<std::string> arguments;
		bool to_output;
	};
	// The second case replaces the archive that the first one left. The third writes to a name of
	// its own, so both files are there for the check after the loop.
	const Case cases[] = {
	    {"a new archive", {made, tree}, false},
	    {"over the old one", {"-f", made, tree}, false},
	    {"to standard output, redirected there", {"-", tree}, true},
	};
	for (const Case &c : cases) {
		std::string errors;
		int status = 0;
		if (c.to_output) {
			status =
			    RunProgramToFile(BAGPACK_PATH, c.arguments, "", made + ".out", &errors);
		} else {
			Outcome run = RunSplit(BAGPACK_PATH, c.arguments, &errors);
			status = run.status;
			// Checks only how the output begins. It is not asked for when packing to standard
			// output, where the output is the archive itself.
			EXPECT_EQ(run.output.rfind("PAK file " + made + ": ", 0), 0u) << c.what;
		}
		EXPECT_EQ(status, 0) << c.what << ": " << errors;
		EXPECT_EQ(ReadFile(c.to_output ? made + ".out" : made), ReadFile(local)) << c.what;
	}
	// The two archives and nothing more: no run may leave a temporary file beside them.
	EXPECT_EQ(Below(fat), (std::set<std::string>{"mod.pak", "mod.pak.out"}));
	// Without -f the archive stays.
	Streams refused = RunTool(BAGPACK_PATH, {made, tree});
	EXPECT_EQ(refused.status, 1);
	EXPECT_EQ(ReadFile(made), ReadFile(local));
}

TEST_F(PackOnFat, AnEditRefusesNamesThatFoldToOneFileThere)
{
	std::string made = fat + "/mod.pak";
	std::string tree = root + "/tree";
	// An edit is judged by the members it would leave, not only by those it touches: in the last
	// case deleting maps is refused because a.cfg and A.CFG, both old members, would remain.
	const struct {
		std::vector<PackMember> old;
		std::map<std::string, std::string> tree; // empty: -d maps
		std::string said;                        // empty: edited
	} cases[] = {
	    {MOD, {{"maps/e1m1.bsp", "new map"}}, ""},
	    {MOD, {}, ""},
	    {MOD,
	     {{"MAPS/E1M1.BSP", "new map"}},
	     "Members MAPS/E1M1.BSP and maps/e1m1.bsp are one file where case folds, as it does "
	     "here"},
	    {MOD,
	     {{"AUTOEXEC.CFG/x", "x"}},
	     "Members autoexec.cfg and AUTOEXEC.CFG/x cannot both be files where case folds, as "
	     "it does here: the first would be a directory above the second"},
	    {{{"a.cfg", "1"}, {"A.CFG", "2"}, {"maps/x", "3"}},
	     {},
	     "Members A.CFG and a.cfg are one file where case folds, as it does here"},
	};
	for (const auto &c : cases) {
		RemoveTree(tree);
		std::filesystem::create_directories(tree);
		for (const auto &[name, data] : c.tree) {
			std::filesystem::create_directories(
			    std::filesystem::path(tree + "/" + name).parent_path());
			WriteFile(tree + "/" + name, data);
		}
		std::string old = BuildPack(c.old);
		// This FAT server keeps a file's length when it is opened to be
		// truncated: the old archive is made anew.
		(void)std::remove(made.c_str());
		WriteFile(made, old);
		std::vector<std::string> arguments = {"-d", made, "maps"};
		if (!c.tree.empty())
			arguments = {"-u", made, tree};
		Streams run = RunTool(BAGPACK_PATH, arguments);
		// Checked before the cases part: neither a refused edit nor a finished one may leave a
		// second file beside the archive.
		EXPECT_EQ(Below(fat), (std::set<std::string>{"mod.pak"})) << c.said;
		if (!c.said.empty()) {
			EXPECT_EQ(run.errors, "*** ERROR: ***\n" + c.said + "; " + made +
			                          " is left as it is\n\n");
			EXPECT_EQ(run.status, 1) << c.said;
			EXPECT_TRUE(ReadFile(made) == old) << c.said;
			continue;
		}
		EXPECT_EQ(run.status, 0) << run.errors;
		// The same bytes as plain packing of the merged tree, off FAT.
		std::string merged = root + "/merged";
		RemoveTree(merged);
		// Does the edit by hand: for -d the members below maps/ are left out, for -u a member also
		// in the tree takes its new bytes from there. Only old members are written, which is
		// enough while the tree of a successful case holds no name that the old archive lacks.
		for (const PackMember &member : c.old) {
			if (c.tree.empty() && member.name.rfind("maps/", 0) == 0)
				continue;
			std::filesystem::create_directories(
			    std::filesystem::path(merged + "/" + member.name).parent_path());
			WriteFile(merged + "/" + member.name, c.tree.count(member.name) != 0
			                                          ? c.tree.at(member.name)
			                                          : member.data);
		}
		// Packed without -f, which refuses an archive that exists, so plain.pak has to be removed
		// again after the comparison.
		ASSERT_EQ(RunTool(BAGPACK_PATH, {root + "/plain.pak", merged}).status, 0);
		EXPECT_TRUE(ReadFile(made) == ReadFile(root + "/plain.pak")) << c.tree.size();
		(void)std::remove((root + "/plain.pak").c_str());
	}
}

namespace
{

// A FAT file system too small for the member that fills it.
class FullFat : public PackOnFat
{
      protected:
	// 1024 KiB for the whole image, half of the 2 MiB member the test writes, so the space runs
	// out in the middle of it.
	int ImageKib() const override
	{
		return 1024;
	}
};

} // namespace

TEST_F(FullFat, AFullDiskLeavesNothingBehind)
{
	std::string big(std::size_t{2} * 1024 * 1024, 'b');
	WriteFile(archive(), BuildPack({{"small.cfg", "s"}, {"maps/big.bsp", big}}));
	std::string out = fat + "/out";
	Streams extracted = RunTool(BAGEXTRACT_PATH, {"-q", "-C", out, archive()});
	EXPECT_EQ(extracted.errors, "Skipped maps/big.bsp: write failed: No space left on device\n"
	                            "Not everything asked for was extracted: 1 problem.\n");
	EXPECT_EQ(extracted.status, 1);
	// The member before the failure stays, and so does the directory made for the big one. The
	// part of big.bsp already written must be gone.
	EXPECT_EQ(Below(out), (std::set<std::string>{"maps/", "small.cfg"}));

	std::string tree = root + "/tree";
	ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
	WriteFile(tree + "/big.bsp", big);
	Streams packed = RunTool(BAGPACK_PATH, {fat + "/big.pak", tree});
	EXPECT_EQ(packed.errors, "*** ERROR: ***\nUnable to copy " + tree + "/big.bsp into " + fat +
	                             "/big.pak: No space left on device\n\n");
	EXPECT_EQ(packed.status, 1);
	// Only what the extraction left: neither a partial big.pak nor a temporary file.
	EXPECT_EQ(Below(fat), (std::set<std::string>{"out/", "out/maps/", "out/small.cfg"}));
}

namespace
{

// Every path below `base` with a file's bytes.
std::map<std::string, std::string> Contents(const std::string &base)
{
	std::map<std::string, std::string> contents;
	// A directory gets an empty string, as an empty file does. The slash at the end of its path
	// keeps the two apart when maps are compared.
	for (const std::string &path : PathsBelow(base))
		contents[path] = path.back() == '/' ? "" : ReadFile(base + "/" + path);
	return contents;
}

} // namespace

TEST_F(PackOnFat, ATestRunSaysWhatExtractionDoesOfRandomTargets)
{
	// The seed is fixed, so a round that fails comes back when the test is run again, under the
	// number that `what` gives it.
	std::mt19937 random(35);
	auto pick = [&random](int count) { return static_cast<int>(random() % count); };
	// Names from two letters in either case, one to three deep: members
	// and what is there meet often, and in another case as often.
	auto name = [&] {
		std::string made(1, "aAbB"[pick(4)]);
		for (int depth = pick(3); depth > 0; depth--)
			made += std::string("/") + "aAbB"[pick(4)];
		return made;
	};
	// With case folded and ".." taken away, these name `out` or something directly below it. Names
	// on the way, such as the b in "OUT/b/..", may be missing, a file or a directory, depending on
	// the round.
	const char *const targets[] = {"out", "out/A", "OUT/b/..", "Out/a/../B"};
	const char *const choices[] = {"-q", "-f", "-k", "-fq"};
	const std::string out = fat + "/out";
	for (int round = 0; round < 200; round++) {
		// Up to four things are there before the run, against one to five members. Members hold
		// only the letter x and the files there hold "old", so the bytes tell a replaced file from
		// one that was kept.
		std::vector<std::pair<bool, std::string>> things; // a file?, its path
		for (int count = pick(5); count > 0; count--)
			things.emplace_back(pick(2) == 0, name());
		std::vector<PackMember> members;
		for (int count = 1 + pick(5); count > 0; count--)
			members.push_back({name(), std::string(1 + pick(3), 'x')});
		std::string target = fat + "/" + targets[pick(4)];
		std::string option = choices[pick(4)];
		WriteFile(archive(), BuildPack(members));
		auto build = [&] {
			// A fresh file system each time: what this fusefat keeps of
			// earlier rounds has been seen to make it spin on a call.
			UnmountFatImage(root);
			ASSERT_TRUE(MountFatImage(root, ImageKib()));
			ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
			for (const auto &[file, path] : things) {
				// Random things can clash, as a file "a" followed by "A/b", whose parent then
				// cannot be made. The error code keeps that from throwing. Both builds of a round
				// add the things in the same order, so a clash comes out the same in both.
				std::error_code ignored;
				std::filesystem::create_directories(
				    std::filesystem::path(out + "/" + path).parent_path(), ignored);
				if (file)
					WriteFile(out + "/" + path, "old");
				else
					(void)mkdir((out + "/" + path).c_str(), 0755);
			}
		};
		// Names the round in any failure: target and option, then "m:" before each member, and
		// "tf:" or "td:" before each file or directory that was asked for in the target
		// beforehand.
		std::string what = "round " + std::to_string(round) + " " + target + " " + option;
		for (auto &m : members)
			what += " m:" + m.name;
		for (auto &t : things)
			what += std::string(" t") + (t.first ? "f:" : "d:") + t.second;
		build();
		// Taken of the whole file system and not of the target alone, so that a write beside the
		// target would be noticed too.
		std::map<std::string, std::string> before = Contents(fat);
		std::string foreseen, told;
		Outcome tested =
		    RunSplit(BAGEXTRACT_PATH, {"-t", option, "-C", target, archive()}, &foreseen);
		EXPECT_EQ(Contents(fat), before) << what << ": a test run writes nothing";
		// Built anew although the test run must have changed nothing: the extraction then starts
		// from the same tree, on a fresh mount that has not seen the test run's lookups.
		build();
		Outcome extracted =
		    RunSplit(BAGEXTRACT_PATH, {option, "-C", target, archive()}, &told);
		// Both runs had the same archive, target and option and differed only in -t, so any
		// disagreement between what was foretold and what was done lies in the program.
		ExpectTestRunAgrees(tested, foreseen, extracted, told, members.size(), what);
	}
}
