// bagdiff: the members two archives hold differently, told as cmp and diff
// tell of files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory_fixture.h"
#include "error_stream.h"
#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"

namespace
{

struct Streams {
	std::string output;
	std::string errors;
	int status;
};

class Bagdiff : public DirectoryTest
{
      protected:
	std::string old_pak = At("old.pak");
	std::string new_pak = At("new.pak");
	// Runs bagdiff with its two streams kept apart; `terminal` picks the stream that is a
	// terminal, neither by default.
	static Streams Diff(const std::vector<std::string> &arguments,
	                    TerminalSide terminal = TerminalSide::NONE)
	{
		std::string errors;
		Outcome outcome = RunSplit(BAGDIFF_PATH, arguments, &errors, terminal);
		return {outcome.output, errors, outcome.status};
	}
};

} // namespace

TEST_F(Bagdiff, TellsEachChangedMemberInNameOrderWithTheStatusOfCmp)
{
	// The new archive lays its members out in another order, and one
	// member of the same length differs in its last byte only.
	const std::string big(3 << 20, 'b');
	// Each pair differs in its own way: a/edited.cfg in one byte at equal length, longer.txt in
	// length (5 and 7), and big.bin only in the last of its 3145728 bytes, so the comparison has
	// to reach the end.
	WriteFile(old_pak, BuildPack({{"same.cfg", "keep"},
	                              {"zz/gone.bsp", "old"},
	                              {"big.bin", big},
	                              {"longer.txt", "short"},
	                              {"a/edited.cfg", "value 1"}}));
	WriteFile(new_pak, BuildPack({{"a/edited.cfg", "value 2"},
	                              {"big.bin", big.substr(0, big.size() - 1) + "c"},
	                              {"new.wav", "fresh"},
	                              {"longer.txt", "shorter"},
	                              {"same.cfg", "keep"}}));
	struct Case {
		std::vector<std::string> arguments;
		std::string output;
		int status;
	};
	// Swapping the archives turns + into - and leaves M as it is. Status 1 means a difference and
	// 0 means none, also where -q prints nothing.
	const Case cases[] = {
	    {{old_pak, new_pak},
	     "M a/edited.cfg\nM big.bin\nM longer.txt\n+ new.wav\n- zz/gone.bsp\n",
	     1},
	    {{new_pak, old_pak},
	     "M a/edited.cfg\nM big.bin\nM longer.txt\n- new.wav\n+ zz/gone.bsp\n",
	     1},
	    {{"-q", old_pak, new_pak}, "", 1},
	    {{old_pak, old_pak}, "", 0},
	    {{"--json", old_pak, new_pak},
	     "[\n  {\"change\": \"modified\", \"name\": \"a/edited.cfg\"},\n"
	     "  {\"change\": \"modified\", \"name\": \"big.bin\"},\n"
	     "  {\"change\": \"modified\", \"name\": \"longer.txt\"},\n"
	     "  {\"change\": \"added\", \"name\": \"new.wav\"},\n"
	     "  {\"change\": \"removed\", \"name\": \"zz/gone.bsp\"}\n]\n",
	     1},
	    {{"--json", new_pak, new_pak}, "[]\n", 0},
	    {{"-q", new_pak, new_pak}, "", 0},
	};
	for (const Case &c : cases) {
		Streams run = Diff(c.arguments);
		EXPECT_EQ(run.output, c.output) << c.arguments[0];
		EXPECT_EQ(run.errors, "");
		EXPECT_EQ(run.status, c.status);
	}
}

TEST_F(Bagdiff, SameBytesAtOtherOffsetsAndRepeatedNamesPairInDirectoryOrder)
{
	// The first x pairs with the first x (1 and 1), the second with the second (3 and 4), so one
	// line comes out. y moves from offset 19 to 12 and is still the same.
	WriteFile(old_pak, BuildPack({{"x", "1"}, {"pad", "......"}, {"y", "2"}, {"x", "3"}}));
	WriteFile(new_pak, BuildPack({{"y", "2"}, {"x", "1"}, {"pad", "......"}, {"x", "4"}}));
	Streams run = Diff({old_pak, new_pak});
	EXPECT_EQ(run.output, "M x\n");
	EXPECT_EQ(run.status, 1);
	// Now the second x of the old archive has no partner, so it counts as removed although the
	// name is still there.
	WriteFile(new_pak, BuildPack({{"x", "1"}, {"y", "2"}, {"pad", "......"}}));
	run = Diff({old_pak, new_pak});
	EXPECT_EQ(run.output, "- x\n");
	EXPECT_EQ(run.status, 1);
}

TEST_F(Bagdiff, ReadsEitherArchiveFromStandardInput)
{
	WriteFile(old_pak, BuildPack({{"a", "1"}}));
	WriteFile(new_pak, BuildPack({{"a", "2"}}));
	std::string errors;
	// Standard input is the old archive in both runs. As the first argument it is compared with
	// the new one and differs; as the second it is compared with itself and does not.
	for (const char *script : {PIPED_FILE, REDIRECTED_FILE}) {
		Outcome first =
		    RunFromShell(script, old_pak, BAGDIFF_PATH, {"-", new_pak}, &errors);
		EXPECT_EQ(first.output, "M a\n");
		EXPECT_EQ(first.status, 1);
		Outcome second =
		    RunFromShell(script, old_pak, BAGDIFF_PATH, {old_pak, "-"}, &errors);
		EXPECT_EQ(second.output, "");
		EXPECT_EQ(second.status, 0);
	}
}

TEST_F(Bagdiff, TroubleIsStatusTwoNamingTheArchive)
{
	WriteFile(old_pak, BuildPack({{"a", "1"}}));
	WriteFile(At("text.pak"), "not an archive");
	// The directory should end at 12 + 128 = 140, but one entry makes the file only 12 + 64 = 76
	// bytes long.
	WriteFile(At("cut.pak"), PackHeaderBytes(12, 128) + PackEntryBytes("kept", 1, 2));
	WriteFile(At("outside.pak"),
	          PackHeaderBytes(12, 64) + PackEntryBytes("far\x1b[31m", 12, 1000));
	struct Case {
		std::vector<std::string> arguments;
		std::string errors;
	};
	const std::string usage = "Usage: bagdiff [options] <old.pak> <new.pak>\n"
	                          "Run 'bagdiff --help' for the options.\n";
	// Status 2 keeps trouble apart from a difference, which is 1. The first four cases fail on an
	// archive, the others on the command line, which adds the usage lines.
	const Case cases[] = {
	    {{old_pak, At("text.pak")},
	     "*** ERROR: ***\n" + At("text.pak") + " is not a packfile.\n\n"},
	    {{At("cut.pak"), old_pak},
	     "*** ERROR: ***\nDamaged packfile " + At("cut.pak") +
	         ": directory at 12, 128 bytes, runs past the end of the file (76 bytes)\n\n"},
	    {{old_pak, At("outside.pak")},
	     "*** ERROR: ***\nDamaged packfile " + At("outside.pak") +
	         ": the data of far\x1b[31m lies outside it (offset 12, length 1000, file 76 "
	         "bytes)\n\n"},
	    {{old_pak, At("none.pak")},
	     "*** ERROR: ***\nUnable to open file " + At("none.pak") +
	         ": No such file or directory\n\n"},
	    {{old_pak}, "bagdiff: two archives are compared, 1 given\n" + usage},
	    {{old_pak, old_pak, old_pak}, "bagdiff: two archives are compared, not 3\n" + usage},
	    {{"-", "-"}, "bagdiff: standard input (-) holds one archive, not both\n" + usage},
	    {{"--bad", old_pak, old_pak}, "bagdiff: unknown option --bad\n" + usage},
	};
	for (const Case &c : cases) {
		Streams run = Diff(c.arguments);
		EXPECT_EQ(run.output, "");
		EXPECT_EQ(run.errors, c.errors);
		EXPECT_EQ(run.status, 2);
	}
	// A name in a message cannot steer the terminal.
	Streams shown = Diff({old_pak, At("outside.pak")}, TerminalSide::ERRORS);
	// Only the escape byte becomes '?'; the "[31m" after it is then plain text.
	EXPECT_EQ(shown.errors, "*** ERROR: ***\nDamaged packfile " + At("outside.pak") +
	                            ": the data of far?[31m lies outside it (offset 12, length "
	                            "1000, file 76 bytes)\n\n");
	EXPECT_EQ(shown.status, 2);
	// A listing that cannot be written is trouble too.
	WriteFile(new_pak, BuildPack({{"b", "1"}}));
	std::string errors;
	// /dev/full opens but fails each write with ENOSPC. The archives differ, which alone would be
	// status 1, so the failed write takes precedence.
	EXPECT_EQ(RunProgramToFile(BAGDIFF_PATH, {old_pak, new_pak}, "", "/dev/full", &errors), 2);
	EXPECT_EQ(errors, "Unable to write to standard output: No space left on device\n");
}

TEST_F(Bagdiff, NamesAreExactInAPipeSafeOnATerminalAndEscapedInJson)
{
	WriteFile(old_pak, BuildPack({}));
	WriteFile(new_pak, BuildPack({{"\x1b]0;owned\x07", "1"}, {"bad\xff\n", "2"}}));
	// The newline inside the second name goes to a pipe as it is, so a blank line follows.
	EXPECT_EQ(Diff({old_pak, new_pak}).output, "+ \x1b]0;owned\x07\n+ bad\xff\n\n");
	EXPECT_EQ(Diff({old_pak, new_pak}, TerminalSide::OUTPUT).output, "+ ?]0;owned?\n+ bad??\n");
	// 0xff is not valid UTF-8, so JSON shows it as U+FFFD and adds name_hex with the exact bytes:
	// 62 61 64 ff 0a. The first name can be told whole by its escapes and gets no name_hex.
	EXPECT_EQ(Diff({"--json", old_pak, new_pak}).output,
	          "[\n  {\"change\": \"added\", \"name\": \"\\u001b]0;owned\\u0007\"},\n"
	          "  {\"change\": \"added\", \"name\": \"bad\\ufffd\\n\", \"name_hex\": "
	          "\"626164ff0a\"}\n]\n");
}

TEST_F(Bagdiff, HelpAndVersion)
{
	Streams help = Diff({"--help"});
	// rfind from position 0 can match only at the start, so this asks whether the text begins so.
	EXPECT_EQ(help.output.rfind("Usage: bagdiff [options] <old.pak> <new.pak>\n", 0), 0u);
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(Diff({"--version"}).output, std::string("bagdiff ") + ZQ_VERSION + "\n");
}
